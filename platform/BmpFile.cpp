#include "BmpFile.h"

#include "Errors.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QImageReader>
#include <QtEndian>
#include <limits>

namespace {

constexpr int BmpHeaderSize = 54;
// Enough for a 100-megapixel picture decoded at 4 bytes a pixel, with room to spare.
constexpr int DecodeLimitMegabytes = 1024;

template <typename T>
void PutLE(QByteArray &Bytes, int Offset, T Value)
{
    qToLittleEndian<T>(Value, Bytes.data() + Offset);
}

} // namespace

QImage DecodeBmp(QIODevice &Source)
{
    QImageReader Reader(&Source, "bmp");
    Reader.setDecideFormatFromContent(false);
    Reader.setAllocationLimit(DecodeLimitMegabytes);
    const QSize Claimed = Reader.size();
    if (!Claimed.isValid() || qint64(Claimed.width()) * Claimed.height() > MaxPicturePixels)
        throw InvalidBitmap();
    QImage Image = Reader.read();
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0)
        throw InvalidBitmap();
    return Image;
}

void WriteBmpFile(const Bitmap24 &Picture, const QString &Path)
{
    const qint64 ImageSize = qint64(Picture.BytesPerLine()) * Picture.Height();
    const QString FullPath = QFileInfo(Path).absoluteFilePath();
    if (ImageSize + BmpHeaderSize > std::numeric_limits<quint32>::max())
        throw CannotCreateFile(FullPath);

    QByteArray Header(BmpHeaderSize, '\0');
    Header[0] = 'B';
    Header[1] = 'M';
    PutLE<quint32>(Header, 2, quint32(BmpHeaderSize + ImageSize));
    PutLE<quint32>(Header, 10, BmpHeaderSize);
    PutLE<quint32>(Header, 14, 40);
    PutLE<qint32>(Header, 18, Picture.Width());
    PutLE<qint32>(Header, 22, Picture.Height());
    PutLE<quint16>(Header, 26, 1);
    PutLE<quint16>(Header, 28, 24);
    PutLE<quint32>(Header, 34, quint32(ImageSize));

    QSaveFile File(Path);
    // Never fall back to writing over the file in place: that is how a picture gets lost.
    File.setDirectWriteFallback(false);
    bool Written = File.open(QIODevice::WriteOnly) && File.write(Header) == Header.size();
    const qint64 RowSize = qint64(Picture.BytesPerLine());
    for (int Y = Picture.Height() - 1; Written && Y >= 0; --Y)
        Written = File.write(reinterpret_cast<const char *>(Picture.Row(Y)), RowSize) == RowSize;
    if (!Written || !File.commit())
        throw CannotCreateFile(FullPath);
}
