#include "clsTrame.h"

#include "Loading.h"

#include <algorithm>

namespace {

// Grey level of a colour: its channels' sum over 3, unrounded, one entry a sum.
std::vector<Extended> GreyOfSum(unsigned Largest)
{
    std::vector<Extended> Grey(Largest + 1);
    for (unsigned Sum = 0; Sum <= Largest; ++Sum)
        Grey[Sum] = Extended(Sum) / 3;
    return Grey;
}

std::vector<Extended> Identity(unsigned Largest)
{
    std::vector<Extended> Values(Largest + 1);
    for (unsigned Value = 0; Value <= Largest; ++Value)
        Values[Value] = Extended(Value);
    return Values;
}

// The frame's values as codes filled band by band, Cell(X, Y) each, with the table of what
// each code stands for; Largest is the value of the largest code met.
template <typename Code, typename CellOf>
TFrameData TabledValues(const TDeepLayer &Layer, CellOf &&Cell, std::vector<Extended> Table, Extended &Largest)
{
    TLargestByWorker<Code> LargestCode;
    TTabledValues<Code> Codes;
    Codes.Codes = FillByRowBands<Code>(Layer.Width, Layer.Height, [&](Code &Stored, int X, int Y, unsigned Worker) {
        Stored = Cell(X, Y);
        LargestCode.Meet(Worker, Stored);
    });
    Codes.Table = std::move(Table);
    Largest = Codes.Table[LargestCode.Largest()];
    return TFrameData(Layer.Width, Layer.Height, std::move(Codes));
}

} // namespace

// A colour's codes are sums of four bytes: three planes of two-byte codes would take half as
// much again.
void OTrame::TakeSixteenBitValues(const TDeepLayer &Layer)
{
    LetGoOfValues();
    const auto &Samples = std::get<TSampleVector<quint16>>(Layer.Samples);
    Extended Largest = 0;
    TFrameData Values;
    if (Layer.Channels == 1) {
        const auto Sample = [&](int X, int Y) { return Samples[Layer.IndexOf(0, X, Y)]; };
        Values = TabledValues<std::uint16_t>(Layer, Sample, Identity(65535), Largest);
    } else {
        const auto Sum = [&](int X, int Y) {
            return std::uint32_t(Samples[Layer.IndexOf(0, X, Y)]) + Samples[Layer.IndexOf(1, X, Y)]
                   + Samples[Layer.IndexOf(2, X, Y)];
        };
        Values = TabledValues<std::uint32_t>(Layer, Sum, GreyOfSum(3 * 65535), Largest);
    }
    SetValues(std::move(Values), Largest);
}
