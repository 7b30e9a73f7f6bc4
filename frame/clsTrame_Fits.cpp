#include "clsTrame.h"

#include "Formats.h"

#include "FileIO.h"
#include "FitsCodec.h"
#include "Loading.h"

#include <cmath>
#include <cstring>
#include <memory>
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
