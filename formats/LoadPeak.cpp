#include "LoadPeak.h"

#include "FitsCodec.h"
#include "ImageCodecs.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

namespace {

// The picture shown, with a byte a pixel more for the decoders', treatments' and writer's
// working copies of rows and boxes.
constexpr qint64 PictureBytes = 3 + 1;
// The frame's values of a picture of 8 bits a channel, and of 16-bit grey: codes of two bytes.
constexpr qint64 CodeBytes = 2;

// TIFF, PNG, JPEG, as their own readers find the header: deeper files keep two bytes a sample
// beside the picture, and a colour's codes are sums of four bytes. A file they leave to the
// toolkit (a TIFF of reals) is shown at 8 bits.
qint64 ImagePeak(const QString &Path, TFormatId Format)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return 0;
    try {
        const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(File, Format, Path);
        if (!Decoder)
            return 0;
        const qint64 Pixels = qint64(Decoder->Width()) * Decoder->Height();
        if (!Decoder->Deep())
            return Pixels * (PictureBytes + CodeBytes);
        if (Decoder->Channels() == 1)
            return Pixels * (PictureBytes + 2 + CodeBytes);
        return Pixels * (PictureBytes + 3 * 2 + 4);
    } catch (const QuivanError &) {
        return 0;
    }
}

// FITS: the file's bytes and the samples taken out of them, then the samples with the frame's
// values (two-byte codes for one- and two-byte samples, the samples' own width otherwise, a
// plane each for a colour) and the picture.
qint64 FitsPeak(const QString &Path, bool Compressed)
{
    QFile File(Path);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(16 * FitsBlockSize) : QByteArray();
    const qint64 FileBytes = QFileInfo(Path).size();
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

// Its picture and its codes; any but the usual 24-bit file is decoded by the toolkit first,
// four bytes a pixel.
qint64 BmpLoadPeak(const QString &Path)
{
    QFile File(Path);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(54) : QByteArray();
    if (Head.size() < 54)
        return 0;
    const qint64 Pixels = qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 18)))
                          * qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 22)));
    const bool Plain = qFromLittleEndian<quint16>(Head.constData() + 28) == 24
                       && qFromLittleEndian<quint32>(Head.constData() + 30) == 0;
    return Pixels * (PictureBytes + CodeBytes + (Plain ? 0 : 4));
}

qint64 TiffLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Tiff);
}

qint64 PngLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Png);
}

qint64 JpegLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Jpeg);
}

qint64 FitsLoadPeak(const QString &Path)
{
    return FitsPeak(Path, false);
}

qint64 CompressedFitsLoadPeak(const QString &Path)
{
    return FitsPeak(Path, true);
}
