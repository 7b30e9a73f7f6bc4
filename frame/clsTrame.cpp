#include "clsTrame.h"

#include "Errors.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

QString UpperExtension(const QString &Path)
{
    for (qsizetype I = Path.size() - 1; I >= 0; --I) {
        const QChar C = Path[I];
        if (C == u'.') {
            QString Extension = Path.mid(I);
            for (QChar &Letter : Extension)
                if (Letter >= u'a' && Letter <= u'z')
                    Letter = QChar(Letter.unicode() - u'a' + u'A');
            return Extension;
        }
        if (C == u'\\' || C == u':' || C == u'/')
            break;
    }
    return {};
}

bool IsFitsExtension(const QString &Extension)
{
    return Extension == QLatin1String(".FIT") || Extension == QLatin1String(".FITS") || Extension == QLatin1String(".FTS");
}

bool OTrame::LoadFromFile(const QString &Path, PictureHolder &Image)
{
    const QString Extension = UpperExtension(Path);
    const auto Is = [&](std::initializer_list<const char *> Names) {
        return std::any_of(Names.begin(), Names.end(), [&](const char *Name) { return Extension == QLatin1String(Name); });
    };
    if (Is({".BMP"}))
        LoadBmp(Path, Image);
    else if (IsFitsExtension(Extension))
        LoadFit(Path, Image);
    else if (Is({".TIF", ".TIFF"}))
        LoadImage(Path, "tiff", Image);
    else if (Is({".PNG"}))
        LoadImage(Path, "png", Image);
    else if (Is({".JPG", ".JPEG"}))
        LoadImage(Path, "jpeg", Image);
    else
        return false;
    return true;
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
