#include "clsTrame.h"

#include "Loading.h"

namespace {

// Grey level of a colour: its byte sum over 3, unrounded; only 766 sums can occur, so a pixel
// is held as its sum.
std::vector<Extended> GreyOfSum()
{
    std::vector<Extended> Grey(766);
    for (int Sum = 0; Sum < 766; ++Sum)
        Grey[std::size_t(Sum)] = Extended(Sum) / 3;
    return Grey;
}

} // namespace

// Byte sums rather than grey levels: they order the same, without an Extended a pixel.
void OTrame::TakePictureValues(const Bitmap24 &Picture)
{
    const int Width = Picture.Width();
    const int Height = Picture.Height();
    CheckFrameSize(Width, Height);
    LetGoOfValues();
    TLargestByWorker<std::uint16_t> LargestSum;
    TTabledValues<std::uint16_t> Values;
    Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, [&](std::uint16_t &Cell, int X, int Y, unsigned Worker) {
        const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
        Cell = std::uint16_t(Pixel[0] + Pixel[1] + Pixel[2]);
        LargestSum.Meet(Worker, Cell);
    });
    Values.Table = GreyOfSum();
    MaxValue = Values.Table[LargestSum.Largest()];
    LastX = Width - 1;
    LastY = Height - 1;
    Data = TFrameData(Width, Height, std::move(Values));
}
