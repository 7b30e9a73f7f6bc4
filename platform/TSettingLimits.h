#pragma once

// A whole-number setting: the values it may take, and the one it has at a first start.
struct TSettingLimits
{
    int Lowest;
    int Highest;
    int Start;
};
