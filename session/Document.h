#pragma once

#include "AutoReduce.h"
#include "PictureHolder.h"
#include "ReduceStars.h"
#include "SettingLimits.h"
#include "Stars.h"
#include "StarsSettings.h"
#include "TRect.h"
#include "clsTrame.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <utility>

// The positions of the window's sliders, which every treatment takes its settings from; each
// starts where its limits say.
struct TSettings
{
    int Sensitivity = SensitivityLimits.Start;
    int Radius = RadiusLimits.Start;
    int Factor = FactorLimits.Start;
    TReduceOptions Options;
    TStarsSettings Stars;
};

// What a click or a drag did: the box treated and how many of its pixels changed, counted on
// the full-depth samples when the picture has them (a 16-bit change may not move a byte).
struct TTreated
{
    TRect Box;
    qint64 Rebuilt = 0;
};

// What Auto did; Brightest is the frame's largest value, for when no grid point passed.
struct TAutoDone
{
    int Boxes = 0;
    Extended Level = 0;
    int Factor = 0;
    Extended Brightest = 0;
    bool Stopped = false;
};

// The stars a command takes, among those found on the picture as it stands.
struct TStarsChoice
{
    TStarCatalogue Catalogue;
    std::vector<int> Chosen;
};

// One picture with the frame its decisions come from. Every treatment reads the frame and
// changes the picture; nothing reaches the picture without a frame of values behind it.
class TDocument
{
public:
    bool HasFrame() const { return FFrame && FFrame->HasPixels(); }
    const OTrame *Frame() const { return FFrame.get(); }
    PictureHolder &Picture() { return FPicture; }
    const PictureHolder &Picture() const { return FPicture; }

    // What was read. A file that cannot be read (an extension no reader takes among them)
    // leaves the frame and the picture as they were; the frame lets go of its old values only
    // once the file has passed every check.
    TLoadedFile Load(const QString &Path);
    // For a run whose every step reads the samples alone (Auto on whole stars, the catalogue,
    // the mask) and writes them to Output: a FITS file going to a format written from its
    // samples is held as those samples, with no picture shown and no frame, which nothing of
    // such a run reads; any other file is loaded as Load loads it.
    TLoadedFile LoadSamplesFor(const QString &Path, const QString &Output);
    // A FITS file's samples read by another program, loaded as the file would be; the document
    // stays as it was when they are refused.
    void LoadLayer(std::unique_ptr<TDeepLayer> Layer);
    // The same, held as the samples alone as LoadSamplesFor holds a FITS file's, for steps that
    // read nothing else.
    void LoadLayerAlone(std::unique_ptr<TDeepLayer> Layer);
    // Lets go of the frame; the picture stays.
    void Close() { FFrame.reset(); }
    // The frame's values again from the picture shown, as a load of it would make them: from
    // its full-depth layer when it has one (by the rule of the source's first load), from its
    // bytes otherwise. When they were taken so last, only the rows Changed since are.
    void TakeValuesFromPicture(PictureHolder::TRows Changed = {0, std::numeric_limits<int>::max()});

    // The box that a press at Press released at Release treats; the press must lie on the
    // picture. A rectangle when the drag has an area, a click's box otherwise.
    TRect ReleaseBox(QPoint Press, QPoint Release, int Radius) const;
    bool IsRectangle(QPoint Press, QPoint Release) const;
    TTreated Treat(const TRect &Box, const TSettings &Settings);
    TAutoDone Auto(const TSettings &Settings, const AutoRowDone &RowDone = {});
    // The level Auto at Factor takes, from the whole frame measured as Auto measures it, for
    // whoever shows it; the frame's values never change, so it is measured once a load.
    Extended AutoLevel(int Factor);

    // Whole stars (the target "stars"), found on the picture as it stands. A press released at
    // Release: a drag chooses the stars whose centres lie in its rectangle, a click the star
    // nearest the press within the radius. Auto chooses every star found.
    TStarsChoice ChooseStars(QPoint Press, QPoint Release, const TSettings &Settings) const;
    TStarsChoice ChooseEveryStar(const TSettings &Settings) const;
    TStarsDone TreatStars(QPoint Press, QPoint Release, const TSettings &Settings);
    TStarsDone AutoStars(const TSettings &Settings);
    // The stars found on the picture as it stands.
    TStarCatalogue Stars(double Detect) const;
    // Takes Strength % of the light of Catalogue's stars Chosen out of the picture: for whoever
    // redoes a treatment from the picture it started from at another strength.
    TStarsDone ReduceStarsOf(const TStarCatalogue &Catalogue, const std::vector<int> &Chosen, int Strength);
    // The stars layer of the picture as it stands against Original, the picture as it was
    // loaded (StarsLayer.h).
    PictureHolder StarsLayerAgainst(const PictureHolder &Original) const;
    // Share % of Layer, read from the file Name, put back onto the picture (StarsLayer.h).
    void AddStars(const PictureHolder &Layer, int Share, const QString &Name);
    // The physical value a deep picture's byte 255 stands for; none (0) for samples held alone.
    double DisplayMax() const;
    // A FITS file stores its bottom row first: its coordinates count rows from the bottom.
    bool RowsFromBottom() const { return FPicture.Deep() && FPicture.Deep()->FromFits; }
    // The catalogue of the picture as it stands, written to Path as its extension says (".csv",
    // ".reg"), in the coordinates of the source's own readers.
    void WriteStars(const QString &Path, double Detect) const;

    // What was done to the picture since its file was loaded, a line a step with the settings
    // it used, for the HISTORY of a FITS file written from it. A picture loaded from a working
    // file (Undo, Redo) does not know the steps before it: a first line then says so.
    QStringList History() const;
    void LoseHistory();
    // The last step is taken back, or made again in another way.
    void ForgetLastStep();

    // The frame, or "Aucune image chargée" when there is none.
    const OTrame &Values() const;
    OTrame &Values() { return const_cast<OTrame &>(std::as_const(*this).Values()); }

private:
    // A picture just read, its frame's values made from it.
    TLoadedFile Take(TPictureRead &&Read);
    // Read's samples held alone: no frame, no picture shown.
    void HoldSamplesAlone(TPictureRead &&Read);
    // A new picture: no step made it yet.
    void ForgetSteps();

    std::unique_ptr<OTrame> FFrame;
    PictureHolder FPicture;
    // The frame's Mean and StdDev are the whole frame's.
    bool FWholeFrameMeasured = false;
    QStringList FSteps;
    bool FStepsBeforeLost = false;
    // The frame's values are held as the picture shown makes them, but for the rows changed
    // since they were taken.
    bool FValuesFromPicture = false;
    // Samples held alone, with no frame (LoadSamplesFor).
    bool FSamplesAlone = false;
};

// The star whose footprint (the samples its treatment may change) holds the pixel At, the
// nearest when several do; none when no star's does. Sources that are no star are left out.
const TStar *StarUnder(const TStarCatalogue &Catalogue, QPoint At);
