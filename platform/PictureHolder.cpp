/*
 * Each Assign replaces picture and full-depth layer together, then reports the whole area through
 * Changed, which widens the pending row range before calling the listener.
 */
#include "PictureHolder.h"

#include <algorithm>

void PictureHolder::Assign(const Bitmap24 &Source)
{
    // Copied before anything is replaced: if memory runs out here, the old picture and layer
    // remain.
    Bitmap24 Copy(Source);
    FPicture = std::move(Copy);
    FDeep.reset();
    ChangedWhole();
}

void PictureHolder::Assign(Bitmap24 &&Source)
{
    Assign(std::move(Source), nullptr);
}

void PictureHolder::Assign(Bitmap24 &&Source, std::unique_ptr<TDeepLayer> Deep)
{
    FPicture = std::move(Source);
    FDeep = std::move(Deep);
    ChangedWhole();
}

void PictureHolder::Changed(const TRect &Area) const
{
    // One range covers all: rows 2..5 then 9..12 give 2..12.
    FChangedRows.Top = std::min(FChangedRows.Top, Area.Y1);
    FChangedRows.Bottom = std::max(FChangedRows.Bottom, Area.Y2);
    if (FListener)
        FListener(Area);
}

PictureHolder::TRows PictureHolder::TakeChangedRows()
{
    const TRows Rows = FChangedRows;
    FChangedRows = {std::numeric_limits<int>::max(), -1};
    return Rows;
}

void PictureHolder::ChangedWhole() const
{
    Changed({0, 0, Width() - 1, Height() - 1});
}
