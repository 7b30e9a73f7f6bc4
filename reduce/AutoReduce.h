#pragma once

#include "Extended.h"
#include "ReduceStars.h"

#include <functional>

class OTrame;
class PictureHolder;

// Told after each row of the scan: the row just scanned and the boxes treated so far.
// Answering false ends the scan there, the boxes already treated kept.
using AutoRowDone = std::function<bool(int Row, int Boxes)>;

// The level a grid point must pass: Mean + Factor x StdDev of the frame as last measured.
Extended AutoLevel(const OTrame &Frame, int StdDevFactor);

// Treats a box around every point of a grid of step Radius whose value passes Mean +
// StdDevFactor x StdDev of the whole frame; the measurement is left in Frame.Mean and
// Frame.StdDev. Every box is treated with Options; the grid points are chosen the same way
// whatever the target.
void AutoReduce(OTrame &Frame, PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                const AutoRowDone &RowDone = {}, const TReduceOptions &Options = {});
