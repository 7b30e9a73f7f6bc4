#pragma once

// Find, take off, find again: the peaks that only stand out once the stars fitted are taken
// off the frame, a faint star on a bright one's wing among them.

#include "Detection.h"
#include "Measurement.h"

#include <vector>

class TSky;
class TStarSamples;

// Around each bright star, the peaks that only stand out once the stars fitted are taken off
// (a faint star on a bright one's wing), that no peak found already stands for.
std::vector<TCandidate> HiddenPeaks(const TStarSamples &Samples, const TSky &Sky, double Detect,
                                    const std::vector<TCandidate> &Peaks, const std::vector<TFitted> &Fitted);
