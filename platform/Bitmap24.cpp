#include "Bitmap24.h"

#include <stdexcept>

Bitmap24::Bitmap24(int Width, int Height)
{
    if (Width < 0 || Height < 0)
        throw std::invalid_argument("Bitmap24: negative size");
    FWidth = Width;
    FHeight = Height;
    FBytesPerLine = BytesPerLineFor(Width);
    FBytes.assign(FBytesPerLine * std::size_t(Height), 0);
}
