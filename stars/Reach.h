#pragma once

// How far each star's light reaches: out to where its halo meets the noise, measured on the
// star's own samples rather than read off its fitted core, which holds nothing of a bright
// star's halo.

#include "Stars.h"

class TStarSamples;

// Each star's reach into Stars' Reach, from Samples and the sky they were found on. A faint
// star's halo is lost in the noise within its core: its reach is its footprint's.
void MeasureReaches(const TStarSamples &Samples, const TSky &Sky, std::vector<TStar> &Stars);
