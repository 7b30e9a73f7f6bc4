#pragma once

// For the making of the frame's values only: how a picture's rows become the frame's columns.

#include "Bitmap24.h"
#include "LargeBlock.h"
#include "TFrameData.h"

#include <algorithm>
#include <cstddef>

// Data is column-major and pictures are row-major: going between them a tile of rows and
// columns at a time keeps both sides' runs in the cache, where a pixel at a time would touch a
// new memory page for every pixel. The rows of a tile are read along, its columns written down.
constexpr int RowBandHeight = 64;
constexpr int ColumnTileWidth = 64;

// Column-major cells of Columns x Rows, each set through Store(Cell, X, Y). PrepareRows(Top,
// Bottom) runs before each band, for a source made row by row.
template <typename Cell, typename RowsPreparer, typename CellStore>
LargeBlock<Cell> FillByRowBands(int Columns, int Rows, RowsPreparer &&PrepareRows, CellStore &&Store)
{
    CheckFrameSize(Columns, Rows);
    LargeBlock<Cell> Cells = AllocateLargeBlock<Cell>(std::size_t(Columns) * std::size_t(Rows));
    for (int Top = 0; Top < Rows; Top += RowBandHeight) {
        const int Bottom = std::min(Top + RowBandHeight, Rows);
        PrepareRows(Top, Bottom);
        for (int Left = 0; Left < Columns; Left += ColumnTileWidth) {
            const int Right = std::min(Left + ColumnTileWidth, Columns);
            for (int Y = Top; Y < Bottom; ++Y)
                for (int X = Left; X < Right; ++X)
                    Store(Cells.get()[std::size_t(X) * std::size_t(Rows) + std::size_t(Y)], X, Y);
        }
    }
    return Cells;
}
