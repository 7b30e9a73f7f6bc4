#pragma once

#include "SettingLimits.h"

#include <QString>
#include <optional>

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
};
