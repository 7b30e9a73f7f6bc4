#pragma once

#include "AutoReduce.h"
#include "PictureHolder.h"
#include "ReduceOptions.h"
#include "SettingLimits.h"
#include "Stars.h"
#include "StarsSettings.h"
#include "TRect.h"

#include <QPoint>
#include <QString>
#include <memory>
#include <vector>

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

// One step, whoever asks for it: a click or a drag released (Release), the automatic scan
// (Auto), each on the target its settings name; the statistics of the frame; the catalogue,
// the mask or the stars layer written to File; the stars layer read from File put back.
struct TStep
{
    enum TKind { Release, Auto, Statistics, Catalogue, Mask, StarsLayer, AddStars };
    TKind Kind = Statistics;
    // Release: where the press was and where it was let go, in picture pixels from 0, y down.
    QPoint Press;
    QPoint ReleasedAt;
    QString File;
    TSettings Settings;
    // AddStars: the layer itself when it comes from no file (File then names it).
    std::shared_ptr<const PictureHolder> Layer;
};

TStep ReleaseStep(QPoint Press, QPoint ReleasedAt, const TSettings &Settings);
TStep AutoStep(const TSettings &Settings);
TStep FileStep(TStep::TKind Kind, const QString &File, const TSettings &Settings = {});
TStep AddStarsStep(PictureHolder Layer, int Share, const QString &Name);

// The step changes the picture: a step of the history.
bool ChangesPicture(const TStep &Step);
// A release or Auto on whole stars.
bool TreatsWholeStars(const TStep &Step);
// The step reads the stars found on the picture: a whole-stars treatment, the catalogue, the
// mask.
bool TakesStars(const TStep &Step);
// Whether the picture's samples are all Step reads: neither the picture shown nor the frame's
// values (Auto on whole stars, what is written or put back of the stars).
bool ReadsSamplesAlone(const TStep &Step);
// Step writes its File.
bool WritesFile(const TStep &Step);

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

// The frame's size, largest value and the whole frame's statistics as the frame stores them.
struct TStatistics
{
    int Width = 0;
    int Height = 0;
    Extended MaxValue = 0;
    Extended Mean = 0;
    Extended StdDev = 0;
};

// The stars a step takes, among those found on the picture as it stands.
struct TStarsChoice
{
    std::shared_ptr<const TStarCatalogue> Catalogue;
    std::vector<int> Chosen;
    // The chosen stars measured for the treatment, on the samples the step starts from: kept
    // with the step, so that moving its strength only treats them again.
    std::shared_ptr<const TStarsTaken> Taken;
};

// A step made ready on the picture as it stands, before any sample changes: every check passed,
// and what it is to change chosen (AddStars: its layer read). Carried out again with other
// settings, it is the same step at another strength or share, on the same stars or layer.
struct TPlannedStep
{
    TStep Step;
    // Release: the box a release on boxes treats, and whether the drag had an area.
    TRect Box;
    bool Rectangle = false;
    // Whole stars.
    TStarsChoice Stars;

    bool OnStars() const { return TreatsWholeStars(Step); }
    // A whole-stars step that chose no star does nothing: it is no step.
    bool ChoosesNothing() const { return OnStars() && Stars.Chosen.empty(); }
};

// What a step did; each kind fills its own part.
struct TStepDone
{
    TTreated Box;
    TAutoDone Auto;
    TStarsDone Stars;
    TStatistics Statistics;
};
