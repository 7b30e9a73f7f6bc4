#pragma once

// One source found. Coordinates are the picture's own: X the column from the left, Y the row
// from the top, 0 at the first pixel's centre.
#include "Maths.h"

struct TStar
{
    double X = 0;
    double Y = 0;
    // Physical values of the mean of the channels: the local sky under the centre, the fitted
    // height above it, and the fitted light above it over the whole profile.
    double Sky = 0;
    double Peak = 0;
    double Flux = 0;
    // Full width at half maximum, pixels: the geometric mean of the widest and narrowest.
    double Fwhm = 0;
    // Narrowest over widest FWHM: 1 for a round star.
    double Roundness = 1;
    // The noise of one sample at the star.
    double Noise = 0;
    // Some of its samples sit at the picture's saturation level; they are left out of the fit.
    bool Saturated = false;
    // False for a source that is no star (much wider than the frame's stars, elongated, badly
    // fitted: a knot of nebula, a galaxy): catalogued, never treated.
    bool IsStar = true;

    // The fitted profile: a Moffat of exponent Beta on the quadratic form
    // A (x-X)^2 + 2 B (x-X)(y-Y) + C (y-Y)^2, its height per channel.
    double A = 0, B = 0, C = 0, Beta = 3;
    // Per channel: the height, and the fitted sky under the centre.
    double ChannelPeak[3] = {0, 0, 0};
    double ChannelSky[3] = {0, 0, 0};
    // No sample farther than this from the centre is ever changed for this star.
    double Radius = 0;
    // Where its light, halo and all, meets the noise: measured on the star itself.
    double Reach = 0;
};

// A star's own light at (X, Y).
inline double LightOf(const TStar &S, double Height, double X, double Y)
{
    const double DX = X - S.X, DY = Y - S.Y;
    return Height * StarMaths::InversePower(1 + S.A * DX * DX + 2 * S.B * DX * DY + S.C * DY * DY, S.Beta);
}
