/*
 * Allocates 24-bit pictures, tells whether one is grey and refuses frame sizes past the pixel
 * limit, which the constructor itself does not check.
 */
#include "Bitmap24.h"

#include "Errors.h"

#include <cstdint>
#include <stdexcept>

Bitmap24::Bitmap24(int Width, int Height)
{
    if (Width < 0 || Height < 0)
        throw std::invalid_argument("Bitmap24: negative size");
    FWidth = Width;
    FHeight = Height;
    // Width 5 takes 15 bytes, rounded up to 16; width 4 takes 12 and needs no padding.
    FBytesPerLine = (std::size_t(Width) * 3 + 3) & ~std::size_t(3);
    FBytes.resize(FBytesPerLine * std::size_t(Height));
}

bool IsGrey(const Bitmap24 &Picture)
{
    // An empty picture counts as grey.
    for (int Y = 0; Y < Picture.Height(); ++Y) {
        const std::uint8_t *Row = Picture.Row(Y);
        for (int X = 0; X < Picture.Width(); ++X)
            if (Row[3 * X] != Row[3 * X + 1] || Row[3 * X] != Row[3 * X + 2])
                return false;
    }
    return true;
}

void CheckFrameSize(int Columns, int Rows)
{
    if (Columns <= 0 || Rows <= 0 || std::int64_t(Columns) * Rows > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Columns).arg(Rows));
}
