#include "FitsPicture.h"

#include "Extended.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

// The range of the values that are there, over every plane read; a missing one is left out.
// Whole stored values, scale 1 and a whole offset can only give whole values.
template <typename Stored>
void LearnRange(TFitsRule &Rule, const TSampleVector<Stored> &Samples)
{
    const bool AlwaysWhole = std::is_integral_v<Stored> && Rule.Scale == 1 && Rule.Zero == std::rintl(Rule.Zero);
    const auto Count = [&](Stored Value) {
        const Extended Physical = Rule.Physical(Value);
        Rule.Add(Physical, Physical >= 0 && Physical <= 65535 && (AlwaysWhole || Physical == std::rintl(Physical)));
    };
    if constexpr (TKeys<Stored>::Tabled) {
        // Each value that occurs counts once: the workers mark what they meet in slices of the
        // samples, each in a table of its own (made here: a worker allocates nothing), and the
        // tables are put together.
        constexpr std::size_t Slice = std::size_t(1) << 20;
        const std::size_t Slices = (Samples.size() + Slice - 1) / Slice;
        std::vector<std::vector<std::uint8_t>> SeenBy(MostWorkers, std::vector<std::uint8_t>(TKeys<Stored>::Count));
        OnEveryCore([&](unsigned First, unsigned Workers) {
            std::vector<std::uint8_t> &Seen = SeenBy[First];
            for (std::size_t Index = First; Index < Slices; Index += Workers) {
                const Stored *From = Samples.data() + Index * Slice;
                const Stored *To = Samples.data() + std::min(Samples.size(), (Index + 1) * Slice);
                for (const Stored *Value = From; Value != To; ++Value)
                    Seen[TKeys<Stored>::Of(*Value)] = 1;
            }
        });
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            if (std::any_of(SeenBy.begin(), SeenBy.end(), [&](const auto &Seen) { return Seen[Key] != 0; }))
                Count(TKeys<Stored>::StoredOf(Key));
    } else {
        for (const Stored Value : Samples)
            Count(Value);
    }
}

TPictureRead WithRange(TFitsImage &&Image)
{
    TDeepLayer &Layer = *Image.Layer;
    std::visit([&](const auto &Samples) { LearnRange(Layer.Rule, Samples); }, Layer.Samples);
    if (!Layer.Rule.HasValues())
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
    TPictureRead Read;
    Read.Layer = std::move(Image.Layer);
    Read.File.Bits = Image.Bitpix;
    Read.File.Deep = true;
    return Read;
}

// Row Y of the display, Display(Value) the byte of each sample. A grey picture puts the same
// byte in all three channels.
template <typename Stored, typename Displayed>
void DisplayRow(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, const Displayed &Display, int Y,
                std::uint8_t *Row)
{
    if (Layer.Channels == 1) {
        const Stored *Source = Samples.data() + Layer.IndexOf(0, 0, Y);
        for (int X = 0; X < Layer.Width; ++X)
            std::memset(Row + 3 * X, Display(Source[X]), 3);
        return;
    }
    // Bytes blue, green, red; planes red, green, blue.
    for (int Channel = 0; Channel < 3; ++Channel) {
        const Stored *Source = Samples.data() + Layer.IndexOf(2 - Channel, 0, Y);
        for (int X = 0; X < Layer.Width; ++X)
            Row[3 * X + Channel] = Display(Source[X]);
    }
}

// The values are taken from the samples in their own row order, the same operations as the
// frame's values go through.
template <typename Stored>
Bitmap24 DisplayPicture(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, Extended MaxValue)
{
    Bitmap24 Picture(Layer.Width, Layer.Height);
    if (MaxValue == 0)
        return Picture;
    const auto ByteOf = [&](Stored Value) {
        return std::uint8_t(RoundHalfEven(Layer.Rule.ValueOf(Value) * 255 / MaxValue));
    };
    // One byte a key, worked out once.
    std::vector<std::uint8_t> ByteOfKey;
    if constexpr (TKeys<Stored>::Tabled)
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            ByteOfKey.push_back(ByteOf(TKeys<Stored>::StoredOf(Key)));
    const auto Display = [&](Stored Value) {
        if constexpr (TKeys<Stored>::Tabled)
            return ByteOfKey[TKeys<Stored>::Of(Value)];
        else
            return ByteOf(Value);
    };
    // Each row is its own: the workers take bands of them in turn.
    constexpr int BandRows = 64;
    const int Bands = (Layer.Height + BandRows - 1) / BandRows;
    OnEveryCore([&](unsigned First, unsigned Workers) {
        for (int Band = int(First); Band < Bands; Band += int(Workers))
            for (int Y = Band * BandRows; Y < std::min(Layer.Height, (Band + 1) * BandRows); ++Y)
                DisplayRow(Layer, Samples, Display, Y, Picture.Row(Y));
    });
    return Picture;
}

} // namespace

TPictureRead FitsPicture(TFitsImage &&Image)
{
    TPictureRead Read = WithRange(std::move(Image));
    const TDeepLayer &Layer = *Read.Layer;
    Read.Picture = std::visit([&](const auto &Samples) { return DisplayPicture(Layer, Samples, Layer.Rule.Largest()); },
                              Layer.Samples);
    return Read;
}

TPictureRead FitsSamples(TFitsImage &&Image)
{
    return WithRange(std::move(Image));
}
