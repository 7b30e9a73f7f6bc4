#pragma once

// The primary image of a FITS file read into a layer of its own samples.

#include "DeepLayer.h"

#include <memory>

class TFitsBytes;
struct TFitsHeader;

// The image Header describes, checked against the file's size first.
std::unique_ptr<TDeepLayer> PrimaryImage(TFitsBytes &Bytes, const TFitsHeader &Header);
