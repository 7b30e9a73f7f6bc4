/*
 * Checks a frame's size when its value grid is built, and finds the grid's largest value.
 */
#include "TFrameData.h"

#include "Bitmap24.h"
#include "Errors.h"

#include <algorithm>
#include <cstdint>

TFrameData::TFrameData(int Columns, int Rows, TForm Values)
    : FColumns(Columns), FRows(Rows), FValues(std::move(Values))
{
    CheckFrameSize(Columns, Rows);
}

Extended LargestValue(const TFrameData &Data)
{
    // The first cell, not zero, seeds the maximum, so frames of negative values work.
    return Data.Visit([&](auto Value) {
        Extended Largest = Value(0, 0);
        for (int X = 0; X < Data.Columns(); ++X)
            for (int Y = 0; Y < Data.Rows(); ++Y)
                Largest = std::max(Largest, Value(X, Y));
        return Largest;
    });
}
