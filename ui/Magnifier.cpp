/*
 * Each output pixel is mapped back to one picture pixel, and the two cross lines are drawn over
 * the finished image.
 */
#include "Magnifier.h"

#include <cstdint>

namespace {

constexpr int Span = 30;
constexpr int Half = 15;

} // namespace

QImage Magnify(const Bitmap24 &Picture, int X, int Y, QSize Size)
{
    const int W = Size.width();
    const int H = Size.height();
    QImage Out(Size, QImage::Format_RGB32);
    for (int Dy = 0; Dy < H; ++Dy) {
        // Multiplying before dividing spreads the rows evenly: at a height of 120, rows 60 to 63
        // all give Y.
        const int Sy = Y - Half + Dy * Span / H;
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Dy));
        const bool RowInside = Sy >= 0 && Sy < Picture.Height();
        for (int Dx = 0; Dx < W; ++Dx) {
            const int Sx = X - Half + Dx * Span / W;
            if (!RowInside || Sx < 0 || Sx >= Picture.Width()) {
                Target[Dx] = qRgb(0, 0, 0);
                continue;
            }
            const std::uint8_t *Pixel = Picture.Row(Sy) + 3 * Sx;
            // The picture stores blue first.
            Target[Dx] = qRgb(Pixel[2], Pixel[1], Pixel[0]);
        }
    }
    for (int Dx = 0; Dx < W; ++Dx)
        Out.setPixel(Dx, H / 2 + 1, qRgb(0, 0, 255));
    // Drawn second, red wins where the lines cross.
    for (int Dy = 0; Dy < H; ++Dy)
        Out.setPixel(W / 2 + 2, Dy, qRgb(255, 0, 0));
    return Out;
}
