#include "FrameMemory.h"

#include "FitsCodec.h"
#include "Formats.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>

namespace {

// The picture shown, with a byte a pixel more for the decoders', treatments' and writer's
// working copies of rows and boxes.
constexpr qint64 PictureBytes = 3 + 1;
// The frame's values of a picture of 8 bits a channel, and of 16-bit grey: codes of two bytes.
constexpr qint64 CodeBytes = 2;

// A bitmap: its picture and its codes; any but the usual 24-bit file is decoded by the toolkit
// first, four bytes a pixel.
qint64 BmpPeak(const QString &Input)
{
    QFile File(Input);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(54) : QByteArray();
    if (Head.size() < 54)
        return 0;
    const qint64 Pixels = qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 18)))
                          * qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 22)));
    const bool Plain = qFromLittleEndian<quint16>(Head.constData() + 28) == 24
                       && qFromLittleEndian<quint32>(Head.constData() + 30) == 0;
    return Pixels * (PictureBytes + CodeBytes + (Plain ? 0 : 4));
}

// TIFF and PNG: deeper files keep two bytes a sample beside the picture, and a colour's codes
// are sums of four bytes.
qint64 ImagePeak(const QString &Input, const char *Format)
{
    QImageReader Reader(Input, Format);
    Reader.setDecideFormatFromContent(false);
    Reader.setAutoDetectImageFormat(false);
    const qint64 Pixels = qint64(qAbs(Reader.size().width())) * qAbs(Reader.size().height());
    const QImage::Format Kind = Reader.imageFormat();
    if (Kind == QImage::Format_Grayscale16)
        return Pixels * (PictureBytes + 2 + CodeBytes);
    if (Kind == QImage::Format_RGBX64 || Kind == QImage::Format_RGBA64 || Kind == QImage::Format_RGBA64_Premultiplied)
        return Pixels * (PictureBytes + 3 * 2 + 4);
    return Pixels * (PictureBytes + CodeBytes);
}

// FITS: the file's bytes and the samples taken out of them, then the samples with the frame's
// values (two-byte codes for one- and two-byte samples, the samples' own width otherwise, a
// plane each for a colour) and the picture.
qint64 FitsPeak(const QString &Input, bool Compressed)
{
    QFile File(Input);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(16 * FitsBlockSize) : QByteArray();
    const qint64 FileBytes = QFileInfo(Input).size();
    if (Compressed) {
        const TCompressedShape Shape = CompressedShape(Head);
        return FileBytes + Shape.Bytes + Shape.Bytes + Shape.Pixels * (PictureBytes + 8);
    }
    const qint64 SampleBytes = std::clamp<qint64>(qAbs(FitsInteger(Head, "BITPIX")) / 8, 1, 8);
    const qint64 Pixels = std::max<qint64>(FitsInteger(Head, "NAXIS1"), 0) * std::max<qint64>(FitsInteger(Head, "NAXIS2"), 0);
    const qint64 Planes = FitsInteger(Head, "NAXIS") >= 3 && FitsInteger(Head, "NAXIS3") == 3 ? 3 : 1;
    const qint64 Samples = Pixels * Planes * SampleBytes;
    const qint64 Values = Pixels * Planes * std::max<qint64>(SampleBytes, CodeBytes);
    return std::max(FileBytes + Samples, Samples + Values + Pixels * PictureBytes);
}

} // namespace

qint64 FramePeak(const QString &Input)
{
    const TFormat *Format = FormatOfPath(Input);
    switch (Format ? Format->Id : TFormatId::Bmp) {
    case TFormatId::Bmp: return BmpPeak(Input);
    case TFormatId::Fits: return FitsPeak(Input, false);
    case TFormatId::CompressedFits: return FitsPeak(Input, true);
    case TFormatId::Tiff: return ImagePeak(Input, "tiff");
    case TFormatId::Png: return ImagePeak(Input, "png");
    case TFormatId::Jpeg: return ImagePeak(Input, "jpeg");
    }
    return 0;
}

qint64 AvailableMemory()
{
    QFile File("/proc/meminfo");
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A /proc file claims a size of 0: read it to its end rather than up to its size.
    for (const QByteArray &Line : File.readAll().split('\n'))
        if (Line.startsWith("MemAvailable:"))
            return Line.simplified().split(' ').value(1).toLongLong() * 1024;
    return 0;
}
