#include "clsTrame.h"

#include "Formats.h"

#include "FileIO.h"
#include "FitsCodec.h"
#include "Loading.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

template <typename Stored>
using TGreyForm = std::conditional_t<TKeys<Stored>::Tabled, TTabledValues<std::uint16_t>, TComputedValues<Stored>>;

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
        // Each value that occurs counts once.
        std::vector<std::uint8_t> Seen(TKeys<Stored>::Count);
        for (const Stored Value : Samples)
            Seen[TKeys<Stored>::Of(Value)] = 1;
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            if (Seen[Key])
                Count(TKeys<Stored>::StoredOf(Key));
    } else {
        for (const Stored Value : Samples)
            Count(Value);
    }
}

// One plane's cells, once the range is known: the keys and their table, or the stored values
// with the rule that maps them.
template <typename Stored>
TGreyForm<Stored> PlaneValues(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, int Channel)
{
    const auto NoRows = [](int, int) {};
    const auto At = [&](int X, int Y) { return Samples[Layer.IndexOf(Channel, X, Y)]; };
    TGreyForm<Stored> Values;
    if constexpr (TKeys<Stored>::Tabled) {
        Values.Codes = FillByRowBands<std::uint16_t>(Layer.Width, Layer.Height, NoRows, [&](std::uint16_t &Cell, int X, int Y) {
            Cell = TKeys<Stored>::Of(At(X, Y));
        });
        Values.Table.resize(TKeys<Stored>::Count);
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            Values.Table[Key] = Layer.Rule.ValueOf(TKeys<Stored>::StoredOf(Key));
    } else {
        Values.Values = FillByRowBands<Stored>(Layer.Width, Layer.Height, NoRows,
                                               [&](Stored &Cell, int X, int Y) { Cell = At(X, Y); });
        Values.Rule = Layer.Rule;
    }
    return Values;
}

// A channel byte = Round(value x 255 / MaxValue), black throughout when MaxValue is 0. The
// values are taken from the samples in their own row order, rather than read back across
// Data's columns: the same operations give the same values, at a fraction of the memory
// traffic. A grey picture puts the same byte in all three channels.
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
    for (int Y = 0; Y < Layer.Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        if (Layer.Channels == 1) {
            const Stored *Source = Samples.data() + Layer.IndexOf(0, 0, Y);
            for (int X = 0; X < Layer.Width; ++X)
                std::memset(Row + 3 * X, Display(Source[X]), 3);
        } else {
            // Bytes blue, green, red; planes red, green, blue.
            for (int Channel = 0; Channel < 3; ++Channel) {
                const Stored *Source = Samples.data() + Layer.IndexOf(2 - Channel, 0, Y);
                for (int X = 0; X < Layer.Width; ++X)
                    Row[3 * X + Channel] = Display(Source[X]);
            }
        }
    }
    return Picture;
}

} // namespace

// The samples go straight from the file to their place, and the frame and the picture are
// made from them: a file's bytes and its frame never sit in memory together.
int OTrame::LoadFit(const QString &Path, PictureHolder &Image)
{
    TFitsImage Read = ReadFitsFile(Path);
    LoadFitLayer(std::move(Read.Layer), Image);
    return Read.Bitpix;
}

bool LoadSamplesOnly(const QString &Path, PictureHolder &Image)
{
    const TFormat *Format = FormatOfPath(Path);
    if (!Format || (Format->Id != TFormatId::Fits && Format->Id != TFormatId::CompressedFits))
        return false;
    TFitsImage Read = ReadFitsFile(Path);
    std::visit([&](const auto &Samples) { LearnRange(Read.Layer->Rule, Samples); }, Read.Layer->Samples);
    if (!Read.Layer->Rule.HasValues())
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
    Image.Assign(Bitmap24(), std::move(Read.Layer));
    return true;
}

void OTrame::LoadFitBytes(const QByteArray &Bytes, PictureHolder &Image)
{
    LoadFitLayer(ReadFits(Bytes).Layer, Image);
}

void OTrame::TakeLayerValues(const TDeepLayer &Layer)
{
    std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            // As a load does: never two frames' values at once.
            LetGoOfValues();
            TFrameData::TForm Values;
            if (Layer.Channels == 3)
                Values = TColourValues<TGreyForm<Stored>>{PlaneValues(Layer, Samples, 0), PlaneValues(Layer, Samples, 1),
                                                          PlaneValues(Layer, Samples, 2)};
            else
                Values = PlaneValues(Layer, Samples, 0);
            TFrameData Made(Layer.Width, Layer.Height, std::move(Values));
            const Extended Largest = LargestValue(Made);
            LastX = Made.Columns() - 1;
            LastY = Made.Rows() - 1;
            Data = std::move(Made);
            MaxValue = Largest;
        },
        Layer.Samples);
}

namespace {

// The largest value among the codes that occur, each looked at once: the same value a pass
// over every pixel finds, at the cost of a pass over small codes.
Extended LargestOfCodes(const TTabledValues<std::uint16_t> &Values, std::size_t Count)
{
    std::vector<std::uint8_t> Seen(Values.Table.size());
    for (std::size_t Index = 0; Index < Count; ++Index)
        Seen[Values.Codes[Index]] = 1;
    std::optional<Extended> Largest;
    for (std::size_t Code = 0; Code < Seen.size(); ++Code)
        if (Seen[Code])
            Largest = Largest ? std::max(*Largest, Values.Table[Code]) : Values.Table[Code];
    return Largest.value_or(0);
}

// Rows Top to Bottom, in blocks small enough for the cache: the picture runs along its rows,
// the frame down its columns.
template <typename Visit>
void ForEachInBlocks(int Top, int Bottom, int Width, Visit &&Take)
{
    constexpr int Side = 64;
    for (int Y1 = Top; Y1 <= Bottom; Y1 += Side)
        for (int X1 = 0; X1 < Width; X1 += Side)
            for (int X = X1; X < std::min(X1 + Side, Width); ++X)
                for (int Y = Y1; Y <= std::min(Y1 + Side - 1, Bottom); ++Y)
                    Take(X, Y);
}

} // namespace

bool OTrame::RetakeRows(const PictureHolder &Image, int Top, int Bottom)
{
    TTabledValues<std::uint16_t> *Values = Data.Tabled();
    const TDeepLayer *Deep = Image.Deep();
    if (!Values || Data.Columns() != Image.Width() || Data.Rows() != Image.Height() || (Deep && Deep->Channels != 1))
        return false;
    const int From = std::max(Top, 0);
    const int To = std::min(Bottom, Image.Height() - 1);
    const bool Taken = Deep ? std::visit(
                                  [&](const auto &Samples) {
                                      using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                                      if constexpr (!TKeys<Stored>::Tabled) {
                                          return false;
                                      } else {
                                          if (Values->Table.size() != TKeys<Stored>::Count)
                                              return false;
                                          // The rule may be another one's after a reload: the table is its own.
                                          for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
                                              Values->Table[Key] = Deep->Rule.ValueOf(TKeys<Stored>::StoredOf(Key));
                                          ForEachInBlocks(From, To, Image.Width(), [&](int X, int Y) {
                                              Values->Codes[Data.IndexOf(X, Y)] = TKeys<Stored>::Of(Samples[Deep->IndexOf(0, X, Y)]);
                                          });
                                          return true;
                                      }
                                  },
                                  Deep->Samples)
                            : Values->Table.size() == 766;
    if (!Taken)
        return false;
    if (!Deep)
        ForEachInBlocks(From, To, Image.Width(), [&](int X, int Y) {
            const std::uint8_t *Pixel = Image.Picture().Row(Y) + 3 * X;
            Values->Codes[Data.IndexOf(X, Y)] = std::uint16_t(Pixel[0] + Pixel[1] + Pixel[2]);
        });
    Mean = 0;
    StdDev = 0;
    MaxValue = LargestOfCodes(*Values, std::size_t(Data.Columns()) * std::size_t(Data.Rows()));
    return true;
}

void OTrame::LoadFitLayer(std::unique_ptr<TDeepLayer> Layer, PictureHolder &Image)
{
    std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            LearnRange(Layer->Rule, Samples);
            if (!Layer->Rule.HasValues())
                throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
            LetGoOfValues();
            TFrameData::TForm Values;
            if (Layer->Channels == 3)
                Values = TColourValues<TGreyForm<Stored>>{PlaneValues(*Layer, Samples, 0), PlaneValues(*Layer, Samples, 1),
                                                          PlaneValues(*Layer, Samples, 2)};
            else
                Values = PlaneValues(*Layer, Samples, 0);
            TFrameData Data(Layer->Width, Layer->Height, std::move(Values));
            const Extended Brightest = Layer->Rule.Largest();
            // A colour's grey levels are means: the largest is looked for among them.
            const Extended Largest = Layer->Channels == 3 ? LargestValue(Data) : Brightest;
            Bitmap24 Picture = DisplayPicture(*Layer, Samples, Brightest);
            Assign(std::move(Data), Largest, std::move(Picture), std::move(Layer), Image);
        },
        Layer->Samples);
}
