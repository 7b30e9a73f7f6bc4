#pragma once

// Where a star's treatment reaches, and how much it weighs there: fully over its core, then
// falling smoothly to nothing at the footprint's edge, so that no step, square or ring shows.

#include "Maths.h"
#include "Star.h"

#include <algorithm>
#include <cmath>

namespace Footprint {

// Out to where the profile falls to Level, and never less than Fewest FWHM.
inline double ReachTo(const TStar &Star, double Level, double Fewest)
{
    const double Smallest = (Star.A + Star.C) / 2 - std::sqrt((Star.A - Star.C) * (Star.A - Star.C) / 4 + Star.B * Star.B);
    const double Ratio = Star.Peak / std::max(Level, 1e-12);
    double Reach = Fewest * Star.Fwhm;
    if (Ratio > 1 && Smallest > 0) {
        // (1 + Q)^-Beta = 1 / Ratio, Q along the widest axis.
        const double Q = StarMaths::Pow(Ratio, 1 / Star.Beta) - 1;
        Reach = std::max(Reach, std::sqrt(Q / Smallest));
    }
    return std::min(Reach, 80.0);
}

// Out to where the profile falls to a quarter of the noise, and never less than three FWHM.
inline double Radius(const TStar &Star)
{
    return ReachTo(Star, 0.25 * Star.Noise, 3);
}

inline double Weight(const TStar &Star, double X, double Y)
{
    const double DX = X - Star.X, DY = Y - Star.Y;
    const double Squared = DX * DX + DY * DY;
    // Well inside the core no rounding of the quotient below can reach 0.7: no root to take.
    if (Squared < 0.48 * Star.Radius * Star.Radius)
        return 1;
    const double Away = std::sqrt(Squared) / Star.Radius;
    if (Away >= 1)
        return 0;
    if (Away <= 0.7)
        return 1;
    const double T = (Away - 0.7) / 0.3;
    return 1 - T * T * (3 - 2 * T);
}

} // namespace Footprint
