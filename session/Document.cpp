/*
 * Keeps a picture, the frame of values that decisions are read from and the list of steps done,
 * and holds them together through loads, treatments and retaken rows. A step goes first to Plan,
 * which checks it and settles its box and stars, then to Carry, which applies that plan or passes
 * a step that leaves the picture alone to Give. The star catalogue and the whole frame's
 * statistics are kept between calls, so code that changes samples or values has to drop what was
 * measured on them. A document may also hold samples alone, without a frame; Values then refuses,
 * and only work on the samples goes on.
 */
#include "Document.h"

#include "Errors.h"
#include "FitsPicture.h"
#include "StarsLayer.h"
#include "PictureFile.h"
#include "ReduceStars.h"
#include "Refusals.h"
#include "Release.h"

#include <QPoint>
#include <cstring>
#include <variant>
#include <vector>

namespace {

// The bytes of a box, to count afterwards what a treatment changed: of the full-depth
// samples when there are some (every channel), of the picture otherwise.
std::vector<char> BoxBytes(const PictureHolder &Image, const TRect &Box)
{
    std::vector<char> Bytes;
    const auto Take = [&](const void *Start, std::size_t Size) {
        Bytes.insert(Bytes.end(), static_cast<const char *>(Start), static_cast<const char *>(Start) + Size);
    };
    // Both ends belong to the box: X1 = 10 and X2 = 14 make 5 pixels, 15 bytes a row.
    const std::size_t Width = std::size_t(Box.X2 - Box.X1 + 1);
    if (const TDeepLayer *Deep = Image.Deep()) {
        std::visit(
            [&](const auto &Values) {
                // Channels go innermost, so that a pixel's bytes end up side by side although the
                // channels are stored apart; PixelsChanged cuts the bytes into pixels on that
                // basis.
                for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
                    for (int X = Box.X1; X <= Box.X2; ++X)
                        for (int Channel = 0; Channel < Deep->Channels; ++Channel)
                            Take(&Values[Deep->IndexOf(Channel, X, Y)], sizeof Values[0]);
            },
            Deep->Samples);
    } else {
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            Take(Image.Picture().Row(Y) + 3 * Box.X1, 3 * Width);
    }
    return Bytes;
}

// Pixels whose bytes differ, a pixel being Bytes.size() / Pixels bytes.
qint64 PixelsChanged(const std::vector<char> &Before, const std::vector<char> &After, qint64 Pixels)
{
    if (Pixels == 0)
        return 0;
    // 60 bytes for 10 pixels make 6 bytes a pixel, as three 16-bit channels do. After must be as
    // long as Before, since both are read at the same offsets.
    const std::size_t Size = Before.size() / std::size_t(Pixels);
    qint64 Changed = 0;
    // A pixel counts once, however many of its channels changed.
    for (std::size_t At = 0; At + Size <= Before.size(); At += Size)
        if (std::memcmp(&Before[At], &After[At], Size) != 0)
            ++Changed;
    return Changed;
}

const char *TargetWord(TTarget Target)
{
    return Target == TTarget::Dark ? "dark" : Target == TTarget::Bright ? "bright" : "stars";
}

// The settings a box's treatment reads.
QString BoxSettings(const TSettings &Settings)
{
    // The radius is left out: a box's line gives the box itself, and the Auto line adds its
    // radius.
    return QStringLiteral("sensitivity %1, target %2, strength %3")
        .arg(Settings.Sensitivity)
        .arg(QLatin1String(TargetWord(Settings.Options.Target)))
        .arg(Settings.Options.Strength);
}

} // namespace

TLoadedFile TDocument::Load(const QString &Path)
{
    return Take(ReadPictureFile(Path));
}

TLoadedFile TDocument::LoadSamplesFor(const QString &Path, const QString &Output)
{
    TPictureRead Read = ReadSamplesFor(Path, Output);
    // A read that made a picture, or that brought no layer, is loaded in the usual way with a
    // frame; only a layer without a picture is held as samples alone.
    if (!Read.Picture.IsEmpty() || !Read.Layer)
        return Take(std::move(Read));
    // Copied before Read is moved from.
    const TLoadedFile File = Read.File;
    HoldSamplesAlone(std::move(Read));
    return File;
}

void TDocument::LoadLayerAlone(std::unique_ptr<TDeepLayer> Layer)
{
    HoldSamplesAlone(FitsSamples({std::move(Layer), 0}));
}

void TDocument::HoldSamplesAlone(TPictureRead &&Read)
{
    // The old frame describes another picture, so it goes; with none left, whatever asks for
    // Values is refused.
    FFrame.reset();
    FPicture.Assign(std::move(Read.Picture), std::move(Read.Layer));
    ForgetSteps();
    FValuesFromPicture = false;
    FSamplesAlone = true;
}

TLoadedFile TDocument::Take(TPictureRead &&Read)
{
    const TLoadedFile File = Read.File;
    // Lowered before the load and raised only once it has succeeded, so that a load that throws
    // leaves no frame marked as fit for RetakeRows.
    FValuesFromPicture = false;
    if (!FFrame)
        FFrame = std::make_unique<OTrame>();
    try {
        FFrame->LoadPicture(std::move(Read), FPicture);
    } catch (...) {
        // Without values (memory short after the checks) there is no frame: the picture
        // stays, and nothing reaches it.
        if (!FFrame->HasPixels())
            FFrame.reset();
        throw;
    }
    // Reached only after a successful load: a failed one keeps the list of steps.
    ForgetSteps();
    FSamplesAlone = false;
    // A load makes its values as a picture's own are made, from its bytes or from its
    // full-depth samples; a form RetakeRows cannot take again (a colour's) it refuses.
    FValuesFromPicture = true;
    return File;
}

void TDocument::ForgetSteps()
{
    SamplesChanged();
    FWholeFrameMeasured = false;
    FSteps.clear();
    FStepsBeforeLost = false;
}

QStringList TDocument::History() const
{
    QStringList Lines;
    if (FStepsBeforeLost)
        Lines << QStringLiteral("steps before the last undo or redo not recorded");
    return Lines + FSteps;
}

void TDocument::LoseHistory()
{
    // Unlike ForgetSteps, this leaves a mark, so that History opens with a line saying that
    // earlier steps are missing; later steps are listed after it.
    FSteps.clear();
    FStepsBeforeLost = true;
}

void TDocument::ForgetLastStep()
{
    // The list can be empty here, after LoseHistory for instance, and removeLast must not be
    // called on an empty list.
    if (!FSteps.isEmpty())
        FSteps.removeLast();
}

void TDocument::LoadLayer(std::unique_ptr<TDeepLayer> Layer)
{
    // Loaded into a new frame that replaces the old one only afterwards, so that a load that
    // throws leaves FFrame as it was.
    auto Frame = std::make_unique<OTrame>();
    Frame->LoadPicture(FitsPicture({std::move(Layer), 0}), FPicture);
    FFrame = std::move(Frame);
    SamplesChanged();
    FWholeFrameMeasured = false;
    // Makes the next TakeValuesFromPicture take all the values anew instead of only the changed
    // rows.
    FValuesFromPicture = false;
    FSamplesAlone = false;
}

void TDocument::TakeValuesFromPicture(PictureHolder::TRows Changed)
{
    // Only the changed rows are read again, provided that the frame's values came from the
    // picture. If RetakeRows declines, all the values are taken further down.
    const bool Again = FFrame && FValuesFromPicture && FFrame->RetakeRows(FPicture, Changed.Top, Changed.Bottom);
    FValuesFromPicture = true;
    FSamplesAlone = false;
    // Done before the early return, because retaking a few rows outdates the catalogue and the
    // statistics as much as retaking them all.
    SamplesChanged();
    // The whole frame's statistics are of the values before.
    FWholeFrameMeasured = false;
    if (Again)
        return;
    if (!FFrame)
        FFrame = std::make_unique<OTrame>();
    if (FPicture.Deep())
        FFrame->TakeLayerValues(*FPicture.Deep());
    else
        FFrame->TakePictureValues(FPicture.Picture());
}

const OTrame &TDocument::Values() const
{
    // An empty frame stands in for a missing one, so that both cases are refused by the same check
    // and FFrame is never dereferenced when null.
    static const OTrame None;
    RequirePixels(FFrame ? *FFrame : None);
    return *FFrame;
}

bool TDocument::HasPixel(QPoint At) const
{
    return IsOnFrame(Values(), At.x(), At.y());
}

// Each check runs before the search, as a release's always did: the press point, the radius.
TPlannedStep TDocument::Plan(const TStep &Step)
{
    TPlannedStep Planned{Step, {}, false, {}};
    const TSettings &Settings = Step.Settings;
    if (Step.Kind == TStep::Release) {
        Planned.Box = ::ReleaseBox(Values(), Step.Press.x(), Step.Press.y(), Step.ReleasedAt.x(), Step.ReleasedAt.y(),
                                   Settings.Radius);
        // Kept beside the box because a click also yields a box: ChooseStars needs to know whether
        // to take the stars inside it or the one nearest the press.
        Planned.Rectangle = IsRectangle(Values(), Step.Press.x(), Step.Press.y(), Step.ReleasedAt.x(), Step.ReleasedAt.y());
    } else if (Step.Kind == TStep::Auto && !Planned.OnStars()) {
        // Called only for its refusal when there is no frame to treat.
        Values();
    } else if (Step.Kind == TStep::AddStars) {
        if (!FSamplesAlone)
            Values();
        // A layer that came with the step is used as it is. One read here stays in the plan, and
        // Carry takes it from there.
        if (!Planned.Step.Layer)
            Planned.Step.Layer = std::make_shared<const PictureHolder>(ReadStarsLayer(Step.File));
        CheckStarsLayerFits(FPicture, *Planned.Step.Layer);
    }
    if (Planned.OnStars())
        Planned.Stars = ChooseStars(Step, Planned.Box, Planned.Rectangle);
    return Planned;
}

TStarsChoice TDocument::ChooseStars(const TStep &Step, const TRect &Box, bool Rectangle)
{
    const TStarCatalogue &Found = Stars(Step.Settings.Stars.Detect);
    // Made after the call to Stars, which fills FStars. The choice shares ownership of the
    // catalogue, which therefore outlives Carry dropping FStars before it changes the samples.
    TStarsChoice Choice{FStars, {}, {}};
    if (Step.Kind == TStep::Auto)
        Choice.Chosen = EveryStar(Found);
    else if (Rectangle)
        Choice.Chosen = StarsInBox(Found, Box);
    else
        Choice.Chosen = NearestStar(Found, Step.Press.x(), Step.Press.y(), Step.Settings.Radius);
    // Worked out now, while the samples are still those the catalogue was found on.
    Choice.Taken = TakeStars(FPicture, Found, Choice.Chosen);
    return Choice;
}

// What was found on the samples goes before the first of them changes: a step that fails
// part-way has changed some.
TStepDone TDocument::Carry(const TPlannedStep &Planned, const AutoRowDone &RowDone)
{
    const TStep &Step = Planned.Step;
    // Steps that change nothing leave before SamplesChanged, so the catalogue stays good for the
    // next one.
    if (!ChangesPicture(Step))
        return Give(Step);
    SamplesChanged();
    TStepDone Done;
    // Tested first, because a release or an Auto aimed at whole stars would also match the tests
    // of kind below. The last branch needs the layer that Plan put into the step.
    if (Planned.OnStars())
        Done.Stars = ReduceStarsOf(Planned.Stars, Step.Settings.Options.Strength);
    else if (Step.Kind == TStep::Release)
        Done.Box = Treat(Planned.Box, Step.Settings);
    else if (Step.Kind == TStep::Auto)
        Done.Auto = AutoBoxes(Step.Settings, RowDone);
    else
        AddStars(*Step.Layer, Step.Settings.Stars.Share, Step.File);
    return Done;
}

TStepDone TDocument::Give(const TStep &Step)
{
    TStepDone Done;
    const double Detect = Step.Settings.Stars.Detect;
    // A stars layer is made from FLoaded and the present picture, so KeepAsLoaded must have run
    // before. Kinds without a branch of their own end as statistics.
    if (Step.Kind == TStep::Catalogue)
        WriteCatalogue(Stars(Detect), Step.File, RowsFromBottom());
    else if (Step.Kind == TStep::Mask)
        WritePictureFile(MaskPicture(Stars(Detect)), Step.File);
    else if (Step.Kind == TStep::StarsLayer)
        WriteStarsLayer(StarsLayer(FLoaded, FPicture), Step.File, History());
    else
        Done.Statistics = Statistics();
    return Done;
}

TStatistics TDocument::Statistics()
{
    OTrame &Frame = Values();
    int X1 = 0, Y1 = 0, X2 = Frame.LastX, Y2 = Frame.LastY;
    Frame.ComputeStatistics(X1, Y1, X2, Y2);
    return {Frame.LastX + 1, Frame.LastY + 1, Frame.MaxValue, Frame.Mean, Frame.StdDev};
}

TTreated TDocument::Treat(const TRect &Box, const TSettings &Settings)
{
    // The box as the treatment clips it: what lies outside never changes.
    const TRect Clipped = Values().ClipToFrame(Box);
    // A box wholly outside the frame is clipped to nothing and counts 0 pixels. Otherwise both
    // ends count: 10..14 by 20..22 is 5 * 3 = 15.
    const qint64 Pixels = Clipped.X1 > Clipped.X2 || Clipped.Y1 > Clipped.Y2
                              ? 0
                              : qint64(Clipped.X2 - Clipped.X1 + 1) * qint64(Clipped.Y2 - Clipped.Y1 + 1);
    // Copied before ReduceStars writes to the picture, to be compared with the same box
    // afterwards.
    const std::vector<char> Before = Pixels ? BoxBytes(FPicture, Clipped) : std::vector<char>();
    ReduceStars(*FFrame, FPicture, Box.X1, Box.Y1, Box.X2, Box.Y2, FractionOf(Settings.Sensitivity), Settings.Options);
    // Recorded after the treatment, so that one that throws leaves no line.
    FSteps << QStringLiteral("box %1,%2 to %3,%4 (from 0, y down): %5")
                  .arg(Clipped.X1).arg(Clipped.Y1).arg(Clipped.X2).arg(Clipped.Y2).arg(BoxSettings(Settings));
    return {Clipped, Pixels ? PixelsChanged(Before, BoxBytes(FPicture, Clipped), Pixels) : 0};
}

TAutoDone TDocument::AutoBoxes(const TSettings &Settings, const AutoRowDone &RowDone)
{
    // Refuses a missing frame before FFrame is dereferenced below.
    Values();
    TAutoDone Done;
    Done.Factor = Settings.Factor;
    // Returning false from the callback asks for a stop; without a RowDone it returns true every
    // time. Done.Boxes keeps the last count reported.
    AutoReduce(*FFrame, FPicture, Settings.Radius, FractionOf(Settings.Sensitivity), Settings.Factor,
               [&](int Row, int Boxes) {
                   Done.Boxes = Boxes;
                   Done.Stopped = RowDone && !RowDone(Row, Boxes);
                   return !Done.Stopped;
               },
               Settings.Options);
    // AutoReduce's measurement of the whole frame is relied on here, so the level below and later
    // calls of AutoLevel do not compute it again.
    FWholeFrameMeasured = true;
    Done.Level = ::AutoLevel(*FFrame, Settings.Factor);
    Done.Brightest = FFrame->MaxValue;
    // A stopped run is recorded too, marked as such, since the rows already treated stay changed.
    FSteps << QStringLiteral("Auto: radius %1, factor %2, %3%4")
                  .arg(Settings.Radius)
                  .arg(Settings.Factor)
                  .arg(BoxSettings(Settings), Done.Stopped ? QStringLiteral(", stopped") : QString());
    return Done;
}

Extended TDocument::AutoLevel(int Factor)
{
    OTrame &Frame = Values();
    // The statistics do not depend on Factor, so trying several factors measures the frame once,
    // until the values change.
    if (!FWholeFrameMeasured) {
        int X1 = 0, Y1 = 0, X2 = Frame.LastX, Y2 = Frame.LastY;
        Frame.ComputeStatistics(X1, Y1, X2, Y2);
        FWholeFrameMeasured = true;
    }
    return ::AutoLevel(Frame, Factor);
}

const TStarCatalogue &TDocument::Stars(double Detect)
{
    if (!FSamplesAlone)
        Values();
    // One catalogue is kept at a time, for exactly one Detect: going back to an earlier value
    // searches again. The reference returned is good only until the catalogue is replaced or
    // dropped.
    if (!FStars || FStars->Detect != Detect) {
        // The old catalogue goes before the search that replaces it.
        FStars.reset();
        FStars = std::make_shared<const TStarCatalogue>(FindStars(FPicture, Detect));
    }
    return *FStars;
}

std::vector<float> TDocument::Mask(double Detect)
{
    return StarMask(Stars(Detect));
}

void TDocument::KeepAsLoaded()
{
    // A document that holds samples alone has no picture to copy, only its layer.
    if (FPicture.HasPicture())
        FLoaded.AssignCopyOf(FPicture);
    else
        FLoaded.SetDeep(FPicture.CopyOfDeep());
}

void TDocument::AddStars(const PictureHolder &Layer, int Share, const QString &Name)
{
    AddStarsLayer(FPicture, Layer, Share, double(ByteTop()));
    // The share and the name go in through one call of arg, which replaces both in a single pass,
    // so a file name containing something like %3 is not taken for a placeholder.
    FSteps << QStringLiteral("stars put back: %1 %2 of %3")
                  .arg(LayerFormOf(FPicture) == TLayerForm::Difference ? QLatin1String("added") : QLatin1String("screened"))
                  .arg(QStringLiteral("%1 %").arg(Share), Name);
}

Extended TDocument::ByteTop() const
{
    // Answered before Values is called, which would refuse for want of a frame.
    if (FSamplesAlone)
        return 0;
    const TDeepLayer *Deep = FPicture.Deep();
    if (!Deep)
        return 255;
    return Deep->FromFits ? Values().MaxValue : Extended(65535);
}

TStarsDone TDocument::ReduceStarsOf(const TStarsChoice &Choice, int Strength)
{
    // Uses the catalogue held by the choice and not FStars, which Carry has already dropped.
    const TStarsDone Done = ReduceWholeStars(FPicture, *Choice.Catalogue, Choice.Chosen, Strength, double(ByteTop()), *Choice.Taken);
    FSteps << QStringLiteral("whole stars: %1 taken, strength %2, detection %3")
                  .arg(Done.Stars)
                  .arg(Strength)
                  .arg(Choice.Catalogue->Detect);
    return Done;
}

const TStar *StarUnder(const TStarCatalogue &Catalogue, QPoint At)
{
    const TStar *Under = nullptr;
    double Nearest = 0;
    for (const TStar &Star : Catalogue.Stars) {
        // Distances stay squared, which spares the root: a star of radius 5 is hit from 3 across
        // and 4 down, since 25 <= 25.
        const double Distance2 = (Star.X - At.x()) * (Star.X - At.x()) + (Star.Y - At.y()) * (Star.Y - At.y());
        // Where stars overlap, the nearest centre wins, and on a tie the one listed first. The
        // result points into Catalogue and is null when no star covers the point.
        if (Star.IsStar && Distance2 <= Star.Radius * Star.Radius && (!Under || Distance2 < Nearest)) {
            Under = &Star;
            Nearest = Distance2;
        }
    }
    return Under;
}
