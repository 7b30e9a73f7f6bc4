/*
 * Smooths the selected pixels of a rectangle, choosing them by the frame's values and changing
 * only the picture's bytes. SlowReduceStars sorts the values to find a threshold, works from the
 * rectangle's rim to its middle, averages the treated pixels once more and blends the result with
 * the starting picture. One entry list serves the sort first and is then overwritten with the
 * treated pixels. SlowAutoReduce repeats this for the rectangles that SlowScanBoxes puts around
 * high samples.
 */
#include "SlowReduce.h"

#include <algorithm>
#include <cstdint>

namespace {

struct TPixelEntry
{
    Extended X = 0;
    Extended Y = 0;
    Extended Value = 0;
    int Red = 0;
    int Green = 0;
    int Blue = 0;
};

// Exchanges values a gap apart until a whole pass changes nothing, then halves the gap: N = 10
// gives gaps 5, 2 and 1. The last gap compares neighbours, so the order is complete. Only Value
// moves, as X and Y are filled in after the sort.
void GapSort(std::vector<TPixelEntry> &Entries, std::int64_t N)
{
    for (std::int64_t Gap = N / 2; Gap >= 1; Gap /= 2) {
        bool Exchanged = true;
        while (Exchanged) {
            Exchanged = false;
            for (std::int64_t I = 0; I <= N - 1 - Gap; ++I)
                if (Entries[I + Gap].Value < Entries[I].Value) {
                    std::swap(Entries[I + Gap].Value, Entries[I].Value);
                    Exchanged = true;
                }
        }
    }
}

int ByteRound(Extended Value)
{
    return int(RoundHalfEven(Value));
}

} // namespace

void SlowReduceStars(const OTrame &Frame, PictureHolder &Image, int X1, int Y1, int X2, int Y2, Extended Fraction,
                     TSlowSettings Settings)
{
    const Bitmap24 Before = Image.Picture();
    Bitmap24 Copy = Before;
    const auto Value = [&](int X, int Y) { return Settings.Bright ? -Frame.Data[X][Y] : Frame.Data[X][Y]; };
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, Frame.LastX);
    Y2 = std::min(Y2, Frame.LastY);
    const std::int64_t W = X2 - X1 + 1;
    const std::int64_t H = Y2 - Y1 + 1;
    const std::int64_t N = W * H;
    // The middle column and row are visited from both sides, so up to (H - 1) * (W + 1) visits may
    // be recorded. For W = 3 and H = 9 that is 32, more than the 27 pixels.
    std::vector<TPixelEntry> Entries(std::size_t(std::max(N, (H - 1) * (W + 1))));
    std::int64_t I = 0;
    for (int X = X1; X <= X2; ++X)
        for (int Y = Y1; Y <= Y2; ++Y)
            Entries[I++].Value = Value(X, Y);
    GapSort(Entries, N);
    // Fraction, from 0 to 1, picks a rank in the ascending order: 9 values at 0.25 give index 2,
    // the third lowest.
    const Extended Threshold = Extended(RoundHalfEven(Entries[RoundHalfEven((N - 1) * Fraction)].Value));

    std::int64_t TreatedCount = 0;
    const int MidX = int(RoundHalfEven(Extended(X1 + X2) / 2));
    const int MidY = int(RoundHalfEven(Extended(Y1 + Y2) / 2));
    const auto Visit = [&](int X, int Y, int Outer, int Vertical, int Inner) {
        const bool Outside = Outer < 0 || Outer > Frame.LastX || Inner < 0 || Inner > Frame.LastX || Vertical < 0 ||
                             Vertical > Frame.LastY;
        if (Outside)
            return;
        const Extended D = Value(X, Y);
        if (D > Threshold)
            return;
        const Extended E = Value(Inner, Y);
        for (int Byte = 0; Byte < 3; ++Byte) {
            const int O = Copy.Row(Y)[3 * Outer + Byte];
            const int V = Copy.Row(Vertical)[3 * X + Byte];
            const int In = Copy.Row(Y)[3 * Inner + Byte];
            // Copy already holds the results nearer the rim, so the visiting order carries the
            // surroundings inward. The inner neighbour counts only when its value is higher: bytes
            // 10, 20 and 60 give 30 with it, 15 without.
            const int Mean = D >= E ? ByteRound(Extended(O + V) / 2) : ByteRound(Extended(O + V + In) / 3);
            Copy.Row(Y)[3 * X + Byte] = std::uint8_t(Mean);
        }
        Entries[TreatedCount].X = X;
        Entries[TreatedCount].Y = Y;
        ++TreatedCount;
    };
    const auto Row = [&](int Y, int Vertical) {
        for (int X = X1; X <= MidX; ++X)
            Visit(X, Y, X - 1, Vertical, X + 1);
        for (int X = X2; X >= MidX; --X)
            Visit(X, Y, X + 1, Vertical, X - 1);
    };
    for (int Y = Y1 + 1; Y <= MidY; ++Y)
        Row(Y, Y - 1);
    for (int Y = Y2 - 1; Y >= MidY; --Y)
        Row(Y, Y + 1);

    // All means are taken before any is written back. Otherwise a smoothed pixel would feed its
    // neighbours, and one listed twice would be smoothed twice.
    for (std::int64_t T = 0; T < TreatedCount; ++T) {
        TPixelEntry &Entry = Entries[T];
        const int X = ByteRound(Entry.X);
        const int Y = ByteRound(Entry.Y);
        if (X < 1 || X > Frame.LastX - 2 || Y < 1 || Y > Frame.LastY - 2) {
            Entry.X = -1;
            continue;
        }
        int Sums[3] = {0, 0, 0};
        for (int NY = Y - 1; NY <= Y + 1; ++NY)
            for (int NX = X - 1; NX <= X + 1; ++NX) {
                // Three for the centre and one for each of eight neighbours make the divisor 11.
                const int Weight = NX == X && NY == Y ? 3 : 1;
                for (int Byte = 0; Byte < 3; ++Byte)
                    Sums[Byte] += Weight * Copy.Row(NY)[3 * NX + Byte];
            }
        Entry.Blue = ByteRound(Extended(Sums[0]) / 11);
        Entry.Green = ByteRound(Extended(Sums[1]) / 11);
        Entry.Red = ByteRound(Extended(Sums[2]) / 11);
    }
    for (std::int64_t T = 0; T < TreatedCount; ++T) {
        const TPixelEntry &Entry = Entries[T];
        if (ByteRound(Entry.X) == -1)
            continue;
        std::uint8_t *Pixel = Copy.Row(ByteRound(Entry.Y)) + 3 * ByteRound(Entry.X);
        Pixel[0] = std::uint8_t(Entry.Blue);
        Pixel[1] = std::uint8_t(Entry.Green);
        Pixel[2] = std::uint8_t(Entry.Red);
    }
    for (int Y = Y1; Y <= Y2; ++Y)
        for (int Byte = 3 * X1; Byte < 3 * (X2 + 1); ++Byte) {
            // With Strength 40, a byte that went from 200 to 100 ends at 160.
            const Extended Blend = (Extended(100 - Settings.Strength) * Before.Row(Y)[Byte] +
                                    Extended(Settings.Strength) * Copy.Row(Y)[Byte]) / 100;
            Copy.Row(Y)[Byte] = std::uint8_t(ByteRound(Blend));
        }
    Image.Assign(Copy);
}

std::vector<TRect> SlowScanBoxes(OTrame &Frame, int Radius, int StdDevFactor)
{
    int X1 = 0;
    int Y1 = 0;
    int X2 = Frame.LastX;
    int Y2 = Frame.LastY;
    Frame.ComputeStatistics(X1, Y1, X2, Y2);
    const Extended Level = Frame.Mean + StdDevFactor * Frame.StdDev;
    std::vector<TRect> Boxes;
    int Y = 0;
    // Radius must be at least 1, or the scan never advances. The two directions stop differently:
    // with both last indices 10 and Radius 3, X takes 0, 3, 6 and Y takes 0, 3, 6, 9.
    while (true) {
        int X = 0;
        while (true) {
            if (Frame.Data[X][Y] > Level)
                Boxes.push_back({std::max(X - Radius - 1, 0), std::max(Y - Radius - 1, 0),
                                 std::min(X + Radius + 1, Frame.LastX), std::min(Y + Radius + 1, Frame.LastY)});
            if (!(X + Radius < Frame.LastX - 1))
                break;
            X += Radius;
        }
        if (!(Y + Radius < Frame.LastY))
            break;
        Y += Radius;
    }
    return Boxes;
}

void SlowAutoReduce(OTrame &Frame, PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                    TSlowSettings Settings)
{
    // The boxes are all found before the first treatment, and the frame keeps its values, so
    // earlier boxes change only the picture that later ones start from.
    for (const TRect &Box : SlowScanBoxes(Frame, Radius, StdDevFactor))
        SlowReduceStars(Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction, Settings);
}
