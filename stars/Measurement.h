#pragma once

// Each peak's star measured on the star itself: its width first, its sky on a ring just beyond
// its light, then a profile fitted on its window, less the light of its neighbours fitted
// before. The workers share the peaks, each fit into its own slot: the same fits whatever the
// cores.

#include "Detection.h"
#include "Star.h"

#include <unordered_map>
#include <vector>

class TSky;
class TStarSamples;

// The peaks found, bucketed by place, to tell whose light a sample is nearest to.
class TPeakGrid
{
public:
    explicit TPeakGrid(const std::vector<TCandidate> &Peaks) : FPeaks(Peaks)
    {
        for (std::size_t I = 0; I < Peaks.size(); ++I)
            FBuckets[Key(Peaks[I].X / Bucket, Peaks[I].Y / Bucket)].push_back(int(I));
    }

    // Calls Visit(I) for every peak of the bucket (X, Y) falls in.
    template <typename Visitor>
    void ForBucket(int X, int Y, const Visitor &Visit) const
    {
        const auto Found = FBuckets.find(Key(X / Bucket, Y / Bucket));
        if (Found != FBuckets.end())
            for (const int I : Found->second)
                Visit(I);
    }

    const TCandidate &Peak(int I) const { return FPeaks[std::size_t(I)]; }
    static constexpr int Bucket = 64;
    static long long Square(int V) { return (long long)V * V; }

private:
    static long long Key(int BX, int BY) { return (long long)BY * 1000003LL + BX; }
    const std::vector<TCandidate> &FPeaks;
    std::unordered_map<long long, std::vector<int>> FBuckets;
};

// A peak's fit: kept when it measures a source, its residual's root mean square, how far it
// moved from its peak.
struct TFitted
{
    bool Kept = false;
    TStar Star;
    double Residual = 0;
    double MovedBy = 0;
    // The half-side of the window fitted.
    int Window = 0;
    // For a fit of a shape kept: how much less a shape of its own leaves on the same window, its
    // sum of squares in the noise's square.
    double ShapeGain = 0;
};

// How far a fit may move from its peak and still be that peak's star.
double RunAway(const TStar &S);

// How a fit goes: the exponent, fitted or kept, and the fits of a pass before (none: a first
// pass), whose light is taken off each window.
struct TPass
{
    double Beta = 3;
    bool FreeBeta = false;
    const std::vector<TFitted> *Before = nullptr;
    // The width every peak is fitted with, its shape kept round, each from its peak afresh
    // (none: each takes its own).
    double Fwhm = 0;
};

// Fits the peaks Which (all when empty) into Fitted; on a later pass of free shapes, a peak with
// no fitted star near keeps its fit from before.
void FitEach(const TStarSamples &Samples, const TSky &Sky, const std::vector<TCandidate> &Peaks, const TPeakGrid &Grid,
             const TPass &Pass, const std::vector<int> &Which, std::vector<TFitted> &Fitted);

// The stars of the fits kept, in their order.
std::vector<TStar> KeptStars(const std::vector<TFitted> &Fitted);

// The frame's own exponent: the median of free fits of its brightest unsaturated peaks, to the
// nearest half (the profiles are then powers and square roots), 3 when too few fit.
double FrameBeta(const TStarSamples &Samples, const TSky &Sky, const std::vector<TCandidate> &Peaks, const TPeakGrid &Grid);
