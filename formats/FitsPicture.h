#pragma once

#include "FitsCodec.h"
#include "PictureRead.h"

// A FITS image as read, its range learnt over the values that are there, in every plane read
// ("aucun pixel n'a de valeur" when none is), then the picture shown made from its samples:
// each channel byte Round(value x 255 / the largest value), black throughout when that is 0.
TPictureRead FitsPicture(TFitsImage &&Image);
// The same samples and range with no picture shown, for a writer that takes only the samples.
TPictureRead FitsSamples(TFitsImage &&Image);
