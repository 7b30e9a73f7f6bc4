#pragma once

#include "Extended.h"
#include "FitsRule.h"
#include "LargeBlock.h"

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// Values held as small codes and a table of what each code stands for: a bitmap's grey level
// is one of 766 byte sums over 3, a one- or two-byte FITS value one of 65536. Two bytes a
// pixel instead of sixteen, and every value read is exactly the Extended the table holds.
template <typename Code>
struct TTabledValues
{
    LargeBlock<Code> Codes;
    std::vector<Extended> Table;

    Extended operator()(std::size_t Index) const { return Table[Codes[Index]]; }
};

// Values with no small form (FITS of 32 or 64 bits a value): the stored numbers at their own
// width, each taken through the file's rule when read, which gives what a stored Extended
// would have held at a quarter of the memory or less.
template <typename Stored>
struct TComputedValues
{
    LargeBlock<Stored> Values;
    TFitsRule Rule;

    Extended operator()(std::size_t Index) const { return Rule.ValueOf(Values[Index]); }
};

// A colour picture's grey level: the mean of its three channels' values, each read from its
// own plane as the grey forms above read theirs.
template <typename Plane>
struct TColourValues
{
    Plane Red;
    Plane Green;
    Plane Blue;

    Extended operator()(std::size_t Index) const { return (Red(Index) + Green(Index) + Blue(Index)) / 3; }
};

// The pixel grid, read as Data[x][y]: one column after another, so that a column is
// contiguous and a whole-frame pass runs down the columns as the measurements always have.
class TFrameData
{
public:
    using TForm = std::variant<TTabledValues<std::uint16_t>, TTabledValues<std::uint32_t>,
                               TComputedValues<qint32>, TComputedValues<qint64>,
                               TComputedValues<float>, TComputedValues<double>,
                               TColourValues<TTabledValues<std::uint16_t>>, TColourValues<TComputedValues<qint32>>,
                               TColourValues<TComputedValues<qint64>>, TColourValues<TComputedValues<float>>,
                               TColourValues<TComputedValues<double>>>;

    TFrameData() = default;
    // Values must hold Columns x Rows entries, column after column.
    TFrameData(int Columns, int Rows, TForm Values);

    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    bool IsEmpty() const { return FColumns == 0; }
    std::size_t IndexOf(int X, int Y) const { return std::size_t(X) * std::size_t(FRows) + std::size_t(Y); }

    class TColumn
    {
    public:
        TColumn(const TFrameData &Data, std::size_t Start) : FData(Data), FStart(Start) {}
        Extended operator[](int Y) const { return FData.ValueAt(FStart + std::size_t(Y)); }

    private:
        const TFrameData &FData;
        std::size_t FStart;
    };
    TColumn operator[](int X) const { return TColumn(*this, IndexOf(X, 0)); }

    // The values' codes and table, when the values are held so (a grey picture of 8 or 16 bits).
    TTabledValues<std::uint16_t> *Tabled() { return std::get_if<TTabledValues<std::uint16_t>>(&FValues); }

    // For passes over many pixels: Work(Value) with Value(X, Y) read straight from this
    // frame's own form, with no choice of form a pixel.
    template <typename Work>
    decltype(auto) Visit(Work &&Run) const
    {
        return std::visit(
            [&](const auto &Form) { return Run([&Form, this](int X, int Y) { return Form(IndexOf(X, Y)); }); },
            FValues);
    }

private:
    Extended ValueAt(std::size_t Index) const
    {
        return std::visit([Index](const auto &Form) { return Form(Index); }, FValues);
    }

    int FColumns = 0;
    int FRows = 0;
    TForm FValues;
};

// The largest value of the frame, in one pass.
Extended LargestValue(const TFrameData &Data);

