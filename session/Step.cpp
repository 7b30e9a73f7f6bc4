/*
 * Fills in step records without carrying them out or checking them, then sorts steps by kind and
 * target alone.
 */
#include "Step.h"

TStep ReleaseStep(QPoint Press, QPoint ReleasedAt, const TSettings &Settings)
{
    return {TStep::Release, Press, ReleasedAt, {}, Settings};
}

TStep AutoStep(const TSettings &Settings)
{
    return {TStep::Auto, {}, {}, {}, Settings};
}

TStep FileStep(TStep::TKind Kind, const QString &File, const TSettings &Settings)
{
    return {Kind, {}, {}, File, Settings};
}

TStep AddStarsStep(PictureHolder Layer, int Share, const QString &Name)
{
    TSettings Settings;
    Settings.Stars.Share = Share;
    TStep Step = FileStep(TStep::AddStars, Name, Settings);
    // Copies of the step share this one read-only layer, so copying a step never duplicates its
    // samples.
    Step.Layer = std::make_shared<const PictureHolder>(std::move(Layer));
    return Step;
}

bool ChangesPicture(const TStep &Step)
{
    return Step.Kind == TStep::Release || Step.Kind == TStep::Auto || Step.Kind == TStep::AddStars;
}

bool TreatsWholeStars(const TStep &Step)
{
    // The target counts only for these two kinds: a Mask step whose settings name Stars is still
    // no treatment.
    return Step.Settings.Options.Target == TTarget::Stars && (Step.Kind == TStep::Release || Step.Kind == TStep::Auto);
}

bool TakesStars(const TStep &Step)
{
    return TreatsWholeStars(Step) || Step.Kind == TStep::Catalogue || Step.Kind == TStep::Mask;
}

bool ReadsSamplesAlone(const TStep &Step)
{
    const bool Stars = Step.Settings.Options.Target == TTarget::Stars;
    // Release is absent even on stars, so such a step gives true in TakesStars but false here.
    return (Step.Kind == TStep::Auto && Stars) || Step.Kind == TStep::Catalogue || Step.Kind == TStep::Mask
           || Step.Kind == TStep::StarsLayer || Step.Kind == TStep::AddStars;
}

bool WritesFile(const TStep &Step)
{
    // AddStars may carry a File too, but as its source or name, hence false.
    return Step.Kind == TStep::Catalogue || Step.Kind == TStep::Mask || Step.Kind == TStep::StarsLayer;
}
