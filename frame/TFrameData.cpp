#include "TFrameData.h"

#include "Bitmap24.h"
#include "Errors.h"

#include <algorithm>
#include <cstdint>

void CheckFrameSize(int Columns, int Rows)
{
    if (Columns <= 0 || Rows <= 0 || std::int64_t(Columns) * Rows > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Columns).arg(Rows));
}

TFrameData::TFrameData(int Columns, int Rows, TForm Values)
    : FColumns(Columns), FRows(Rows), FValues(std::move(Values))
{
    CheckFrameSize(Columns, Rows);
}

Extended LargestValue(const TFrameData &Data)
{
    return Data.Visit([&](auto Value) {
        Extended Largest = Value(0, 0);
        for (int X = 0; X < Data.Columns(); ++X)
            for (int Y = 0; Y < Data.Rows(); ++Y)
                Largest = std::max(Largest, Value(X, Y));
        return Largest;
    });
}
