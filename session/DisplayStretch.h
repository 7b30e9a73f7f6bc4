#pragma once

#include "Extended.h"
#include "PictureHolder.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <vector>

// How many samples of a picture take each value, on the scale of the frame's values: 0..65535
// for a picture with full-depth samples, 0..255 for one of 8 bits a channel. A colour
// picture's three channels are counted together.
struct TValueCounts
{
    int Top = 255;
    std::vector<qint64> Counts;

    qint64 Total() const;
};

TValueCounts CountValues(const PictureHolder &Picture);

// The automatic stretch of the display, which only the screen sees: the median and MAD of the
// samples (values 0..Top), a black point 2.8 normalised MADs below the median, and the
// midtones balance that puts the median a quarter of the way up the screen's range.
struct TDisplayStretch
{
    int Top = 255;
    Extended Median = 0;
    Extended Mad = 0;
    Extended BlackPoint = 0;
    Extended Balance = Extended(0.5);
    // The value a display byte of 255 stood for when the picture was made, so that the
    // picture as opened, which has no samples of its own, is stretched the same way.
    Extended ByteTop = 255;

    // The screen byte of a value 0..Top.
    std::uint8_t Shown(Extended Value) const;
};

TDisplayStretch StretchOf(const TValueCounts &Counts, Extended ByteTop);

// The midtones transfer of balance M: 0, M and 1 go to 0, 1/2 and 1.
Extended MidtonesTransfer(Extended Balance, Extended X);

// A stretch made ready for one picture: a table from each of its samples (or each byte of a
// picture without samples) to its screen byte, so that a painter looks up one byte a sample
// and keeps no stretched copy of the picture.
class TStretchTable
{
public:
    TStretchTable(const TDisplayStretch &Stretch, const PictureHolder &Picture);

    // Pixels Left to Left + Count - 1 of row Y, stretched, 3 bytes each, blue first as in a
    // picture's row. From the samples when the picture has them, else from its bytes.
    void Row(const PictureHolder &Picture, int Y, int Left, int Count, std::uint8_t *Out) const;
    // The same from a picture's bytes alone (the picture as opened).
    void Row(const Bitmap24 &Picture, int Y, int Left, int Count, std::uint8_t *Out) const;

private:
    // By sample key for samples of one or two bytes, by value 0..65535 for the others.
    std::vector<std::uint8_t> FByKey;
    // Which kind of samples FByKey was made for: another kind is shown from its bytes.
    std::size_t FKind = 0;
    std::array<std::uint8_t, 256> FByByte{};
};

// The whole picture as the screen shows it through Stretch, from its samples when it has them.
Bitmap24 StretchedPicture(const TDisplayStretch &Stretch, const PictureHolder &Picture);
