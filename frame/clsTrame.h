#pragma once

#include "Extended.h"
#include "Formats.h"
#include "PictureHolder.h"
#include "TFrameData.h"
#include "TRect.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>

// A corner, or the answer of FindBrightest: whole numbers held as reals.
struct TPointValue
{
    Extended X = 0;
    Extended Y = 0;
    Extended Value = 0;
};

// What a load read, so that nobody opens the file again to tell: its format, none when the
// extension names no picture format read here, and the bits the status line gives it (a
// bitmap's bits a pixel, a FITS file's BITPIX, negative for reals, or the bits a channel).
struct TLoadedFile
{
    const TFormat *Format = nullptr;
    int Bits = 0;
    // The picture came with full-depth samples beside it.
    bool Deep = false;

    explicit operator bool() const { return Format != nullptr; }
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

    // A load that fails leaves the frame and the picture as they were. Once the file has passed
    // every check, the frame lets go of its values before it makes the new ones, so that two
    // frames' values never sit in memory together: only running out of memory can still stop
    // the load then, and it leaves the frame without values (HasPixels() false).
    // Nothing touched, and no format, when the extension names no picture format read here.
    TLoadedFile LoadFromFile(const QString &Path, PictureHolder &Image);
    // Each gives the bits TLoadedFile says: the bitmap's bits a pixel, the FITS file's BITPIX.
    int LoadBmp(const QString &Path, PictureHolder &Image);
    int LoadFit(const QString &Path, PictureHolder &Image);
    // TIFF, PNG or JPEG.
    void LoadImage(const QString &Path, TFormatId Format, PictureHolder &Image);
    // The same loaders over bytes already in memory.
    void LoadBmpBytes(const QByteArray &Bytes, PictureHolder &Image);
    void LoadFitBytes(const QByteArray &Bytes, PictureHolder &Image);
    void LoadImageBytes(const QByteArray &Bytes, TFormatId Format, PictureHolder &Image);
    // A FITS file's samples that were read elsewhere (an array from another program's reader),
    // checked and mapped as a file's are.
    void LoadFitLayer(std::unique_ptr<TDeepLayer> Layer, PictureHolder &Image);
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
    // Takes values made elsewhere, with the picture shown for them (and its full-depth
    // samples, for a deeper source).
    void Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image);
    void Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, std::unique_ptr<TDeepLayer> Deep,
                PictureHolder &Image);

    Extended ComputeStatistics(int &X1, int &Y1, int &X2, int &Y2);
    void FindBrightest(TPointValue Corner1, TPointValue Corner2, TPointValue &Best) const;

    // The one rule for cutting a box at the frame: each side on its own axis, the corners
    // never reordered, so that a box lying wholly outside comes back empty, not moved.
    TRect ClipToFrame(const TRect &Box) const;
    // Box grown by Margin on every side, then cut at the frame; in 64 bits so that no margin
    // can wrap a bound round.
    TRect BoxAround(const TRect &Box, std::int64_t Margin) const;

private:
    // The frame of a 24-bit picture: each pixel's grey level, its byte sum over 3.
    void LoadPicture(Bitmap24 &&Picture, PictureHolder &Image);
    void LoadDecoded(QIODevice &Source, TFormatId Format, const QString &Name, PictureHolder &Image);
    void LoadStreamed(class TImageDecoder &Decoder, PictureHolder &Image);
    void LoadWithToolkit(QIODevice &Source, TFormatId Format, PictureHolder &Image);
    void LetGoOfValues();
};

// The picture alone, with its full-depth layer, for a caller that takes no decision from the
// frame (a conversion): a TIFF, PNG or JPEG file then costs neither the frame's values nor
// their pass. False, with nothing touched, when the extension names no picture format read here.
bool LoadPictureOnly(const QString &Path, PictureHolder &Image);
// A FITS file's samples alone, with the range they span, no picture shown: for a conversion to
// a format written from the samples (FITS, TIFF, PNG). False for any other file.
bool LoadSamplesOnly(const QString &Path, PictureHolder &Image);
