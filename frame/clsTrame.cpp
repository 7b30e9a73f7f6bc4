#include "clsTrame.h"

#include "Errors.h"

#include <new>

TFrameData::TFrameData(int Columns, int Rows)
{
    if (Columns <= 0 || Rows <= 0 || std::int64_t(Columns) * Rows > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Columns).arg(Rows));
    FValues = AllocateLargeBlock<Extended>(std::size_t(Columns) * std::size_t(Rows));
    FColumns = Columns;
    FRows = Rows;
}

namespace {

// The extension is everything from the last dot, unless a folder separator comes after it.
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

} // namespace

bool OTrame::LoadFromFile(const QString &Path, PictureHolder &Image)
{
    const QString Extension = UpperExtension(Path);
    if (Extension == QLatin1String(".BMP"))
        LoadBmp(Path, Image);
    else if (Extension == QLatin1String(".FIT"))
        LoadFit(Path, Image);
    else
        return false;
    return true;
}

void OTrame::TakeLoaded(TFrameData &&Values, Extended Largest, Bitmap24 &&Picture, PictureHolder &Image)
{
    LastX = Values.Columns() - 1;
    LastY = Values.Rows() - 1;
    Data = std::move(Values);
    MaxValue = Largest;
    Image.Assign(std::move(Picture));
}
