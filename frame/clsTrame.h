#pragma once

#include "Extended.h"
#include "LargeBlock.h"
#include "PictureHolder.h"
#include "TRect.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <emmintrin.h>
#include <cstddef>
#include <functional>
#include <memory>

// A corner, or the answer of FindBrightest: whole numbers held as reals.
struct TPointValue
{
    Extended X = 0;
    Extended Y = 0;
    Extended Value = 0;
};

// The pixel grid, read as Data[x][y]: one column after another in a single block, so that a
// column is contiguous and the whole grid is one allocation.
class TFrameData
{
public:
    TFrameData() = default;
    TFrameData(int Columns, int Rows);

    int Columns() const { return FColumns; }
    int Rows() const { return FRows; }
    bool IsEmpty() const { return FColumns == 0; }

    Extended *operator[](int X) { return FValues.get() + std::size_t(X) * std::size_t(FRows); }
    const Extended *operator[](int X) const { return FValues.get() + std::size_t(X) * std::size_t(FRows); }

private:
    int FColumns = 0;
    int FRows = 0;
    LargeBlock<Extended> FValues;
};

// The frame: the values every decision is taken from. They never change after the load; the
// treatments change only the picture shown.
class OTrame
{
public:
    int LastX = 0;
    int LastY = 0;
    Extended Mean = 0;
    Extended StdDev = 0;
    Extended MaxValue = 0;
    TFrameData Data;

    bool HasPixels() const { return !Data.IsEmpty(); }

    // False, with nothing touched, when the extension is neither .bmp nor .fit.
    bool LoadFromFile(const QString &Path, PictureHolder &Image);
    void LoadBmp(const QString &Path, PictureHolder &Image);
    void LoadFit(const QString &Path, PictureHolder &Image);
    // The same loaders over bytes already in memory.
    void LoadBmpBytes(const QByteArray &Bytes, PictureHolder &Image);
    void LoadFitBytes(const QByteArray &Bytes, PictureHolder &Image);

    Extended ComputeStatistics(int &X1, int &Y1, int &X2, int &Y2);
    void FindBrightest(TPointValue Corner1, TPointValue Corner2, TPointValue &Best) const;

    void ReduceStars(PictureHolder &Image, int X1, int Y1, int X2, int Y2, Extended Fraction) const;
    // Told after each row of the scan: the row just scanned and the boxes treated so far.
    // Answering false ends the scan there, the boxes already treated kept.
    using AutoRowDone = std::function<bool(int Row, int Boxes)>;
    void AutoReduce(PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                    const AutoRowDone &RowDone = {});

private:
    void LoadDecodedBmp(const QImage &Decoded, PictureHolder &Image);
    // A load builds everything aside and only then takes its place, so a load that fails
    // changes neither the frame nor the picture shown.
    void TakeLoaded(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image);
};

// Data is column-major and pictures are row-major: going between them a band of rows at a
// time keeps each column's run of the band on one memory page, where a pixel at a time would
// touch a new page for every pixel.
constexpr int RowBandHeight = 64;

// Writes a value of the grid past the cache: the grid is far larger than any cache, and a
// plain store would first read in every line it overwrites. Only inside FillByRowBands,
// which fences these stores before anything reads the grid.
inline void StreamInto(Extended &Target, const Extended &Value)
{
    static_assert(sizeof(Extended) == 16, "a value of the grid fills one 16-byte store");
    _mm_stream_si128(reinterpret_cast<__m128i *>(&Target), _mm_loadu_si128(reinterpret_cast<const __m128i *>(&Value)));
}

// Fills every Data[x][y] through Store(Data[x][y], x, y), which may stream. PrepareRows(Top,
// Bottom) runs before each band, for a source made row by row.
template <typename RowsPreparer, typename ValueStore>
void FillByRowBands(TFrameData &Data, RowsPreparer &&PrepareRows, ValueStore &&Store)
{
    for (int Top = 0; Top < Data.Rows(); Top += RowBandHeight) {
        const int Bottom = std::min(Top + RowBandHeight, Data.Rows());
        PrepareRows(Top, Bottom);
        for (int X = 0; X < Data.Columns(); ++X) {
            Extended *Column = Data[X];
            for (int Y = Top; Y < Bottom; ++Y)
                Store(Column[Y], X, Y);
        }
    }
    _mm_sfence();
}
