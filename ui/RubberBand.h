#pragma once

#include "Bitmap24.h"
#include "TRect.h"

#include <vector>

// Inverts a dotted outline of the rectangle whose corners are (X1, Y1) and (X2, Y2), in either
// order, into the picture's own pixels, clipped to the picture: the same call again gives the
// picture back bit for bit. A single point draws nothing. Gives back the areas it changed
// (at most the four edges), for a repaint of those alone.
std::vector<TRect> XorDottedOutline(Bitmap24 &Picture, const TRect &Corners);
