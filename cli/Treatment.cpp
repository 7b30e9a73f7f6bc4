#include "Treatment.h"

#include "Document.h"
#include "Errors.h"
#include "PictureFile.h"
#include "Release.h"
#include "StarsLayer.h"

#include <QFile>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace {

// In 64 bits, so that no coordinate given can wrap round; one past the int range is off the
// picture all the same.
int Counted(std::int64_t Coordinate)
{
    return int(std::clamp<std::int64_t>(Coordinate, INT_MIN, INT_MAX));
}

// A step's drag in the picture's own coordinates, whatever form it was given in.
TRect PictureDrag(const CliStep &Step, const TDocument &Document)
{
    if (!Step.Fits)
        return Step.Drag;
    const std::int64_t Rows = Document.Picture().Height();
    const auto Row = [&](int Y) { return Counted(Document.RowsFromBottom() ? Rows - Y : std::int64_t(Y) - 1); };
    return {Counted(std::int64_t(Step.Drag.X1) - 1), Row(Step.Drag.Y1), Counted(std::int64_t(Step.Drag.X2) - 1),
            Row(Step.Drag.Y2)};
}

// Named as given, in whichever form.
void CheckPressPoints(const std::vector<CliStep> &Steps, const TDocument &Document)
{
    for (const CliStep &Step : Steps) {
        if (Step.What != CliStep::Release)
            continue;
        const OTrame &Frame = Document.Values();
        const TRect Drag = PictureDrag(Step, Document);
        if (!IsOnFrame(Frame, Drag.X1, Drag.Y1))
            throw UsageError(QStringLiteral("the press point %1,%2 lies off the %3 x %4 picture")
                                 .arg(Step.Drag.X1).arg(Step.Drag.Y1).arg(Frame.LastX + 1).arg(Frame.LastY + 1)
                                 .toStdString());
    }
}

// One printf for the whole line: frames treated side by side never mix their lines.
void PrintStatistics(OTrame &Frame, const QString &Label)
{
    int X1 = 0, Y1 = 0, X2 = Frame.LastX, Y2 = Frame.LastY;
    Frame.ComputeStatistics(X1, Y1, X2, Y2);
    std::printf("%s%d %d %.4Lf %.2Lf %.2Lf\n", Label.toUtf8().constData(), Frame.LastX + 1, Frame.LastY + 1,
                Frame.MaxValue, Frame.Mean, Frame.StdDev);
}

// A copy of the picture as loaded, for the stars layers to come: none is made when there is
// none to write.
PictureHolder LoadedPicture(const TDocument &Document, const std::vector<CliStep> &Steps)
{
    PictureHolder Loaded;
    if (std::none_of(Steps.begin(), Steps.end(), [](const CliStep &Step) { return Step.What == CliStep::StarsLayer; }))
        return Loaded;
    if (Document.Picture().HasPicture())
        Loaded.AssignCopyOf(Document.Picture());
    else
        Loaded.SetDeep(Document.Picture().CopyOfDeep());
    return Loaded;
}

// Steps run on the picture one after the other, every decision read from the loaded frame;
// each file a step writes is added to Written.
void RunSteps(TDocument &Document, const std::vector<CliStep> &Steps, const QString &StatsLabel, QStringList &Written)
{
    const PictureHolder Loaded = LoadedPicture(Document, Steps);
    for (const CliStep &Step : Steps) {
        const TSettings &Settings = Step.Settings;
        const bool Stars = Settings.Options.Target == TTarget::Stars;
        const TRect Drag = PictureDrag(Step, Document);
        const QPoint Press(Drag.X1, Drag.Y1), Release(Drag.X2, Drag.Y2);
        if (Step.What == CliStep::Release && Stars)
            Document.TreatStars(Press, Release, Settings);
        else if (Step.What == CliStep::Release)
            Document.Treat(Document.ReleaseBox(Press, Release, Settings.Radius), Settings);
        else if (Step.What == CliStep::Auto && Stars)
            Document.AutoStars(Settings);
        else if (Step.What == CliStep::Auto)
            Document.Auto(Settings);
        else if (Step.What == CliStep::Catalog)
            WriteCatalogue(Document.Stars(Settings.Stars.Detect), Step.File, Document.RowsFromBottom());
        else if (Step.What == CliStep::Mask)
            WritePictureFile(MaskPicture(Document.Stars(Settings.Stars.Detect)), Step.File);
        else if (Step.What == CliStep::StarsLayer)
            WriteStarsLayer(Document.StarsLayerAgainst(Loaded), Step.File, Document.History());
        else if (Step.What == CliStep::AddStars)
            Document.AddStars(ReadStarsLayer(Step.File), Settings.Stars.Share, Step.File);
        else
            PrintStatistics(Document.Values(), StatsLabel);
        if (Step.What == CliStep::Catalog || Step.What == CliStep::Mask || Step.What == CliStep::StarsLayer)
            Written << Step.File;
    }
}

} // namespace

bool ReadsSamplesAlone(const CliStep &Step)
{
    const bool Stars = Step.Settings.Options.Target == TTarget::Stars;
    return (Step.What == CliStep::Auto && Stars) || Step.What == CliStep::Catalog || Step.What == CliStep::Mask
           || Step.What == CliStep::StarsLayer || Step.What == CliStep::AddStars;
}

void TreatFile(const QString &Input, const QString &Output, const std::vector<CliStep> &Steps,
               const QString &StatsLabel)
{
    // A conversion alone takes no decision from the frame: the picture is all it needs.
    if (Steps.empty()) {
        ConvertPictureFile(Input, Output);
        return;
    }
    TDocument Document;
    if (std::all_of(Steps.begin(), Steps.end(), ReadsSamplesAlone))
        Document.LoadSamplesFor(Input, Output);
    else
        Document.Load(Input);
    CheckPressPoints(Steps, Document);
    // A frame that fails leaves nothing of its own behind: what its steps wrote goes again.
    QStringList Written;
    try {
        RunSteps(Document, Steps, StatsLabel, Written);
        WritePictureFile(Document.Picture(), Output, Document.History());
    } catch (...) {
        for (const QString &Path : Written)
            QFile::remove(Path);
        throw;
    }
}

