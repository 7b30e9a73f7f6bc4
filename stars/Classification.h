#pragma once

// What each fit is: no source at all (dropped), a star, or a source that is no star (a knot
// of cloud, a galaxy: catalogued, never treated); then one entry a source.

#include "Measurement.h"
#include "Star.h"

#include <vector>

void Classify(std::vector<TFitted> &Fitted, double Detect);

// The frame's own star width: the median FWHM of the clearly bright, unsaturated round sources
// kept.
double TypicalFwhm(const std::vector<TFitted> &Fitted);

// Where a peak's own fit was judged no star, or none at all, a fit of the frame's own shape
// (Refitted) may still tell a star: on a front's edge, a filament or a cloud's knot the free
// shape is drawn out to the structure, or shrinks to a point, where a star's shape and a plane
// under it fit the star and leave the noise. Such a fit takes its peak's place in Fitted.
void TakeStarsOfTheFramesShape(std::vector<TFitted> &Fitted, const std::vector<TFitted> &Refitted, double Detect);

// The sources kept, one entry each, in the order of their rows.
std::vector<TStar> WithoutDuplicates(const std::vector<TFitted> &Fitted);
