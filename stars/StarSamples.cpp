#include "StarSamples.h"

#include "DeepLayer.h"
#include "Workers.h"

#include <algorithm>
#include <limits>
#include <type_traits>

TStarSamples::TStarSamples(const PictureHolder &Picture, const double *Saturation)
    : FWidth(Picture.Width()), FHeight(Picture.Height())
{
    const TDeepLayer *Deep = Picture.Deep();
    FDeep = Deep;
    if (!Deep) {
        FBytes = &Picture.Picture();
        // Picture bytes are blue, green, red: channel C is byte 2 - C.
        const Bitmap24 *Bytes = &Picture.Picture();
        FChannels = 3;
        const std::size_t Plane = std::size_t(FWidth) * std::size_t(FHeight);
        const int W = FWidth;
        FValue = [Bytes, Plane, W](std::size_t At) {
            const std::size_t C = At / Plane, Rest = At % Plane;
            return double(Bytes->Row(int(Rest / std::size_t(W)))[3 * (Rest % std::size_t(W)) + 2 - C]);
        };
    } else {
        FChannels = Deep->Channels;
        std::visit(
            [&](const auto &Samples) {
                using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                const auto *Data = Samples.data();
                if constexpr (TKeys<Stored>::Tabled) {
                    for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
                        FTable.push_back(double(Deep->Rule.Filled(Deep->Rule.Physical(TKeys<Stored>::StoredOf(Key)))));
                    FKeys = sizeof(Stored) == 1 ? TKeyWidth::Byte : TKeyWidth::Word;
                    FKeyed = Data;
                } else {
                    FValue = [Data, Deep](std::size_t At) {
                        return double(Deep->Rule.Filled(Deep->Rule.Physical(Data[At])));
                    };
                }
            },
            Deep->Samples);
    }
    if (Saturation)
        std::copy_n(Saturation, FChannels, FSaturation);
    else
        FindSaturation();
}

void TStarSamples::MeanRow(int Y, double *Out, char *Saturated) const
{
    MeanSpan(Y, 0, FWidth - 1, Out, Saturated);
}

void TStarSamples::MeanSpan(int Y, int From, int To, double *Out, char *Saturated) const
{
    if (From > To)
        return;
    // A sum from nothing, a channel at a time; a lone channel's sum is written at once.
    const auto Add = [&](int C, int X, double Value) {
        Out[X] = C == 0 ? 0.0 + Value : Out[X] + Value;
        if (Saturated && Value >= FSaturation[C])
            Saturated[X] = 1;
    };
    if (Saturated)
        std::fill(Saturated + From, Saturated + To + 1, char(0));
    if (FBytes) {
        const std::uint8_t *Row = FBytes->Row(Y);
        for (int X = From; X <= To; ++X)
            for (int C = 0; C < 3; ++C)
                Add(C, X, double(Row[3 * X + 2 - C]));
    } else {
        std::visit(
            [&](const auto &Samples) {
                using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                for (int C = 0; C < FChannels; ++C) {
                    const Stored *Row = Samples.data() + Index(C, 0, Y);
                    for (int X = From; X <= To; ++X) {
                        if constexpr (TKeys<Stored>::Tabled)
                            Add(C, X, FTable[TKeys<Stored>::Of(Row[X])]);
                        else
                            Add(C, X, double(FDeep->Rule.Filled(FDeep->Rule.Physical(Row[X]))));
                    }
                }
            },
            FDeep->Samples);
    }
    if (FChannels > 1)
        for (int X = From; X <= To; ++X)
            Out[X] /= FChannels;
}

// The largest value met and how many times.
struct TStarSamples::TLargest
{
    double Value = -std::numeric_limits<double>::infinity();
    long long Count = 0;

    void Take(double V)
    {
        if (V > Value) {
            Value = V;
            Count = 1;
        } else if (V == Value) {
            ++Count;
        }
    }
    void Take(const TLargest &Other)
    {
        if (Other.Value > Value)
            *this = Other;
        else if (Other.Value == Value)
            Count += Other.Count;
    }
};

// A channel's largest value stands for saturation when at least four samples reach it; a frame
// whose brightest star is unsaturated has none.
void TStarSamples::FindSaturation()
{
    for (int C = 0; C < FChannels; ++C) {
        const TLargest Largest = LargestOfPlane(C);
        FSaturation[C] = Largest.Count >= 4 ? Largest.Value : std::numeric_limits<double>::infinity();
    }
}

// By the stored numbers where they allow it, else value by value: the workers share bands of
// rows, each its own count, put together in the bands' order.
TStarSamples::TLargest TStarSamples::LargestOfPlane(int C) const
{
    constexpr int Rows = 64;
    TLargest ByStored;
    const bool Stored = FDeep && std::visit(
        [&](const auto &Samples) {
            using TStored = typename std::decay_t<decltype(Samples)>::value_type;
            if constexpr (TKeys<TStored>::Tabled)
                return LargestByStored(Samples.data() + Index(C, 0, 0), Rows, ByStored);
            else
                return false;
        },
        FDeep->Samples);
    if (Stored)
        return ByStored;
    const int Bands = (FHeight + Rows - 1) / Rows;
    std::vector<TLargest> Found(static_cast<std::size_t>(Bands));
    OnEveryCore([&](unsigned First, unsigned Workers) {
        for (int Band = int(First); Band < Bands; Band += int(Workers))
            for (int Y = Band * Rows; Y < std::min(FHeight, (Band + 1) * Rows); ++Y)
                LargestOfRow(C, Y, Found[std::size_t(Band)]);
    });
    TLargest Largest;
    for (const TLargest &Band : Found)
        Largest.Take(Band);
    return Largest;
}

// Where the values rise with the stored numbers over the range a plane holds (no scale below
// zero, no number marked missing inside it), its largest value is its largest number's, and
// the samples that reach it are those from the first number of that value on: plain passes
// over the numbers, several at once, and no table between. False, with nothing done, where the
// values do not rise so. The workers share bands of Rows rows, put together in their order;
// each band's samples at its largest number are counted while the band is still in the cache.
template <typename Stored>
bool TStarSamples::LargestByStored(const Stored *Plane, int Rows, TLargest &Largest) const
{
    const int Bands = (FHeight + Rows - 1) / Rows;
    const std::size_t Size = std::size_t(FHeight) * std::size_t(FWidth), BandSize = std::size_t(Rows) * std::size_t(FWidth);
    const auto BandOf = [&](int Band) {
        const std::size_t From = std::size_t(Band) * BandSize;
        return std::pair{Plane + From, Plane + std::min(Size, From + BandSize)};
    };
    // Samples from Reaching up, in each band.
    const auto CountFrom = [](const Stored *From, const Stored *To, Stored Reaching) {
        long long Count = 0;
        for (const Stored *Value = From; Value != To; ++Value)
            Count += *Value >= Reaching;
        return Count;
    };
    struct TBandRange
    {
        Stored Low, High;
        long long AtHigh;
    };
    std::vector<TBandRange> Ranges(static_cast<std::size_t>(Bands));
    OnEveryCore([&](unsigned First, unsigned Workers) {
        for (int Band = int(First); Band < Bands; Band += int(Workers)) {
            const auto [From, To] = BandOf(Band);
            Stored Low = std::numeric_limits<Stored>::max(), High = std::numeric_limits<Stored>::lowest();
            for (const Stored *Value = From; Value != To; ++Value) {
                Low = std::min(Low, *Value);
                High = std::max(High, *Value);
            }
            Ranges[std::size_t(Band)] = {Low, High, CountFrom(From, To, High)};
        }
    });
    Stored Low = std::numeric_limits<Stored>::max(), High = std::numeric_limits<Stored>::lowest();
    for (const TBandRange &Range : Ranges) {
        Low = std::min(Low, Range.Low);
        High = std::max(High, Range.High);
    }
    const auto ValueOf = [&](int Number) { return FTable[TKeys<Stored>::Of(Stored(Number))]; };
    for (int Number = Low; Number < High; ++Number)
        if (!(ValueOf(Number) <= ValueOf(Number + 1)))
            return false;
    int Reaching = High;
    while (Reaching > Low && ValueOf(Reaching - 1) == ValueOf(High))
        --Reaching;
    Largest.Value = ValueOf(High);
    Largest.Count = 0;
    if (Reaching == High) {
        for (const TBandRange &Range : Ranges)
            Largest.Count += Range.High == High ? Range.AtHigh : 0;
        return true;
    }
    // Several numbers of the largest value: counted again, from the first of them.
    std::vector<long long> Counts(static_cast<std::size_t>(Bands));
    OnEveryCore([&](unsigned First, unsigned Workers) {
        for (int Band = int(First); Band < Bands; Band += int(Workers)) {
            const auto [From, To] = BandOf(Band);
            Counts[std::size_t(Band)] = CountFrom(From, To, Stored(Reaching));
        }
    });
    for (const long long Count : Counts)
        Largest.Count += Count;
    return true;
}

void TStarSamples::LargestOfRow(int C, int Y, TLargest &Largest) const
{
    // Summed here, handed back once: the bands' slots share cache lines between workers.
    TLargest Here = Largest;
    if (FBytes) {
        const std::uint8_t *Row = FBytes->Row(Y);
        for (int X = 0; X < FWidth; ++X)
            Here.Take(double(Row[3 * X + 2 - C]));
    } else {
        std::visit(
            [&](const auto &Samples) {
                using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                const Stored *Row = Samples.data() + Index(C, 0, Y);
                for (int X = 0; X < FWidth; ++X) {
                    if constexpr (TKeys<Stored>::Tabled)
                        Here.Take(FTable[TKeys<Stored>::Of(Row[X])]);
                    else
                        Here.Take(double(FDeep->Rule.Filled(FDeep->Rule.Physical(Row[X]))));
                }
            },
            FDeep->Samples);
    }
    Largest = Here;
}

bool TPixelWriter::TakesWhole(const TFitsRule &Rule)
{
    return Rule.Scale == 1 && !Rule.Blank && std::fabs(Rule.Zero) <= Extended(1LL << 40)
           && Rule.Zero == 2 * std::floor(Rule.Zero / 2);
}

template <typename Stored>
void TPixelWriter::SetWholeIn(TDeepLayer &Deep, std::size_t At, double Physical)
{
    // Below 2^51 in size, a sum with 3 x 2^51 rounds to a whole number, halves to even, and
    // taking it off again is exact; anything larger, or no number, goes the general way.
    constexpr double Limit = 2251799813685248.0; // 2^51
    Stored &Sample = (*std::get_if<TSampleVector<Stored>>(&Deep.Samples))[At];
    if (!(std::fabs(Physical) < Limit)) {
        Sample = Deep.StoredOf<Stored>(Extended(Physical));
        return;
    }
    Sample = TDeepLayer::WholeWithin<Stored>(((Physical + 3 * Limit) - 3 * Limit) - double(Deep.Rule.Zero));
}

TPixelWriter::TPixelWriter(PictureHolder &Picture, double DisplayMax)
    : FPicture(Picture), FDeep(Picture.EditDeep()), FShowing(Picture.HasPicture()), FDisplayMax(DisplayMax)
{
    if (!FDeep)
        return;
    std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            if constexpr (TKeys<Stored>::Tabled)
                FSet = TakesWhole(FDeep->Rule) ? &SetWholeIn<Stored> : &SetIn<Stored>;
            else
                FSet = &SetIn<Stored>;
            if (!FShowing)
                return;
            if constexpr (TKeys<Stored>::Tabled) {
                for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
                    FShown.push_back(ShownOf(FDeep->Rule.Filled(FDeep->Rule.Physical(TKeys<Stored>::StoredOf(Key)))));
                if constexpr (sizeof(Stored) == 1)
                    FBytes = reinterpret_cast<const std::uint8_t *>(Samples.data());
                else
                    FWords = reinterpret_cast<const std::uint16_t *>(Samples.data());
            }
        },
        FDeep->Samples);
}

std::uint8_t TPixelWriter::ShownOf(Extended Physical) const
{
    const Extended Shown = FDisplayMax > 0 ? FDeep->Rule.Normalised(Physical) * 255 / Extended(FDisplayMax) : 0;
    return std::uint8_t(std::clamp<std::int64_t>(RoundHalfEven(Shown), 0, 255));
}

void TPixelWriter::SetShown(int X, int Y, const double *Values)
{
    if (!FDeep) {
        std::uint8_t *Bytes = FPicture.Edit().Row(Y) + 3 * X;
        for (int C = 0; C < 3; ++C)
            Bytes[2 - C] = std::uint8_t(std::clamp<std::int64_t>(RoundHalfEven(Extended(Values[C])), 0, 255));
        return;
    }
    std::uint8_t *Bytes = FPicture.Edit().Row(Y) + 3 * X;
    for (int C = 0; C < FDeep->Channels; ++C) {
        const std::size_t At = FDeep->IndexOf(C, X, Y);
        FSet(*FDeep, At, Values[C]);
        const std::uint8_t Byte = FBytes ? FShown[FBytes[At]] : FWords ? FShown[FWords[At]] : ShownOf(FDeep->PhysicalAt(At));
        if (FDeep->Channels == 1)
            Bytes[0] = Bytes[1] = Bytes[2] = Byte;
        else
            Bytes[2 - C] = Byte;
    }
}
