#include "PictureHolder.h"

void PictureHolder::Assign(const Bitmap24 &Source)
{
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
    if (FListener)
        FListener(Area);
}

void PictureHolder::ChangedWhole() const
{
    Changed({0, 0, FPicture.Width() - 1, FPicture.Height() - 1});
}
