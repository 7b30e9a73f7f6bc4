#pragma once

#include "Extended.h"

class OTrame;
class PictureHolder;

// Treats a box around every point of a grid of step Radius whose value passes Mean +
// StdDevFactor x StdDev of the whole frame; the measurement is left in Frame.Mean and
// Frame.StdDev.
void AutoReduce(OTrame &Frame, PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor);
