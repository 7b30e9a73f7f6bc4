#include "clsTrame.h"

#include "Errors.h"

#include <algorithm>

Extended OTrame::ComputeStatistics(int &X1, int &Y1, int &X2, int &Y2)
{
    // A single point asks for the whole frame.
    if (X1 == X2 && Y1 == Y2) {
        X1 = 0;
        Y1 = 0;
        X2 = LastX;
        Y2 = LastY;
    }
    // Right and bottom get no lower clamp: the caller learns the region really measured.
    X1 = std::max(std::min(X1, LastX), 0);
    Y1 = std::max(std::min(Y1, LastY), 0);
    X2 = std::min(X2, LastX);
    Y2 = std::min(Y2, LastY);
    if (!HasPixels() || X1 > X2 || Y1 > Y2)
        throw QuivanError(QStringLiteral("Statistiques d'une région vide"));

    const std::int64_t Count = std::int64_t(X2 - X1 + 1) * (Y2 - Y1 + 1);
    Extended Sum = 0;
    for (int X = X1; X <= X2; ++X)
        for (int Y = Y1; Y <= Y2; ++Y)
            Sum += Data[X][Y];
    const Extended UnroundedMean = Sum / Count;
    Extended Squares = 0;
    for (int X = X1; X <= X2; ++X)
        for (int Y = Y1; Y <= Y2; ++Y) {
            const Extended Deviation = Data[X][Y] - UnroundedMean;
            Squares += Deviation * Deviation;
        }
    Mean = RoundTo2Decimals(UnroundedMean);
    StdDev = RoundTo2Decimals(std::sqrt(Squares / Count));
    return StdDev;
}

void OTrame::FindBrightest(TPointValue Corner1, TPointValue Corner2, TPointValue &Best) const
{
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
