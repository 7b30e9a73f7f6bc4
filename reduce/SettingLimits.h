#pragma once

#include "TSettingLimits.h"

// The box treatments' settings' limits, in one place for the window's sliders, the command line
// and its help, the Python module and the treatments' refusals.
inline constexpr TSettingLimits SensitivityLimits{1, 50, 10};
inline constexpr TSettingLimits RadiusLimits{1, 15, 8};
inline constexpr TSettingLimits FactorLimits{1, 10, 5};
// Whole stars take it too, as the share of each star's light taken out.
inline constexpr TSettingLimits StrengthLimits{1, 100, 100};
