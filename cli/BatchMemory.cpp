#include "BatchMemory.h"

#include "PictureFile.h"
#include "StepMemory.h"
#include "Treatment.h"

#include <algorithm>

qint64 FramePeakOf(const QString &Input, const QString &Output, const std::vector<CliStep> &Steps)
{
    const TLoadPeak Shape = LoadPeakOf(Input);
    if (Shape.Whole.Peak == 0)
        return 0;
    const bool SamplesAlone = std::all_of(Steps.begin(), Steps.end(), ReadsSamplesAlone);
    const TLoadMemory Load = Steps.empty() || SamplesAlone ? SamplesPeakFor(Input, Output) : Shape.Whole;
    // The catalogue found is kept through the steps after it until one changes the picture,
    // which lets it go.
    const qint64 Found = CatalogueBytes(Shape);
    qint64 Most = 0, CatalogueKept = 0;
    for (const CliStep &Step : Steps) {
        Most = std::max(Most, (TakesStars(Step) ? 0 : CatalogueKept) + StepBytes(Step, Shape, IsFitsPath(Input)));
        CatalogueKept = ChangesPicture(Step) ? 0 : TakesStars(Step) ? Found : CatalogueKept;
    }
    // A stars layer is taken against a copy of the picture as loaded, kept from the start.
    const bool KeepsLoaded = std::any_of(Steps.begin(), Steps.end(), [](const CliStep &Step) { return Step.Kind == TStep::StarsLayer; });
    return std::max(Load.Peak, (KeepsLoaded ? 2 : 1) * Load.Kept + Most);
}
