#pragma once

// For the loaders only: how a picture's rows become the frame's columns.

#include "LargeBlock.h"
#include "TFrameData.h"

#include <algorithm>
#include <cstddef>

// Data is column-major and pictures are row-major: going between them a band of rows at a
// time keeps each column's run of the band on one memory page, where a pixel at a time would
// touch a new page for every pixel.
constexpr int RowBandHeight = 64;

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
        for (int Left = 0; Left < Columns; Left += 64) {
            const int Right = std::min(Left + 64, Columns);
            for (int Y = Top; Y < Bottom; ++Y)
                for (int X = Left; X < Right; ++X)
                    Store(Cells.get()[std::size_t(X) * std::size_t(Rows) + std::size_t(Y)], X, Y);
        }
    }
    return Cells;
}
