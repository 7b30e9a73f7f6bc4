#pragma once

#include "Extended.h"

class OTrame;
class PictureHolder;
struct TReduceOptions;

// The treatments refuse what no window control can produce, before anything is changed, with
// a message that names the offending argument.
void RequirePixels(const OTrame &Frame);
// Pixels, and a picture of the frame's size.
void RequireTreatable(const OTrame &Frame, const PictureHolder &Image);
void RequireFraction(Extended Fraction);
void RequireRadius(int Radius);
void RequireOptions(const TReduceOptions &Options);
