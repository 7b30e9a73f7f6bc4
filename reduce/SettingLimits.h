#pragma once

// A whole-number setting: the values it may take, and the one it has at a first start.
struct TSettingLimits
{
    int Lowest;
    int Highest;
    int Start;
};

// Every setting's limits, in one place for the window's sliders, the command line and its
// help, the Python module and the treatments' refusals.
inline constexpr TSettingLimits SensitivityLimits{1, 50, 10};
inline constexpr TSettingLimits RadiusLimits{1, 15, 8};
inline constexpr TSettingLimits FactorLimits{1, 10, 5};
inline constexpr TSettingLimits StrengthLimits{1, 100, 100};
// The share of a stars layer put back, in %: up to twice the stars taken out.
inline constexpr TSettingLimits StarsShareLimits{0, 200, 100};

// Whole stars' detection threshold, in noise units above the local sky: any number between.
struct TDetectLimits
{
    double Lowest;
    double Highest;
    double Start;
};
inline constexpr TDetectLimits DetectLimits{1, 1000, 5};
