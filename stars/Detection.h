#pragma once

// Where stars may stand: the samples less their sky and the light of the stars known,
// filtered with a narrow star's shape lowered to sum to nothing, and the peaks of that
// standing Detect noise units or more above the sky, a ridge's excepted. Band by band, the
// same peaks in the same order whatever the cores.

#include "Sky.h"
#include "Star.h"
#include "TRect.h"

#include <vector>

class TStarSamples;

struct TCandidate
{
    int X;
    int Y;
    // The filtered value at the peak, in noise units.
    float Strength = 0;
};

// The farthest any of the filter's terms reads from its sample.
constexpr int FilterReach = 4;

// Buffers a filtering keeps from one area to the next: a fresh one for each would cost its
// pages zeroed again and again.
struct TFilterWork
{
    std::vector<double> Residual, Levels, Noises, Across, Square, NoiseOf, Heights;
    std::vector<char> Saturated;
    std::vector<unsigned char> SaturatedAcross, NearSaturated;
    TSky::TColumns Columns;
};

// The peaks of Inner at or above Detect, the light of Known taken off first, into Peaks.
void FindPeaksIn(const TStarSamples &Samples, const TSky &Sky, double Detect, const std::vector<TStar> &Known,
                 const TRect &Inner, TFilterWork &Work, std::vector<TCandidate> &Peaks);

// Every peak of the frame, in the order of its rows.
std::vector<TCandidate> FindPeaks(const TStarSamples &Samples, const TSky &Sky, double Detect);
