#include "BatchMemory.h"

#include "Errors.h"
#include "PictureFile.h"
#include "Stars.h"
#include "Treatment.h"
#include "Workers.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// A layer's samples held beside the picture, and its file's bytes on their way in: the read's
// own buffers, one a worker, are let go of before the picture's are written. A layer that
// cannot be read fails its frame before it takes anything.
qint64 LayerPeak(const QString &Path)
{
    try {
        return SamplesPeakFor(Path, Path).Kept + QFileInfo(Path).size();
    } catch (const QuivanError &) {
        return 0;
    }
}

// What Step takes above the picture it is given, a FITS picture's when Fits.
qint64 StepBytes(const CliStep &Step, const TLoadPeak &Shape, bool Fits)
{
    const bool Stars = Step.Settings.Options.Target == TTarget::Stars;
    const qint64 Found = StarCatalogueBytes(Shape.Width, Shape.Height);
    const qint64 Search = StarSearchBytes(Shape.Width, WorkerCount());
    switch (Step.Kind) {
    case TStep::Release:
    case TStep::Auto:
        return Stars ? Found + std::max(Search, StarTreatmentBytes(Shape.Width, Shape.Channels, WorkerCount())) : 0;
    case TStep::Catalogue:
        return Found + Search;
    case TStep::Mask:
        // The search's buffers, given back, stay with the process: the heap keeps them for its
        // workers, and the mask is made beside them on another thread.
        return Found + Search + StarMaskBytes(Shape.Width, Shape.Height);
    case TStep::StarsLayer:
        // Reals of 64 bits at the most; or 16-bit samples and the bytes shown.
        return Shape.Width * Shape.Height * (Fits ? 8 * Shape.Channels : 2 * Shape.Channels + 3);
    case TStep::AddStars:
        return LayerPeak(Step.File);
    case TStep::Statistics:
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
    // The catalogue found is kept through the steps after it until one changes the picture,
    // which lets it go.
    const qint64 Found = StarCatalogueBytes(Shape.Width, Shape.Height);
    qint64 Most = 0, CatalogueKept = 0;
    for (const CliStep &Step : Steps) {
        Most = std::max(Most, (TakesStars(Step) ? 0 : CatalogueKept) + StepBytes(Step, Shape, IsFitsPath(Input)));
        CatalogueKept = ChangesPicture(Step) ? 0 : TakesStars(Step) ? Found : CatalogueKept;
    }
    // A stars layer is taken against a copy of the picture as loaded, kept from the start.
    const bool KeepsLoaded = std::any_of(Steps.begin(), Steps.end(), [](const CliStep &Step) { return Step.Kind == TStep::StarsLayer; });
    return std::max(Load.Peak, (KeepsLoaded ? 2 : 1) * Load.Kept + Most);
}
