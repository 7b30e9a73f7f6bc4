#pragma once

// Star fields with a known truth: stars drawn (elliptical Moffat profiles) on a noisy sky with a
// gradient and a faint nebula, and the same field without them, noise and all. Everything is
// made from sums and products of a hashed noise: the same bytes on every machine.

#include "PictureHolder.h"

#include <vector>

struct TTrueStar
{
    double X = 0, Y = 0;
    double Peak = 0;   // height above the sky, before any saturation
    double Fwhm = 3;
    double Beta = 3;
    double Roundness = 1;   // narrowest over widest FWHM
    double Angle = 0;       // of the widest axis, in turns
};

struct TStarFieldOptions
{
    int Width = 512;
    int Height = 384;
    double Sky = 1000;
    double Noise = 10;
    double Gradient = 0.2;    // ADU a pixel along x
    double Nebula = 60;       // height of a broad glow
    double Saturation = 60000;
    double Beta = 3;          // every star's Moffat exponent: one optical system
    int Channels = 1;         // 3: a colour frame, each channel its own share of each star
    unsigned Seed = 1;
};

struct TStarField
{
    TStarFieldOptions Options;
    std::vector<TTrueStar> Stars;
    // Rows from the top; Channels planes.
    std::vector<double> Truth;     // sky and noise, no star
    std::vector<double> Observed;  // with the stars, saturated, rounded to whole counts
    // Each star's light alone, per pixel (mean of channels), before saturation.
    double StarLight(const TTrueStar &Star, double X, double Y) const;
    // A 16-bit picture (FITS-like: samples as physical values) of Observed.
    PictureHolder Picture() const;
};

// Stars at random places, FWHM 2 to 6, peaks spread evenly in log from 3 to 200 noise units,
// one in forty far brighter (most of those saturated), the field's exponent.
std::vector<TTrueStar> RandomStars(const TStarFieldOptions &Options, int Count);
TStarField MakeStarField(const TStarFieldOptions &Options, const std::vector<TTrueStar> &Stars);

// One sample of a picture, channel C, as a physical value.
double SampleOf(const PictureHolder &Picture, int C, int X, int Y);
