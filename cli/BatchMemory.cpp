#include "BatchMemory.h"

#include "PictureFile.h"
#include "Stars.h"
#include "Treatment.h"
#include "Workers.h"

#include <algorithm>

namespace {

// What Step takes above the picture it is given.
qint64 StepBytes(const CliStep &Step, const TLoadPeak &Shape)
{
    const bool Stars = Step.Settings.Options.Target == TTarget::Stars;
    const qint64 Found = StarCatalogueBytes(Shape.Width, Shape.Height);
    const qint64 Search = StarSearchBytes(Shape.Width, WorkerCount());
    switch (Step.What) {
    case CliStep::Release:
    case CliStep::Auto:
        return Stars ? Found + std::max(Search, StarTreatmentBytes(Shape.Width, Shape.Channels, WorkerCount())) : 0;
    case CliStep::Catalog:
        return Found + Search;
    case CliStep::Mask:
        return Found + std::max(Search, StarMaskBytes(Shape.Width, Shape.Height));
    case CliStep::Stats:
        break;
    }
    return 0;
}

} // namespace

qint64 FramePeakOf(const QString &Input, const QString &Output, const std::vector<CliStep> &Steps)
{
    const TLoadPeak Shape = LoadPeakOf(Input);
    if (Shape.Whole.Peak == 0)
        return 0;
    const bool SamplesAlone = std::all_of(Steps.begin(), Steps.end(), ReadsSamplesAlone);
    const TLoadMemory Load = Steps.empty() || SamplesAlone ? SamplesPeakFor(Input, Output) : Shape.Whole;
    qint64 Most = 0;
    for (const CliStep &Step : Steps)
        Most = std::max(Most, StepBytes(Step, Shape));
    return std::max(Load.Peak, Load.Kept + Most);
}
