#pragma once

#include "Extended.h"
#include "PictureRead.h"
#include "PictureHolder.h"
#include "TFrameData.h"
#include "TRect.h"

#include <QString>
#include <cstdint>

// A corner, or the answer of FindBrightest: whole numbers held as reals.
struct TPointValue
{
    Extended X = 0;
    Extended Y = 0;
    Extended Value = 0;
};

// The frame: the values every decision is taken from. They never change after the load; the
// treatments change only the picture shown.
class OTrame
{
public:
    int LastX = 0;
    int LastY = 0;
    Extended Mean = 0;
    Extended StdDev = 0;
    Extended MaxValue = 0;
    TFrameData Data;

    bool HasPixels() const { return !Data.IsEmpty(); }

    // The file at Path read (PictureFile.h), then its values made as LoadPicture makes them.
    TLoadedFile LoadFromFile(const QString &Path, PictureHolder &Image);
    // The frame's values of a picture just read, made from its full-depth samples when it has
    // some, from its bytes otherwise; the picture and its samples then go to Image. The frame
    // lets go of its values before it makes the new ones, so that two frames' values never sit
    // in memory together: running out of memory then leaves the frame without values
    // (HasPixels() false) and Image as it was.
    void LoadPicture(TPictureRead &&Read, PictureHolder &Image);
    // The values of a full-depth layer that a working file's twin gave back, by the rule the
    // layer carries from its first load (its range is not learnt again, so that untreated
    // samples keep their values); the picture shown is not touched.
    void TakeLayerValues(const TDeepLayer &Layer);
    // The values of a 24-bit picture, as a load of it would make them; the picture shown is
    // not touched.
    void TakePictureValues(const Bitmap24 &Picture);
    // What TakeLayerValues or TakePictureValues would make from Image, when the values were
    // last taken from it so and only its rows Top to Bottom changed since: those rows alone are
    // taken again, the largest value found again from the codes. False, with nothing done,
    // when the values are not held in the form Image's would take (colour, samples of more
    // than 16 bits, another size or depth): they are then to be taken whole.
    bool RetakeRows(const PictureHolder &Image, int Top, int Bottom);
    // Takes values made elsewhere, with the 24-bit picture shown for them.
    void Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image);

    Extended ComputeStatistics(int &X1, int &Y1, int &X2, int &Y2);
    void FindBrightest(TPointValue Corner1, TPointValue Corner2, TPointValue &Best) const;

    // The one rule for cutting a box at the frame: each side on its own axis, the corners
    // never reordered, so that a box lying wholly outside comes back empty, not moved.
    TRect ClipToFrame(const TRect &Box) const;
    // Box grown by Margin on every side, then cut at the frame; in 64 bits so that no margin
    // can wrap a bound round.
    TRect BoxAround(const TRect &Box, std::int64_t Margin) const;

private:
    // A FITS file's samples: its range, learnt at the read, gives each value and the largest.
    void TakeFitsValues(const TDeepLayer &Layer);
    // A 16-bit file's samples: a grey sample as it is, a colour's three summed.
    void TakeSixteenBitValues(const TDeepLayer &Layer);
    void SetValues(TFrameData &&Values, Extended Largest);
    void LetGoOfValues();
};
