#include "Treatment.h"

#include "Document.h"
#include "PictureFile.h"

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

// A step in the picture's own coordinates, whatever form its press and release were given in.
TStep PictureStep(const CliStep &Step, const TDocument &Document)
{
    if (!Step.Fits)
        return Step;
    const std::int64_t Rows = Document.Picture().Height();
    const auto Placed = [&](QPoint At) {
        return QPoint(Counted(std::int64_t(At.x()) - 1),
                      Counted(Document.RowsFromBottom() ? Rows - At.y() : std::int64_t(At.y()) - 1));
    };
    TStep Given = Step;
    Given.Press = Placed(Step.Press);
    Given.ReleasedAt = Placed(Step.ReleasedAt);
    return Given;
}

// Named as given, in whichever form.
void CheckPressPoints(const std::vector<CliStep> &Steps, const TDocument &Document)
{
    for (const CliStep &Step : Steps)
        if (Step.Kind == TStep::Release && !Document.HasPixel(PictureStep(Step, Document).Press))
            throw UsageError(QStringLiteral("the press point %1,%2 lies off the %3 x %4 picture")
                                 .arg(Step.Press.x()).arg(Step.Press.y())
                                 .arg(Document.Picture().Width()).arg(Document.Picture().Height())
                                 .toStdString());
}

// One printf for the whole line: frames treated side by side never mix their lines.
void PrintStatistics(const TStatistics &Measured, const QString &Label)
{
    std::printf("%s%d %d %.4Lf %.2Lf %.2Lf\n", Label.toUtf8().constData(), Measured.Width, Measured.Height,
                Measured.MaxValue, Measured.Mean, Measured.StdDev);
}

// Steps run on the picture one after the other, every decision read from the loaded frame;
// each file a step writes is added to Written.
void RunSteps(TDocument &Document, const std::vector<CliStep> &Steps, const QString &StatsLabel, QStringList &Written)
{
    // The stars layers to come are taken against the picture as loaded: no copy of it is made
    // when there is none to write.
    if (std::any_of(Steps.begin(), Steps.end(), [](const CliStep &Step) { return Step.Kind == TStep::StarsLayer; }))
        Document.KeepAsLoaded();
    for (const CliStep &Step : Steps) {
        const TStepDone Done = Document.Run(PictureStep(Step, Document));
        if (Step.Kind == TStep::Statistics)
            PrintStatistics(Done.Statistics, StatsLabel);
        if (WritesFile(Step))
            Written << Step.File;
    }
}

} // namespace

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

