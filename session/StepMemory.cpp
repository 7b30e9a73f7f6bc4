#include "StepMemory.h"

#include "Errors.h"
#include "PictureFile.h"
#include "Stars.h"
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

} // namespace

qint64 StepBytes(const TStep &Step, const TLoadPeak &Shape, bool Fits)
{
    const bool Stars = Step.Settings.Options.Target == TTarget::Stars;
    const qint64 Found = CatalogueBytes(Shape);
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

qint64 CatalogueBytes(const TLoadPeak &Shape)
{
    return StarCatalogueBytes(Shape.Width, Shape.Height);
}
