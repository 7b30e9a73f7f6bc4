#include "Reach.h"

#include "Maths.h"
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

// What a worker keeps from one ring to the next.
struct TRingWork
{
    TRingWork(const TSky &Sky, int Width) : Columns(Sky.Columns(Width)), Levels(std::size_t(Width)) {}
    TSky::TColumns Columns;
    std::vector<double> Levels;
    std::vector<double> Values;
};

// The ring's light above the sky, its median: other stars, spikes and hot samples in it are few
// of its samples. Along each row the ring is two arcs, their sky taken along the row at once.
double RingLight(const TStarSamples &Samples, const TSky &Sky, const TStar &Star, int Ring, TRingWork &Work)
{
    std::vector<double> &Values = Work.Values;
    Values.clear();
    const double Inner = Ring, Outer = Ring + 1;
    const int Y1 = std::max(0, int(std::floor(Star.Y - Outer))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Outer)));
    for (int Y = Y1; Y <= Y2; ++Y) {
        const double DY = Y - Star.Y;
        const double Half = std::sqrt(std::max(0.0, Outer * Outer - DY * DY));
        const double Hole = std::sqrt(std::max(0.0, Inner * Inner - DY * DY));
        const int X1 = std::max(0, int(std::floor(Star.X - Half))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Star.X + Half)));
        const int Left = std::min(X2, int(std::ceil(Star.X - Hole)) + 1), Right = std::max(X1, int(std::floor(Star.X + Hole)) - 1);
        for (const auto [From, To] : {std::pair{X1, Left}, std::pair{std::max(Left + 1, Right), X2}}) {
            if (From > To)
                continue;
            Sky.Row(Y, Work.Columns, From, To, Work.Levels.data(), nullptr);
            for (int X = From; X <= To; ++X) {
                const double DX = X - Star.X, Squared = DX * DX + DY * DY;
                if (Squared >= Inner * Inner && Squared < Outer * Outer)
                    Values.push_back(Samples.Mean(X, Y) - Work.Levels[std::size_t(X)]);
            }
        }
    }
    return StarMaths::MedianOf(Values);
}

// Out from the footprint's edge, ring by ring, to the first two rings in a row whose light lies
// below a quarter of the noise, or below what their own median can tell from nothing.
double ReachOf(const TStarSamples &Samples, const TSky &Sky, const TStar &Star, TRingWork &Work)
{
    if (Star.Peak < HaloHeight * Star.Noise)
        return Star.Radius;
    int Below = 0;
    for (int Ring = int(Star.Radius); Ring < FarthestRing; ++Ring) {
        const double Light = RingLight(Samples, Sky, Star, Ring, Work);
        if (Work.Values.empty())
            return Ring;
        const double Floor = std::max(0.25 * Star.Noise, 3 * 1.25 * Star.Noise / std::sqrt(double(Work.Values.size())));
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
        TRingWork Work(Sky, Samples.Width());
        for (std::size_t I = First; I < Stars.size(); I += Workers)
            Stars[I].Reach = ReachOf(Samples, Sky, Stars[I], Work);
    });
}
