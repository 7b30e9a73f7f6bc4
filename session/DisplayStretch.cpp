/*
 * Counts a picture's values, derives a stretch from the counts and turns samples into screen bytes
 * through it. CountValues builds the histogram, StretchOf reads the median, MAD, black point and
 * balance from it, and TStretchTable evaluates the stretch once per possible sample, so that
 * painting a row is only a lookup. A table keeps results and not the stretch, so a new stretch
 * needs a new table. Pictures with full-depth samples are measured on 0..65535, the others on
 * 0..255.
 */
#include "DisplayStretch.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace {

// Where the median lands on the screen, and how far below it the black point sits in MADs
// made comparable to a deviation.
constexpr Extended MedianOnScreen = Extended(0.25);
constexpr Extended ClipMads = Extended(2.8);
constexpr Extended MadToDeviation = Extended(1.4826);

// The visitors' parameter is a const reference, which has no value_type of its own; decay_t strips
// it down to the vector.
template <typename Samples>
using StoredOf = typename std::decay_t<Samples>::value_type;

std::size_t SampleCount(const TDeepLayer &Deep)
{
    // Each factor is widened before the product, which could overflow if it were computed in int.
    return std::size_t(Deep.Width) * std::size_t(Deep.Height) * std::size_t(Deep.Channels);
}

// Counted in 32 bits, a quarter of the counters' memory, which holds the largest picture's
// samples.
template <typename Key>
std::vector<qint64> CountKeys(std::size_t Keys, std::size_t Count, Key KeyAt)
{
    // KeyAt must return less than Keys, since the index is not checked.
    std::vector<std::uint32_t> Counted(Keys, 0);
    for (std::size_t I = 0; I < Count; ++I)
        ++Counted[KeyAt(I)];
    // Widened on the way out, so that callers can add rows and totals in 64 bits.
    return std::vector<qint64>(Counted.begin(), Counted.end());
}

// The value of the Rank-th sample (from 0) in the order of values.
int ValueOfRank(const std::vector<qint64> &Counts, qint64 Rank)
{
    qint64 Seen = 0;
    for (std::size_t Value = 0; Value < Counts.size(); ++Value) {
        // The comparison is strict because ranks start at 0. With counts {2, 0, 3}, rank 1 gives
        // value 0 (2 > 1), while rank 2 passes values 0 and 1 and gives value 2 (5 > 2).
        Seen += Counts[Value];
        if (Seen > Rank)
            return int(Value);
    }
    // Reached when Rank is not below the number of samples: the answer is then the last value.
    return int(Counts.size()) - 1;
}

// The lower median of the counted samples.
int MedianOf(const std::vector<qint64> &Counts, qint64 Total)
{
    // Four samples give rank 1, the second of them; five give rank 2, the middle one.
    return ValueOfRank(Counts, (Total - 1) / 2);
}

} // namespace

qint64 TValueCounts::Total() const
{
    qint64 Sum = 0;
    for (const qint64 Count : Counts)
        Sum += Count;
    return Sum;
}

// Samples of one or two bytes are counted by key, then each key's value worked out once;
// the others one by one. Values on the frame's scale, rounded to whole steps.
TValueCounts CountValues(const PictureHolder &Picture)
{
    TValueCounts Result;
    const TDeepLayer *Deep = Picture.Deep();
    if (!Deep) {
        const Bitmap24 &Bits = Picture.Picture();
        Result.Top = 255;
        Result.Counts.assign(256, 0);
        for (int Y = 0; Y < Bits.Height(); ++Y) {
            const std::uint8_t *Row = Bits.Row(Y);
            const std::vector<qint64> InRow =
                CountKeys(256, std::size_t(3) * std::size_t(Bits.Width()), [Row](std::size_t I) { return Row[I]; });
            for (std::size_t Value = 0; Value < 256; ++Value)
                Result.Counts[Value] += InRow[Value];
        }
        return Result;
    }
    Result.Top = 65535;
    Result.Counts.assign(65536, 0);
    std::visit(
        [&](const auto &Samples) {
            using Stored = StoredOf<decltype(Samples)>;
            // The smaller of the two sizes, so that the count never reads past the samples if the
            // dimensions promise more.
            const std::size_t Count = std::min(SampleCount(*Deep), Samples.size());
            if constexpr (TKeys<Stored>::Tabled) {
                const std::vector<qint64> ByKey = CountKeys(
                    TKeys<Stored>::Count, Count, [&Samples](std::size_t I) { return TKeys<Stored>::Of(Samples[I]); });
                // Added and not assigned, because several keys may land on the same value of the
                // 16-bit scale. Keys that do not occur are skipped without being converted.
                for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
                    if (ByKey[Key] != 0)
                        Result.Counts[Deep->SixteenOf(TKeys<Stored>::StoredOf(Key))] += ByKey[Key];
            } else {
                for (std::size_t I = 0; I < Count; ++I)
                    ++Result.Counts[Deep->SixteenOf(Samples[I])];
            }
        },
        Deep->Samples);
    return Result;
}

Extended MidtonesTransfer(Extended Balance, Extended X)
{
    // Both ends are answered before the division, which would be 0/0 at X = 0 with a balance of 0
    // and at X = 1 with a balance of 1.
    if (X <= 0)
        return 0;
    if (X >= 1)
        return 1;
    // With a balance of 0.25, X = 0.25 gives -0.1875 / -0.375 = 0.5.
    return ((Balance - 1) * X) / ((2 * Balance - 1) * X - Balance);
}

std::uint8_t TDisplayStretch::Shown(Extended Value) const
{
    const Extended Range = Extended(Top) - BlackPoint;
    // A black point at Top leaves no range to divide by: Top itself is then white and everything
    // below it black.
    const Extended X = Range > 0 ? (Value - BlackPoint) / Range : Extended(Value >= Top ? 1 : 0);
    // The clamp sends values under the black point to 0 and keeps the rounded result within a
    // byte.
    return std::uint8_t(std::lround(255 * MidtonesTransfer(Balance, std::clamp(X, Extended(0), Extended(1)))));
}

// The MAD from the same counts: the samples' distances to the median, counted by distance.
TDisplayStretch StretchOf(const TValueCounts &Counts, Extended ByteTop)
{
    TDisplayStretch Stretch;
    Stretch.Top = Counts.Top;
    Stretch.ByteTop = ByteTop;
    const qint64 Total = Counts.Total();
    // Without samples the defaults stay: a black point of 0 and a balance of 0.5, with which
    // MidtonesTransfer returns X unchanged.
    if (Total == 0)
        return Stretch;
    const int Median = MedianOf(Counts.Counts, Total);
    // No distance exceeds Top, so the histogram's own size is enough. Counts must hold Top + 1
    // entries, as CountValues makes them.
    std::vector<qint64> Distances(Counts.Counts.size(), 0);
    for (int Value = 0; Value <= Counts.Top; ++Value)
        Distances[std::size_t(std::abs(Value - Median))] += Counts.Counts[std::size_t(Value)];
    Stretch.Median = Median;
    Stretch.Mad = MedianOf(Distances, Total);
    // A median of 1000 with a MAD of 20 puts the black point at 1000 - 2.8 * 1.4826 * 20, about
    // 917. A wide spread around a low median would go below 0 and is held there.
    Stretch.BlackPoint = std::max(Extended(0), Stretch.Median - ClipMads * MadToDeviation * Stretch.Mad);
    const Extended Range = Extended(Counts.Top) - Stretch.BlackPoint;
    // The median's place between the black point and Top. M = 0.1 gives a balance of 0.075 / 0.3 =
    // 0.25; the divisor is at least 0.25, so M = 0 is no special case.
    const Extended M = Range > 0 ? (Stretch.Median - Stretch.BlackPoint) / Range : Extended(0);
    // The balance B with MidtonesTransfer(B, M) = MedianOnScreen.
    Stretch.Balance = M * (1 - MedianOnScreen) / (M * (1 - 2 * MedianOnScreen) + MedianOnScreen);
    return Stretch;
}

TStretchTable::TStretchTable(const TDisplayStretch &Stretch, const PictureHolder &Picture)
{
    // Filled even when the picture has samples, because Row falls back on the bytes. With a
    // ByteTop of 4000, byte 51 is stretched as the value 800.
    for (unsigned Byte = 0; Byte < 256; ++Byte)
        FByByte[Byte] = Stretch.Shown(Extended(Byte) * Stretch.ByteTop / 255);
    const TDeepLayer *Deep = Picture.Deep();
    if (!Deep)
        return;
    FKind = Deep->Samples.index();
    // The samples' values run 0..65535, whatever scale the stretch was measured on.
    const auto ShownOfSixteen = [&](quint16 Value) { return Stretch.Shown(Extended(Value) * Stretch.Top / 65535); };
    std::visit(
        [&](const auto &Samples) {
            using Stored = StoredOf<decltype(Samples)>;
            if constexpr (TKeys<Stored>::Tabled) {
                // This layer's SixteenOf is worked into a keyed table, whereas for the other kinds
                // Row applies it to each sample as it paints.
                FByKey.resize(TKeys<Stored>::Count);
                for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
                    FByKey[Key] = ShownOfSixteen(Deep->SixteenOf(TKeys<Stored>::StoredOf(Key)));
            } else {
                FByKey.resize(65536);
                for (unsigned Value = 0; Value < 65536; ++Value)
                    FByKey[Value] = ShownOfSixteen(quint16(Value));
            }
        },
        Deep->Samples);
}

void TStretchTable::Row(const Bitmap24 &Picture, int Y, int Left, int Count, std::uint8_t *Out) const
{
    // Nothing is clipped here: Left to Left + Count - 1 must lie in the row, and Out must hold 3 *
    // Count bytes.
    const std::uint8_t *Source = Picture.Row(Y) + 3 * std::size_t(Left);
    for (std::size_t I = 0; I < 3 * std::size_t(Count); ++I)
        Out[I] = FByByte[Source[I]];
}

void TStretchTable::Row(const PictureHolder &Picture, int Y, int Left, int Count, std::uint8_t *Out) const
{
    const TDeepLayer *Deep = Picture.Deep();
    // The table may have been built for a picture without samples or with another kind of them;
    // its keys would then mean nothing for these samples.
    if (!Deep || FByKey.empty() || Deep->Samples.index() != FKind) {
        Row(Picture.Picture(), Y, Left, Count, Out);
        return;
    }
    std::visit(
        [&](const auto &Samples) {
            using Stored = StoredOf<decltype(Samples)>;
            const auto Shown = [&](Stored Value) {
                if constexpr (TKeys<Stored>::Tabled)
                    return FByKey[TKeys<Stored>::Of(Value)];
                else
                    return FByKey[Deep->SixteenOf(Value)];
            };
            if (Deep->Channels == 1) {
                // The index is worked out once a row, which relies on a channel's samples lying
                // side by side along it.
                const Stored *Source = Samples.data() + Deep->IndexOf(0, Left, Y);
                for (int X = 0; X < Count; ++X)
                    std::fill_n(Out + 3 * X, 3, Shown(Source[X]));
                return;
            }
            // Bytes blue, green, red; planes red, green, blue.
            for (int Channel = 0; Channel < 3; ++Channel) {
                const Stored *Source = Samples.data() + Deep->IndexOf(2 - Channel, Left, Y);
                for (int X = 0; X < Count; ++X)
                    Out[3 * X + Channel] = Shown(Source[X]);
            }
        },
        Deep->Samples);
}

Bitmap24 StretchedPicture(const TDisplayStretch &Stretch, const PictureHolder &Picture)
{
    const TStretchTable Table(Stretch, Picture);
    Bitmap24 Shown(Picture.Width(), Picture.Height());
    for (int Y = 0; Y < Shown.Height(); ++Y)
        Table.Row(Picture, Y, 0, Shown.Width(), Shown.Row(Y));
    return Shown;
}
