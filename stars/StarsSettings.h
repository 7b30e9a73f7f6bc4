#pragma once

#include "TSettingLimits.h"

// Whole stars' detection threshold, in noise units above the local sky: any number between.
struct TDetectLimits
{
    double Lowest;
    double Highest;
    double Start;
};
inline constexpr TDetectLimits DetectLimits{1, 1000, 5};

// The share of a stars layer put back, in %: up to twice the stars taken out.
inline constexpr TSettingLimits StarsShareLimits{0, 200, 100};

// What whole stars take from the settings beyond the strength every target has.
struct TStarsSettings
{
    // The detection threshold, in noise units above the local sky.
    double Detect = DetectLimits.Start;
    // The share of a stars layer put back, in %.
    int Share = StarsShareLimits.Start;
};
