#include "clsTrame.h"

#include "Errors.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Whole values whose every partial sum stays well within an Extended's 64 digits add up
// exactly, in any order: true when every value the codes stand for is such for Count of them.
bool SumsExactly(TTabledValues<std::uint16_t> *Values, std::int64_t Count)
{
    if (Values == nullptr)
        return false;
    Extended Largest = 0;
    for (const Extended Value : Values->Table) {
        if (!std::isfinite(Value) || Value != std::rintl(Value))
            return false;
        Largest = std::max(Largest, std::fabs(Value));
    }
    return Largest * Count < std::ldexp(Extended(1), 62);
}

// The sum of Value over the box; Exact as SumsExactly says, the columns on every core.
template <typename ValueAt>
Extended SumOver(const ValueAt &Value, const TRect &Box, bool Exact)
{
    const auto SumColumns = [&](int First, int Step) {
        Extended Sum = 0;
        for (int X = Box.X1 + First; X <= Box.X2; X += Step)
            for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
                Sum += Value(X, Y);
        return Sum;
    };
    if (!Exact)
        return SumColumns(0, 1);
    std::vector<Extended> Sums(MostWorkers, 0);
    OnEveryCore([&](unsigned First, unsigned Workers) { Sums[First] = SumColumns(int(First), int(Workers)); });
    Extended Sum = 0;
    for (const Extended Part : Sums)
        Sum += Part;
    return Sum;
}

} // namespace

Extended OTrame::ComputeStatistics(int &X1, int &Y1, int &X2, int &Y2)
{
    // A single point asks for the whole frame.
    if (X1 == X2 && Y1 == Y2) {
        X1 = 0;
        Y1 = 0;
        X2 = LastX;
        Y2 = LastY;
    }
    // Left and top are also kept at the last column and row, and right and bottom get no lower
    // clamp: the caller learns the region really measured.
    const TRect Measured = ClipToFrame({std::min(X1, LastX), std::min(Y1, LastY), X2, Y2});
    X1 = Measured.X1;
    Y1 = Measured.Y1;
    X2 = Measured.X2;
    Y2 = Measured.Y2;
    if (!HasPixels() || X1 > X2 || Y1 > Y2)
        throw QuivanError(QStringLiteral("Statistiques d'une région vide"));

    const std::int64_t Count = std::int64_t(X2 - X1 + 1) * (Y2 - Y1 + 1);
    const bool Exact = SumsExactly(Data.Tabled(), Count);
    // Down each column, column after column: the order every sum has always been taken in, and
    // the only one that gives the same bits when a sum is rounded on the way.
    const auto [UnroundedMean, Squares] = Data.Visit([&](auto Value) {
        const Extended Average = SumOver(Value, Measured, Exact) / Count;
        Extended SumOfSquares = 0;
        for (int X = X1; X <= X2; ++X)
            for (int Y = Y1; Y <= Y2; ++Y) {
                const Extended Deviation = Value(X, Y) - Average;
                SumOfSquares += Deviation * Deviation;
            }
        return std::pair{Average, SumOfSquares};
    });
    Mean = RoundTo2Decimals(UnroundedMean);
    StdDev = RoundTo2Decimals(std::sqrt(Squares / Count));
    return StdDev;
}

void OTrame::FindBrightest(TPointValue Corner1, TPointValue Corner2, TPointValue &Best) const
{
    // The frame's clipping rule, on real corners.
    const Extended Left = std::max(Corner1.X, Extended(0));
    const Extended Top = std::max(Corner1.Y, Extended(0));
    const Extended Right = std::min(Corner2.X, Extended(LastX));
    const Extended Bottom = std::min(Corner2.Y, Extended(LastY));
    const Extended CentreX = Left + (Right - Left) / 2;
    const Extended CentreY = Top + (Bottom - Top) / 2;

    Best.Value = -1;
    Extended BestDistance = 2147483647;
    if (!HasPixels())
        return;
    for (std::int64_t X = RoundHalfEven(Left); X <= RoundHalfEven(Right); ++X)
        for (std::int64_t Y = RoundHalfEven(Top); Y <= RoundHalfEven(Bottom); ++Y) {
            const Extended Value = Data[int(X)][int(Y)];
            if (Value < Best.Value)
                continue;
            const Extended Distance = std::sqrt((X - CentreX) * (X - CentreX) + (Y - CentreY) * (Y - CentreY));
            if (Value > Best.Value || Distance < BestDistance) {
                Best.X = Extended(X);
                Best.Y = Extended(Y);
                Best.Value = Value;
                BestDistance = Distance;
            }
        }
}
