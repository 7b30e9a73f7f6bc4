#pragma once

#include "Bitmap24.h"
#include "DeepLayer.h"

#include <memory>

struct TFormat;

// What a load read, so that nobody opens the file again to tell: its format, and the bits the
// status line gives it (a bitmap's bits a pixel, a FITS file's BITPIX, negative for reals, or
// the bits a channel).
struct TLoadedFile
{
    const TFormat *Format = nullptr;
    int Bits = 0;
    // The picture came with full-depth samples beside it.
    bool Deep = false;
};

// A picture file read whole and found sound: the picture shown and, for a deeper file, its
// full-depth samples. Whoever takes decisions makes its values from them afterwards. The
// format is named only when the picture was read from a file by its name.
struct TPictureRead
{
    Bitmap24 Picture;
    std::unique_ptr<TDeepLayer> Layer;
    TLoadedFile File;
};
