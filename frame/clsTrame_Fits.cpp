#include "clsTrame.h"

#include "Loading.h"

#include <optional>
#include <type_traits>
#include <variant>

namespace {

template <typename Stored>
using TGreyForm = std::conditional_t<TKeys<Stored>::Tabled, TTabledValues<std::uint16_t>, TComputedValues<Stored>>;

// One plane's cells, once the range is known: the keys and their table, or the stored values
// with the rule that maps them.
template <typename Stored>
TGreyForm<Stored> PlaneValues(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, int Channel)
{
    const auto At = [&](int X, int Y) { return Samples[Layer.IndexOf(Channel, X, Y)]; };
    TGreyForm<Stored> Values;
    if constexpr (TKeys<Stored>::Tabled) {
        Values.Codes = FillByRowBands<std::uint16_t>(Layer.Width, Layer.Height, [&](std::uint16_t &Cell, int X, int Y, unsigned) {
            Cell = TKeys<Stored>::Of(At(X, Y));
        });
        Values.Table.resize(TKeys<Stored>::Count);
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            Values.Table[Key] = Layer.Rule.ValueOf(TKeys<Stored>::StoredOf(Key));
    } else {
        Values.Values = FillByRowBands<Stored>(Layer.Width, Layer.Height,
                                               [&](Stored &Cell, int X, int Y, unsigned) { Cell = At(X, Y); });
        Values.Rule = Layer.Rule;
    }
    return Values;
}

// The frame's values of a full-depth layer: one plane, or the three of a colour.
TFrameData LayerValues(const TDeepLayer &Layer)
{
    return std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            TFrameData::TForm Values;
            if (Layer.Channels == 3)
                Values = TColourValues<TGreyForm<Stored>>{PlaneValues(Layer, Samples, 0), PlaneValues(Layer, Samples, 1),
                                                          PlaneValues(Layer, Samples, 2)};
            else
                Values = PlaneValues(Layer, Samples, 0);
            return TFrameData(Layer.Width, Layer.Height, std::move(Values));
        },
        Layer.Samples);
}

} // namespace

void OTrame::TakeLayerValues(const TDeepLayer &Layer)
{
    // As a load does: never two frames' values at once.
    LetGoOfValues();
    TFrameData Values = LayerValues(Layer);
    const Extended Largest = LargestValue(Values);
    SetValues(std::move(Values), Largest);
}

void OTrame::TakeFitsValues(const TDeepLayer &Layer)
{
    LetGoOfValues();
    TFrameData Values = LayerValues(Layer);
    // A colour's grey levels are means: the largest is looked for among them.
    const Extended Largest = Layer.Channels == 3 ? LargestValue(Values) : Layer.Rule.Largest();
    SetValues(std::move(Values), Largest);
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
