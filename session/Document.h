#pragma once

#include "PictureHolder.h"
#include "Step.h"
#include "clsTrame.h"

#include <QPoint>
#include <QString>
#include <QStringList>
#include <limits>
#include <memory>
#include <utility>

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

    // The picture as it is now kept as the one stars layers are taken against (the picture as
    // opened); none is kept until this is asked.
    void KeepAsLoaded();
    const PictureHolder &Loaded() const { return FLoaded; }
    // The samples changed from outside the document's steps (Undo, Redo, a step taken back):
    // what was found on them goes.
    void SamplesChanged() { FStars.reset(); }

    // The one way a step runs, whoever asks: Plan makes it ready on the picture as it stands
    // (every check, the box, the stars or the layer it takes), with no sample changed yet;
    // Carry carries it out. A failure in Plan leaves everything as it was; one in Carry leaves
    // what it changed changed.
    TPlannedStep Plan(const TStep &Step);
    TStepDone Carry(const TPlannedStep &Planned, const AutoRowDone &RowDone = {});
    TStepDone Run(const TStep &Step, const AutoRowDone &RowDone = {}) { return Carry(Plan(Step), RowDone); }
    // Whether the press of a release lies on the picture.
    bool HasPixel(QPoint At) const;

    // The level Auto at Factor takes, from the whole frame measured as Auto measures it, for
    // whoever shows it; the frame's values never change, so it is measured once a load.
    Extended AutoLevel(int Factor);

    // The stars found on the picture as it stands with the threshold Detect: searched once for
    // each state of the samples and each threshold, whatever asks (a step, the mask, the
    // readout, the catalogue written).
    const TStarCatalogue &Stars(double Detect);
    // Those stars if they are found already, else none: for whoever only shows them.
    const TStarCatalogue *KnownStars() const { return FStars.get(); }
    // Each of their footprints as the treatment weighs it (StarMask).
    std::vector<float> Mask(double Detect);
    // The physical value a deep picture's byte 255 stands for: a FITS source's largest value,
    // the top of the 16-bit range for the others; 255 for a picture of bytes alone, and none (0)
    // for samples held alone.
    Extended ByteTop() const;
    // A FITS file stores its bottom row first: its coordinates count rows from the bottom.
    bool RowsFromBottom() const { return FPicture.Deep() && FPicture.Deep()->FromFits; }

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
    TTreated Treat(const TRect &Box, const TSettings &Settings);
    TAutoDone AutoBoxes(const TSettings &Settings, const AutoRowDone &RowDone);
    TStarsChoice ChooseStars(const TStep &Step, const TRect &Box, bool Rectangle);
    // Takes Strength % of the light of the stars chosen out of the picture.
    TStarsDone ReduceStarsOf(const TStarsChoice &Choice, int Strength);
    // Share % of Layer, read from the file Name, put back onto the picture (StarsLayer.h).
    void AddStars(const PictureHolder &Layer, int Share, const QString &Name);
    TStatistics Statistics();
    // What a step that changes no sample does: it writes File, or measures.
    TStepDone Give(const TStep &Step);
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
    PictureHolder FLoaded;
    // The stars found on the samples as they stand.
    std::shared_ptr<const TStarCatalogue> FStars;
};

// The star whose footprint (the samples its treatment may change) holds the pixel At, the
// nearest when several do; none when no star's does. Sources that are no star are left out.
const TStar *StarUnder(const TStarCatalogue &Catalogue, QPoint At);
