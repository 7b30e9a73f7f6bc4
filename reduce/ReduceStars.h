#pragma once

#include "Extended.h"
#include "ReduceOptions.h"

class OTrame;
class PictureHolder;

// Shrinks the stars of the rectangle (X1, Y1)-(X2, Y2), cut at the frame, in the picture
// shown: pixels whose frame value is at or below the rectangle's threshold (the value at
// Fraction of its sorted values) are rebuilt from their neighbours, from the edges inwards,
// then smoothed. The bright target does the same on the negated values. Decisions come from
// Frame, never from the picture.
void ReduceStars(const OTrame &Frame, PictureHolder &Image, int X1, int Y1, int X2, int Y2, Extended Fraction,
                 const TReduceOptions &Options = {});

// The fraction a sensitivity of Percent (a slider's position) stands for, held in Extended from
// the start: a double in between would move some thresholds.
inline Extended FractionOf(int Percent)
{
    return Extended(Percent) / 100;
}
