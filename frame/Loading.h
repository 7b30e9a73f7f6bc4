#pragma once

// For the making of the frame's values only: how a picture's rows become the frame's columns.

#include "Bitmap24.h"
#include "LargeBlock.h"
#include "TFrameData.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <cstddef>

// Data is column-major and pictures are row-major: going between them a tile of rows and
// columns at a time keeps both sides' runs in the cache, where a pixel at a time would touch a
// new memory page for every pixel. The rows of a tile are read along, its columns written down.
constexpr int RowBandHeight = 64;
constexpr int ColumnTileWidth = 64;

// Column-major cells of Columns x Rows, each set through Store(Cell, X, Y, Worker) on every
// core, the bands of rows taken in turn: Store runs side by side with itself, and keeps what it
// gathers in Worker's own place.
template <typename Cell, typename CellStore>
LargeBlock<Cell> FillByRowBands(int Columns, int Rows, CellStore &&Store)
{
    CheckFrameSize(Columns, Rows);
    LargeBlock<Cell> Cells = AllocateLargeBlock<Cell>(std::size_t(Columns) * std::size_t(Rows));
    Cell *Into = Cells.get();
    const int Bands = (Rows + RowBandHeight - 1) / RowBandHeight;
    OnEveryCore([&](unsigned Worker, unsigned Workers) {
        for (int Band = int(Worker); Band < Bands; Band += int(Workers)) {
            const int Top = Band * RowBandHeight, Bottom = std::min(Top + RowBandHeight, Rows);
            for (int Left = 0; Left < Columns; Left += ColumnTileWidth) {
                const int Right = std::min(Left + ColumnTileWidth, Columns);
                for (int Y = Top; Y < Bottom; ++Y)
                    for (int X = Left; X < Right; ++X)
                        Store(Into[std::size_t(X) * std::size_t(Rows) + std::size_t(Y)], X, Y, Worker);
            }
        }
    });
    return Cells;
}

// The largest code each worker of FillByRowBands met, each on a cache line of its own: workers
// writing one line would pass it between their cores at every pixel.
template <typename Code>
class TLargestByWorker
{
public:
    void Meet(unsigned Worker, Code Value) { FBy[Worker].Value = std::max(FBy[Worker].Value, Value); }
    Code Largest() const
    {
        Code Largest = 0;
        for (const TPlace &Place : FBy)
            Largest = std::max(Largest, Place.Value);
        return Largest;
    }

private:
    struct alignas(64) TPlace
    {
        Code Value = 0;
    };
    std::array<TPlace, MostWorkers> FBy{};
};
