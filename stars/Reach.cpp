#include "Reach.h"

#include "Sky.h"
#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>

namespace {

// Rings a pixel wide, out to this many pixels at the most: far past any halo on a frame of
// today's sizes, and the measure of one star stays a few milliseconds.
constexpr int FarthestRing = 300;
// A star this high above the noise has a halo worth measuring; below, its profile meets the
// noise within its footprint.
constexpr double HaloHeight = 50;

double MedianOf(std::vector<double> &Values)
{
    const auto Middle = Values.begin() + std::ptrdiff_t(Values.size() / 2);
    std::nth_element(Values.begin(), Middle, Values.end());
    return *Middle;
}

// The ring's light above the sky, its median: other stars, spikes and hot samples in it are few
// of its samples.
double RingLight(const TStarSamples &Samples, const TSky &Sky, const TStar &Star, int Ring, std::vector<double> &Values)
{
    Values.clear();
    const double Inner = Ring, Outer = Ring + 1;
    const int Y1 = std::max(0, int(std::floor(Star.Y - Outer))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Outer)));
    for (int Y = Y1; Y <= Y2; ++Y) {
        const double DY = Y - Star.Y;
        const double Half = std::sqrt(std::max(0.0, Outer * Outer - DY * DY));
        const int X1 = std::max(0, int(std::floor(Star.X - Half))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Star.X + Half)));
        for (int X = X1; X <= X2; ++X) {
            const double DX = X - Star.X, Squared = DX * DX + DY * DY;
            if (Squared >= Inner * Inner && Squared < Outer * Outer)
                Values.push_back(Samples.Mean(X, Y) - Sky.Level(X, Y));
        }
    }
    return Values.empty() ? 0 : MedianOf(Values);
}

// Out from the footprint's edge, ring by ring, to the first two rings in a row whose light lies
// below a quarter of the noise, or below what their own median can tell from nothing.
double ReachOf(const TStarSamples &Samples, const TSky &Sky, const TStar &Star, std::vector<double> &Values)
{
    if (Star.Peak < HaloHeight * Star.Noise)
        return Star.Radius;
    int Below = 0;
    for (int Ring = int(Star.Radius); Ring < FarthestRing; ++Ring) {
        const double Light = RingLight(Samples, Sky, Star, Ring, Values);
        if (Values.empty())
            return Ring;
        const double Floor = std::max(0.25 * Star.Noise, 3 * 1.25 * Star.Noise / std::sqrt(double(Values.size())));
        Below = Light < Floor ? Below + 1 : 0;
        if (Below == 2)
            return std::max(Star.Radius, Ring - 1.0);
    }
    return FarthestRing;
}

} // namespace

void MeasureReaches(const TStarSamples &Samples, const TSky &Sky, std::vector<TStar> &Stars)
{
    // Each star's reach is its own: the workers share the stars, in any order.
    OnEveryCore([&](unsigned First, unsigned Workers) {
        std::vector<double> Values;
        for (std::size_t I = First; I < Stars.size(); I += Workers)
            Stars[I].Reach = ReachOf(Samples, Sky, Stars[I], Values);
    });
}
