#pragma once

// What each fit is: no source at all (dropped), a star, or a source that is no star (a knot
// of cloud, a galaxy: catalogued, never treated); then one entry a source.

#include "Measurement.h"
#include "Star.h"

#include <vector>

void Classify(std::vector<TFitted> &Fitted, double Detect);

// The sources kept, one entry each, in the order of their rows.
std::vector<TStar> WithoutDuplicates(const std::vector<TFitted> &Fitted);
