#include "LoadPeak.h"

#include "Bitmap24.h"
#include "FitsCodec.h"
#include "ImageCodecs.h"
#include "Workers.h"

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

// What each worker may hold of its own whatever it does, the stack it used and the pool the C
// allocator keeps for its thread: a margin of half a megabyte each, more than a measure of one
// worker against eight tells apart from its noise.
qint64 WorkersOwn()
{
    return qint64(WorkerCount()) << 19;
}

// A side a header claims past the largest picture's is refused when the file loads: here it
// counts as that, and no product of sizes can overflow.
qint64 Side(qint64 Claimed)
{
    return std::clamp<qint64>(Claimed, 0, MaxPicturePixels);
}

// A load that holds at its end all it took.
TLoadMemory AllKept(qint64 Bytes)
{
    return {Bytes, Bytes};
}

// TIFF, PNG, JPEG, as their own readers find the header: deeper files keep two bytes a sample
// beside the picture, and a colour's codes are sums of four bytes. A file they leave to the
// toolkit (a TIFF of reals) is shown at 8 bits.
TLoadPeak ImagePeak(const QString &Path, TFormatId Format)
{
    QFile File(Path);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    try {
        const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(File, Format, Path);
        if (!Decoder)
            return {};
        TLoadPeak Peak;
        Peak.Width = Side(Decoder->Width());
        Peak.Height = Side(Decoder->Height());
        Peak.Channels = Decoder->Deep() ? Decoder->Channels() : 3;
        const qint64 Pixels = Peak.Width * Peak.Height;
        const qint64 Bytes = !Decoder->Deep()               ? Pixels * (PictureBytes + CodeBytes)
                             : Decoder->Channels() == 1 ? Pixels * (PictureBytes + 2 + CodeBytes)
                                                        : Pixels * (PictureBytes + 3 * 2 + 4);
        Peak.Whole = Peak.SamplesAlone = AllKept(Bytes + WorkersOwn());
        return Peak;
    } catch (const QuivanError &) {
        return {};
    }
}

// The bands the workers read a FITS file's samples through, none larger than the samples.
qint64 ReadBands(qint64 Samples)
{
    return std::min<qint64>(Samples, qint64(WorkerCount()) * FitsBandBytes);
}

// FITS: the file's bytes and the samples taken out of them, then the samples with the frame's
// values (two-byte codes for one- and two-byte samples, the samples' own width otherwise, a
// plane each for a colour) and the picture.
TLoadPeak FitsPeak(const QString &Path, bool Compressed)
{
    QFile File(Path);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(16 * FitsBlockSize) : QByteArray();
    const qint64 FileBytes = QFileInfo(Path).size();
    TLoadPeak Peak;
    if (Compressed) {
        const TCompressedShape Shape = CompressedShape(Head);
        Peak.Width = Side(Shape.Width);
        Peak.Height = Side(Shape.Height);
        Peak.Channels = Shape.Planes;
        const qint64 Bytes = std::min<qint64>(Shape.Bytes, 3 * 8 * MaxPicturePixels);
        Peak.SamplesAlone = {FileBytes + Bytes + Bytes + WorkersOwn(), Bytes + WorkersOwn()};
        Peak.Whole = AllKept(Peak.SamplesAlone.Peak + Peak.Width * Peak.Height * (PictureBytes + 8));
        return Peak;
    }
    const qint64 SampleBytes = std::clamp<qint64>(qAbs(FitsInteger(Head, "BITPIX")) / 8, 1, 8);
    Peak.Width = Side(FitsInteger(Head, "NAXIS1"));
    Peak.Height = Side(FitsInteger(Head, "NAXIS2"));
    Peak.Channels = FitsInteger(Head, "NAXIS") >= 3 && FitsInteger(Head, "NAXIS3") == 3 ? 3 : 1;
    const qint64 Pixels = Peak.Width * Peak.Height;
    const qint64 Samples = Pixels * Peak.Channels * SampleBytes;
    const qint64 Values = Pixels * Peak.Channels * std::max<qint64>(SampleBytes, CodeBytes);
    const qint64 Made = Samples + Values + Pixels * PictureBytes;
    Peak.SamplesAlone = {Samples + ReadBands(Samples) + WorkersOwn(), Samples + WorkersOwn()};
    Peak.Whole = {std::max({FileBytes + Samples, Samples + ReadBands(Samples), Made}) + WorkersOwn(), Made + WorkersOwn()};
    return Peak;
}

} // namespace

// Its picture and its codes; any but the usual 24-bit file is decoded by the toolkit first,
// four bytes a pixel.
TLoadPeak BmpLoadPeak(const QString &Path)
{
    QFile File(Path);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(54) : QByteArray();
    if (Head.size() < 54)
        return {};
    TLoadPeak Peak;
    Peak.Width = Side(qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 18))));
    Peak.Height = Side(qAbs(qint64(qFromLittleEndian<qint32>(Head.constData() + 22))));
    Peak.Channels = 3;
    const bool Plain = qFromLittleEndian<quint16>(Head.constData() + 28) == 24
                       && qFromLittleEndian<quint32>(Head.constData() + 30) == 0;
    // The toolkit's decoded copy is let go once the picture is made.
    const qint64 Pixels = Peak.Width * Peak.Height;
    Peak.Whole = {Pixels * (PictureBytes + CodeBytes + (Plain ? 0 : 4)) + WorkersOwn(),
                  Pixels * (PictureBytes + CodeBytes) + WorkersOwn()};
    Peak.SamplesAlone = Peak.Whole;
    return Peak;
}

TLoadPeak TiffLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Tiff);
}

TLoadPeak PngLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Png);
}

TLoadPeak JpegLoadPeak(const QString &Path)
{
    return ImagePeak(Path, TFormatId::Jpeg);
}

TLoadPeak FitsLoadPeak(const QString &Path)
{
    return FitsPeak(Path, false);
}

TLoadPeak CompressedFitsLoadPeak(const QString &Path)
{
    return FitsPeak(Path, true);
}
