#include "BmpFile.h"

#include "Errors.h"
#include "FileIO.h"

#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

constexpr int BmpHeaderSize = 54;
// Enough for a 100-megapixel picture decoded at 4 bytes a pixel, with room to spare.
constexpr int DecodeLimitMegabytes = 1024;
constexpr qint64 MaxPixelsPerByte = 256;

template <typename T>
void PutLE(QByteArray &Bytes, int Offset, T Value)
{
    qToLittleEndian<T>(Value, Bytes.data() + Offset);
}

// The toolkit widens a 16-bit file's 5 or 6-bit channels by a plain shift, so that white
// comes out as F8F8F8; a channel of n bits is meant to span 0..255 (value x 255 / (2^n - 1)).
struct ChannelWidening
{
    quint32 Mask;
    int Shift;   // where the channel sits in QRgb
};

void WidenShortChannels(QImage &Image, const QByteArray &Header)
{
    if (Header.size() < 34 || qFromLittleEndian<quint32>(Header.constData() + 14) < 40
        || qFromLittleEndian<quint16>(Header.constData() + 28) != 16)
        return;
    const quint32 Compression = qFromLittleEndian<quint32>(Header.constData() + 30);
    const bool OwnMasks = Compression == 3 || Compression == 6;
    if (OwnMasks && Header.size() < 66)
        return;
    const ChannelWidening Channels[] = {
        {OwnMasks ? qFromLittleEndian<quint32>(Header.constData() + 54) : 0x7C00u, 16},
        {OwnMasks ? qFromLittleEndian<quint32>(Header.constData() + 58) : 0x03E0u, 8},
        {OwnMasks ? qFromLittleEndian<quint32>(Header.constData() + 62) : 0x001Fu, 0},
    };
    for (const ChannelWidening &Channel : Channels) {
        const int Bits = qPopulationCount(Channel.Mask);
        if (Bits == 0 || Bits >= 8)
            continue;
        const int Largest = (1 << Bits) - 1;
        std::array<quint32, 256> Widened;
        for (int Shifted = 0; Shifted < 256; ++Shifted)
            Widened[Shifted] = quint32(((Shifted >> (8 - Bits)) * 510 + Largest) / (2 * Largest)) << Channel.Shift;
        for (int Y = 0; Y < Image.height(); ++Y) {
            QRgb *Row = reinterpret_cast<QRgb *>(Image.scanLine(Y));
            for (int X = 0; X < Image.width(); ++X)
                Row[X] = (Row[X] & ~(0xFFu << Channel.Shift)) | Widened[(Row[X] >> Channel.Shift) & 0xFF];
        }
    }
}

// What the toolkit would make of a plain 24-bit file, read without its 32-bit detour: no
// palette, no compression, every row in the file. Empty when the file is anything else.
std::optional<Bitmap24> ReadPlain24(QIODevice &Source)
{
    const QByteArray Header = Source.peek(BmpHeaderSize);
    if (Header.size() < BmpHeaderSize || !Header.startsWith("BM"))
        return std::nullopt;
    const char *H = Header.constData();
    const quint32 Offset = qFromLittleEndian<quint32>(H + 10);
    const quint32 InfoSize = qFromLittleEndian<quint32>(H + 14);
    const qint32 Width = qFromLittleEndian<qint32>(H + 18);
    const qint32 SignedHeight = qFromLittleEndian<qint32>(H + 22);
    const bool KnownInfo = InfoSize == 40 || InfoSize == 108 || InfoSize == 124;
    if (!KnownInfo || qFromLittleEndian<quint16>(H + 26) != 1 || qFromLittleEndian<quint16>(H + 28) != 24
        || qFromLittleEndian<quint32>(H + 30) != 0 || Width <= 0 || SignedHeight == 0
        || SignedHeight == std::numeric_limits<qint32>::min())
        return std::nullopt;
    const qint64 Height = qAbs(qint64(SignedHeight));
    const qint64 RowSize = (qint64(Width) * 3 + 3) & ~qint64(3);
    if (qint64(Width) * Height > MaxPicturePixels || Offset < 14 + InfoSize
        || qint64(Offset) + RowSize * Height > Source.size() || !Source.seek(Offset))
        return std::nullopt;

    Bitmap24 Picture(Width, int(Height));
    const bool BottomUp = SignedHeight > 0;
    for (int FileRow = 0; FileRow < Height; ++FileRow) {
        const int Y = BottomUp ? int(Height) - 1 - FileRow : FileRow;
        std::uint8_t *Row = Picture.Row(Y);
        if (Source.read(reinterpret_cast<char *>(Row), RowSize) != RowSize)
            throw InvalidBitmap();
        // Whatever the file kept in its padding stays out of the picture, and out of every
        // file written from it.
        std::fill(Row + 3 * qint64(Width), Row + RowSize, std::uint8_t(0));
    }
    return Picture;
}

} // namespace

Bitmap24 ReadBmp(QIODevice &Source)
{
    if (std::optional<Bitmap24> Picture = ReadPlain24(Source))
        return std::move(*Picture);
    return PictureOf(DecodeBmp(Source));
}

Bitmap24 PictureOf(const QImage &Decoded)
{
    Bitmap24 Picture(Decoded.width(), Decoded.height());
    for (int Y = 0; Y < Decoded.height(); ++Y) {
        const QRgb *Source = reinterpret_cast<const QRgb *>(Decoded.constScanLine(Y));
        std::uint8_t *Target = Picture.Row(Y);
        for (int X = 0; X < Decoded.width(); ++X) {
            Target[3 * X] = std::uint8_t(qBlue(Source[X]));
            Target[3 * X + 1] = std::uint8_t(qGreen(Source[X]));
            Target[3 * X + 2] = std::uint8_t(qRed(Source[X]));
        }
    }
    return Picture;
}

QImage DecodeBmp(QIODevice &Source)
{
    const QByteArray Header = Source.peek(66);
    QImageReader Reader(&Source, "bmp");
    Reader.setDecideFormatFromContent(false);
    Reader.setAllocationLimit(DecodeLimitMegabytes);
    // A header is easy to forge: refuse a claim no file of this size can hold (run-length
    // coding gives at most 255 pixels for 2 bytes) before anything is allocated for it.
    // A top-down file claims a negative height.
    const QSize Claimed = Reader.size();
    const qint64 ClaimedPixels = qAbs(qint64(Claimed.width())) * qAbs(qint64(Claimed.height()));
    if (ClaimedPixels > MaxPicturePixels || ClaimedPixels > MaxPixelsPerByte * Source.size())
        throw InvalidBitmap();
    QImage Image = Reader.read();
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0)
        throw InvalidBitmap();
    if (Image.format() != QImage::Format_RGB32 && Image.format() != QImage::Format_ARGB32)
        Image = Image.convertToFormat(QImage::Format_RGB32);
    if (Image.isNull())
        throw OutOfMemory();
    WidenShortChannels(Image, Header);
    return Image;
}

namespace {

QByteArray BmpHeader(const Bitmap24 &Picture, qint64 ImageSize)
{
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
    return Header;
}

// Flushed, so that a write the disk could not take is known before the file is renamed.
bool WriteBmpTo(QFileDevice &File, const Bitmap24 &Picture, const QByteArray &Header)
{
    bool Written = File.write(Header) == Header.size();
    const qint64 RowSize = qint64(Picture.BytesPerLine());
    for (int Y = Picture.Height() - 1; Written && Y >= 0; --Y)
        Written = File.write(reinterpret_cast<const char *>(Picture.Row(Y)), RowSize) == RowSize;
    return Written && File.flush();
}

bool WriteRenamedOnly(const Bitmap24 &Picture, const QByteArray &Header, const QString &Path)
{
    QTemporaryFile File(Path + QStringLiteral(".XXXXXX"));
    if (!File.open() || !WriteBmpTo(File, Picture, Header))
        return false;
    File.close();
    if (std::rename(QFile::encodeName(File.fileName()).constData(), QFile::encodeName(Path).constData()) != 0)
        return false;
    File.setAutoRemove(false);
    return true;
}

} // namespace

void WriteBmpFile(const Bitmap24 &Picture, const QString &Path, TDurability Durability)
{
    const qint64 ImageSize = qint64(Picture.BytesPerLine()) * Picture.Height();
    const QString FullPath = QFileInfo(Path).absoluteFilePath();
    if (ImageSize + BmpHeaderSize > std::numeric_limits<quint32>::max())
        throw CannotCreateFile(FullPath);
    const QByteArray Header = BmpHeader(Picture, ImageSize);
    if (Durability == TDurability::Synced) {
        const TSaved Saved = SaveSynced(Path, [&](QFileDevice &File) { return WriteBmpTo(File, Picture, Header); });
        if (Saved != TSaved::Saved)
            throw CannotCreateFile(FullPath, Saved == TSaved::DiskFull);
    } else if (!WriteRenamedOnly(Picture, Header, Path)) {
        throw CannotCreateFile(FullPath);
    }
}
