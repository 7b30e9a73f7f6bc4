#pragma once

#include "Extended.h"
#include "SettingLimits.h"

#include <QString>
#include <optional>

class OTrame;
class PictureHolder;

// What a treatment works on. Dark: the darkest pixels of a rectangle by frame value (the
// rings, pits and noise around a star) rebuilt from its edges. Bright: the brightest pixels
// of the rectangle flattened from its edges the same way. Stars: whole stars, found and
// fitted, each losing a share of its light (see stars/).
enum class TTarget { Dark, Bright, Stars };

// The target the tools name "dark", "bright" or "stars"; none for any other word.
inline std::optional<TTarget> TargetNamed(const QString &Name)
{
    if (Name == QLatin1String("dark"))
        return TTarget::Dark;
    if (Name == QLatin1String("bright"))
        return TTarget::Bright;
    if (Name == QLatin1String("stars"))
        return TTarget::Stars;
    return std::nullopt;
}

// How a treatment is applied; the defaults are the treatment as it has always been.
struct TReduceOptions
{
    TTarget Target = TTarget::Dark;
    // 1 to 100. Dark and bright: the share of the treated picture in the result, the rest
    // being the picture as it was before the rectangle's treatment. Stars: the share of each
    // star's light taken out.
    int Strength = StrengthLimits.Start;
    // Stars: the detection threshold, in noise units above the local sky.
    double Detect = DetectLimits.Start;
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
