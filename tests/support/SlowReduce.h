#pragma once

#include "TRect.h"
#include "clsTrame.h"

#include <vector>

// The star treatment done the plain way, as a yardstick for the fast one: every rectangle on
// a whole copy of the picture that is handed back at the end, an entry list of reals, the
// samples fully sorted by diminishing gaps, every mean an extended real rounded half to even.
// A visited pixel with a side neighbour outside the picture is left alone, as in the product.
// Only the 24-bit picture is treated; a full-depth layer is dropped.

// The settings in plain values, so that the yardstick takes nothing from the product's code.
// Bright: the decisions are taken on the negated frame values. Strength: the share, in
// percent, of the treated rectangle in the result, the rest being the rectangle as it was.
struct TSlowSettings
{
    bool Bright = false;
    int Strength = 100;
};

void SlowReduceStars(const OTrame &Frame, PictureHolder &Image, int X1, int Y1, int X2, int Y2, Extended Fraction,
                     TSlowSettings Settings = {});

// The boxes of the automatic scan, in scan order; Mean and StdDev are measured on the way.
std::vector<TRect> SlowScanBoxes(OTrame &Frame, int Radius, int StdDevFactor);
void SlowAutoReduce(OTrame &Frame, PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                    TSlowSettings Settings = {});
