#pragma once

// An elliptical Moffat profile on a sloping sky, fitted by damped least squares
// (Levenberg-Marquardt) to the samples of a window, saturated samples left out:
//   Height (1 + A dx^2 + 2 B dx dy + C dy^2)^-Beta + Sky + SkyX (x - Xc) + SkyY (y - Yc)
// with dx = x - X, dy = y - Y, (Xc, Yc) the window's centre.

#include <vector>

struct TProfile
{
    double Height = 0, X = 0, Y = 0, A = 0, B = 0, C = 0, Beta = 3;
    double Sky = 0, SkyX = 0, SkyY = 0;
    double Xc = 0, Yc = 0;

    // The profile's own light above the sky, at its value at (PX, PY).
    double At(double PX, double PY) const;
    double Flux() const;
    // Along the widest and the narrowest axes.
    double WidestFwhm() const;
    double NarrowestFwhm() const;
};

// The samples of a window, row after row, and which of them the fit takes.
struct TFitSamples
{
    int X1 = 0, Y1 = 0, Width = 0, Height = 0;
    std::vector<double> Values;
    std::vector<char> Used;
};

struct TFitResult
{
    TProfile Profile;
    bool Converged = false;
    // Root mean square of the residuals over the samples used, and their count.
    double Residual = 0;
    int Samples = 0;
};

// Beta is fitted too when FreeBeta, kept as Start has it otherwise; the shape (A, B, C) is kept
// as Start has it when KeepShape, and only the height, the place and the sky are fitted.
TFitResult FitProfile(const TFitSamples &Window, const TProfile &Start, bool FreeBeta, bool KeepShape = false);

// Each channel's height, sky and slope for a fitted shape: linear least squares.
void FitHeightAndSky(const TFitSamples &Window, TProfile &Shape);
