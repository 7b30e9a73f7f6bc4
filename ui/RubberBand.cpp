#include "RubberBand.h"

#include <algorithm>

namespace {

// Dots of two pixels, fixed to the picture rather than to the line: each outline pixel is
// inverted once or not at all, whatever way the band was dragged.
bool OnDot(int X, int Y)
{
    return ((X + Y) & 2) == 0;
}

void InvertRun(Bitmap24 &Picture, const TRect &Run, std::vector<TRect> &Changed)
{
    const TRect Clipped{std::max(Run.X1, 0), std::max(Run.Y1, 0), std::min(Run.X2, Picture.Width() - 1),
                        std::min(Run.Y2, Picture.Height() - 1)};
    if (Clipped.IsEmpty())
        return;
    for (int Y = Clipped.Y1; Y <= Clipped.Y2; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        for (int X = Clipped.X1; X <= Clipped.X2; ++X)
            if (OnDot(X, Y))
                for (int Byte = 3 * X; Byte < 3 * X + 3; ++Byte)
                    Row[Byte] = std::uint8_t(~Row[Byte]);
    }
    Changed.push_back(Clipped);
}

} // namespace

std::vector<TRect> XorDottedOutline(Bitmap24 &Picture, const TRect &Corners)
{
    int Left = Corners.X1;
    int Right = Corners.X2;
    int Top = Corners.Y1;
    int Bottom = Corners.Y2;
    if (Right < Left)
        SwapInt(Left, Right);
    if (Bottom < Top)
        SwapInt(Top, Bottom);
    std::vector<TRect> Changed;
    if (Left == Right && Top == Bottom)
        return Changed;
    InvertRun(Picture, {Left, Top, Right, Top}, Changed);
    if (Bottom != Top)
        InvertRun(Picture, {Left, Bottom, Right, Bottom}, Changed);
    if (Bottom - Top >= 2) {
        InvertRun(Picture, {Left, Top + 1, Left, Bottom - 1}, Changed);
        if (Right != Left)
            InvertRun(Picture, {Right, Top + 1, Right, Bottom - 1}, Changed);
    }
    return Changed;
}
