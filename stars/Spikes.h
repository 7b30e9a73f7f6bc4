#pragma once

// A bright star's diffraction spikes: arms of light straight out from its centre, far past its
// halo, four of them at right angles in any rotation. Found along their angles and measured arm
// by arm, so that they can be taken out as their own part of the star, and its footprint follow
// them rather than a disc.

#include <vector>

class TStarSamples;
struct TStar;

struct TSpike
{
    // The catalogue's index of the star it leaves.
    int Star = -1;
    // Its direction from the star's centre: along it DX Cos + DY Sin, across it DY Cos - DX Sin.
    double Cos = 1, Sin = 0;
    // Its light across the arm (integrated across, per channel) and its width (a normal's
    // deviation, pixels), in segments Step long from where it rises out of the core, From.
    double From = 0;
    std::vector<double> Light[3];
    std::vector<double> Width;
    // The level beside the arm (sky, halo and all), per channel: what taking it off may not dig
    // under.
    std::vector<double> Beside[3];

    static constexpr double Step = 4;

    // Where it meets the noise, along the arm.
    double End() const { return From + Step * double(Width.size()); }
    // How far across its light is taken: a little past where it falls into the noise.
    double HalfWidth() const;
    // Its light at Along, Across in channel C.
    double LightAt(int C, double Along, double Across) const;
    double BesideAt(int C, double Along) const;
    // How much of a treatment it weighs there, 0 to 1: full over its middle, falling smoothly
    // to nothing at its sides and its end.
    double Weight(double Along, double Across) const;
};

// The spikes of the stars bright enough to have them (saturated, or far above the noise), in
// the stars' order, arm after arm.
std::vector<TSpike> MeasureSpikes(const TStarSamples &Samples, const std::vector<TStar> &Stars);
