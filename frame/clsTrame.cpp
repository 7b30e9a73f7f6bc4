/*
 * Loads pictures into the frame and cuts boxes at its edges. The file is read first, the values
 * are then made from the full-depth layer or else from the 24-bit picture, and only after that do
 * picture and layer move to Image. LastX and LastY, set along with the values, are the bounds
 * every box is cut to.
 */
#include "clsTrame.h"

#include "Errors.h"
#include "PictureFile.h"

#include <algorithm>
#include <cstdint>

TLoadedFile OTrame::LoadFromFile(const QString &Path, PictureHolder &Image)
{
    TPictureRead Read = ReadPictureFile(Path);
    const TLoadedFile File = Read.File;
    LoadPicture(std::move(Read), Image);
    return File;
}

// The read has refused whatever it refuses before the frame lets go of anything.
void OTrame::LoadPicture(TPictureRead &&Read, PictureHolder &Image)
{
    if (!Read.Layer)
        TakePictureValues(Read.Picture);
    else if (Read.Layer->FromFits)
        TakeFitsValues(*Read.Layer);
    else
        TakeSixteenBitValues(*Read.Layer);
    Image.Assign(std::move(Read.Picture), std::move(Read.Layer));
}

void OTrame::Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image)
{
    SetValues(std::move(Values), Largest);
    Image.Assign(std::move(Picture));
}

void OTrame::SetValues(TFrameData &&Values, Extended Largest)
{
    // The measurements belong to the values they were taken over.
    Mean = 0;
    StdDev = 0;
    LastX = Values.Columns() - 1;
    LastY = Values.Rows() - 1;
    Data = std::move(Values);
    MaxValue = Largest;
}

void OTrame::LetGoOfValues()
{
    *this = OTrame();
}

TRect OTrame::ClipToFrame(const TRect &Box) const
{
    // With LastX at 99, a box from X 120 to 150 comes back as 120 to 99: X1 beyond X2 marks it
    // empty.
    return {std::max(Box.X1, 0), std::max(Box.Y1, 0), std::min(Box.X2, LastX), std::min(Box.Y2, LastY)};
}

TRect OTrame::BoxAround(const TRect &Box, std::int64_t Margin) const
{
    const auto Grown = [Margin](int Bound, int Direction) {
        const std::int64_t Value = std::int64_t(Bound) + Direction * Margin;
        // Clamping has to come before the narrowing to int.
        return int(std::clamp<std::int64_t>(Value, INT32_MIN, INT32_MAX));
    };
    return ClipToFrame({Grown(Box.X1, -1), Grown(Box.Y1, -1), Grown(Box.X2, +1), Grown(Box.Y2, +1)});
}
