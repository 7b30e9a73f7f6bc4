#pragma once

#include "Extended.h"

class OTrame;
class PictureHolder;

// Which pixels of a rectangle are rebuilt: the darkest by frame value (the rings, pits and
// noise around a star), or the brightest (the star itself taken out).
enum class TTarget { Dark, Bright };

// How a treatment is applied; the defaults are the treatment as it has always been.
struct TReduceOptions
{
    TTarget Target = TTarget::Dark;
    // 1 to 100: the share of the treated picture in the result, the rest being the picture
    // as it was before the rectangle's treatment.
    int Strength = 100;
};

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
