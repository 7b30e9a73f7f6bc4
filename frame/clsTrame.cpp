#include "clsTrame.h"

#include "Errors.h"

#include <algorithm>
#include <cstdint>

TLoadedFile OTrame::LoadFromFile(const QString &Path, PictureHolder &Image)
{
    const TFormat *Format = FormatOfPath(Path);
    if (!Format || !Format->Read)
        return {};
    switch (Format->Id) {
    case TFormatId::Bmp: return {Format, LoadBmp(Path, Image), false};
    case TFormatId::Fits:
    case TFormatId::CompressedFits: return {Format, LoadFit(Path, Image), true};
    case TFormatId::Tiff:
    case TFormatId::Png:
    case TFormatId::Jpeg: LoadImage(Path, Format->Id, Image); break;
    }
    return {Format, Image.Deep() ? 16 : 8, Image.Deep() != nullptr};
}

// A load builds everything aside and only then takes its place, so a load that fails changes
// neither the frame nor the picture shown.
void OTrame::Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image)
{
    Assign(std::move(Values), Largest, std::move(Picture), nullptr, Image);
}

void OTrame::Assign(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, std::unique_ptr<TDeepLayer> Deep,
                    PictureHolder &Image)
{
    // The measurements belong to the values they were taken over.
    Mean = 0;
    StdDev = 0;
    LastX = Values.Columns() - 1;
    LastY = Values.Rows() - 1;
    Data = std::move(Values);
    MaxValue = Largest;
    Image.Assign(std::move(Picture), std::move(Deep));
}

void OTrame::LetGoOfValues()
{
    *this = OTrame();
}

TRect OTrame::ClipToFrame(const TRect &Box) const
{
    return {std::max(Box.X1, 0), std::max(Box.Y1, 0), std::min(Box.X2, LastX), std::min(Box.Y2, LastY)};
}

TRect OTrame::BoxAround(const TRect &Box, std::int64_t Margin) const
{
    const auto Grown = [Margin](int Bound, int Direction) {
        const std::int64_t Value = std::int64_t(Bound) + Direction * Margin;
        return int(std::clamp<std::int64_t>(Value, INT32_MIN, INT32_MAX));
    };
    return ClipToFrame({Grown(Box.X1, -1), Grown(Box.Y1, -1), Grown(Box.X2, +1), Grown(Box.Y2, +1)});
}
