#pragma once

#include "LargeBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest picture a file may claim; beyond it a file is refused before anything is
// allocated for it (a header is easy to forge, memory is not).
constexpr std::int64_t MaxPicturePixels = std::int64_t(1) << 28;

// A picture of 24 bits a pixel: bytes blue, green, red; rows reached by their index from the
// top, each padded to a multiple of 4 bytes as in a BMP file.
class Bitmap24
{
public:
    Bitmap24() = default;
    Bitmap24(int Width, int Height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool IsEmpty() const { return FWidth == 0 || FHeight == 0; }
    std::size_t BytesPerLine() const { return FBytesPerLine; }

    // Rows may be padded: take each row from Row(y), never from row 0 plus an offset.
    std::uint8_t *Row(int Y) { return FBytes.data() + std::size_t(Y) * FBytesPerLine; }
    const std::uint8_t *Row(int Y) const { return FBytes.data() + std::size_t(Y) * FBytesPerLine; }
    const std::uint8_t *Bits() const { return FBytes.data(); }

    bool operator==(const Bitmap24 &) const = default;

private:
    int FWidth = 0;
    int FHeight = 0;
    std::size_t FBytesPerLine = 0;
    std::vector<std::uint8_t, ZeroedAllocator<std::uint8_t>> FBytes;
};

// Every pixel's three bytes alike: a grey picture, written with one channel.
bool IsGrey(const Bitmap24 &Picture);

// The sizes a picture, and the frame of its values, may take: refused beyond the picture
// limit, before any allocation.
void CheckFrameSize(int Columns, int Rows);
