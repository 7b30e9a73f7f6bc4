#include "clsTrame.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FileIO.h"
#include "Loading.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace {

// A 24-megapixel picture at 8 bytes a pixel, and the largest picture the frame takes at 4.
constexpr int DecodeLimitMegabytes = 2048;

bool IsDeep(QImage::Format Format)
{
    return Format == QImage::Format_Grayscale16 || Format == QImage::Format_RGBX64 || Format == QImage::Format_RGBA64
           || Format == QImage::Format_RGBA64_Premultiplied;
}

// Display byte of a 16-bit channel: Round(v x 255 / 65535), once for every value.
std::vector<std::uint8_t> DisplayBytes()
{
    std::vector<std::uint8_t> Bytes(65536);
    for (unsigned Value = 0; Value < 65536; ++Value)
        Bytes[Value] = std::uint8_t(RoundHalfEven(Extended(Value) * 255 / 65535));
    return Bytes;
}

// Grey level of a 16-bit colour: the sum of its channels over 3, unrounded, one entry a sum.
std::vector<Extended> GreyOfSum(unsigned Largest)
{
    std::vector<Extended> Grey(Largest + 1);
    for (unsigned Sum = 0; Sum <= Largest; ++Sum)
        Grey[Sum] = Extended(Sum) / 3;
    return Grey;
}

std::vector<Extended> Identity(unsigned Largest)
{
    std::vector<Extended> Values(Largest + 1);
    for (unsigned Value = 0; Value <= Largest; ++Value)
        Values[Value] = Extended(Value);
    return Values;
}

} // namespace

void OTrame::LoadImage(const QString &Path, const char *Format, PictureHolder &Image)
{
    QFile File(Path);
    OpenForReading(File);
    LoadDecoded(File, Format, Image);
}

void OTrame::LoadImageBytes(const QByteArray &Bytes, const char *Format, PictureHolder &Image)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    LoadDecoded(Buffer, Format, Image);
}

// 8 bits a channel go exactly the way of a bitmap of the same pixels; deeper ones keep their
// samples beside the picture shown.
void OTrame::LoadDecoded(QIODevice &Source, const char *Format, PictureHolder &Image)
{
    const QString Name = QString::fromLatin1(Format).toUpper();
    QImageReader Reader(&Source, Format);
    Reader.setDecideFormatFromContent(false);
    // Only the format the extension names: left to guess from the content, the toolkit takes
    // a GIF header named .png for a GIF and allocates the whole canvas it claims, from a few
    // bytes.
    Reader.setAutoDetectImageFormat(false);
    Reader.setAllocationLimit(DecodeLimitMegabytes);
    // A header is easy to forge: a claim beyond the largest picture is refused before
    // anything is allocated for it.
    const QSize Claimed = Reader.size();
    if (qint64(qAbs(Claimed.width())) * qAbs(Claimed.height()) > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Claimed.width()).arg(Claimed.height()));
    QImage Decoded = Reader.read();
    if (Decoded.isNull() || Decoded.width() <= 0 || Decoded.height() <= 0)
        throw InvalidImage(Name);
    CheckFrameSize(Decoded.width(), Decoded.height());
    if (Decoded.format() == QImage::Format_RGBA64_Premultiplied)
        Decoded = Decoded.convertToFormat(QImage::Format_RGBA64);
    else if (!IsDeep(Decoded.format()) && Decoded.format() != QImage::Format_RGB32
             && Decoded.format() != QImage::Format_ARGB32)
        Decoded = Decoded.convertToFormat(QImage::Format_RGB32);
    if (Decoded.isNull())
        throw OutOfMemory();
    if (IsDeep(Decoded.format()))
        LoadDeep(Decoded, Image);
    else
        LoadPicture(PictureOf(Decoded), Image);
}

// One pass: each band of rows becomes picture rows and layer rows, then the frame's codes
// while still in cache.
void OTrame::LoadDeep(const QImage &Decoded, PictureHolder &Image)
{
    const int Width = Decoded.width();
    const int Height = Decoded.height();
    const bool Grey = Decoded.format() == QImage::Format_Grayscale16;
    LetGoOfValues();
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = Width;
    Layer->Height = Height;
    Layer->Channels = Grey ? 1 : 3;
    Layer->Rule.Min = 0;
    Layer->Rule.Max = 65535;
    TSampleVector<quint16> Samples(std::size_t(Layer->Channels) * std::size_t(Width) * std::size_t(Height));
    Bitmap24 Picture(Width, Height);
    const std::vector<std::uint8_t> Display = DisplayBytes();
    const auto ConvertRows = [&](int Top, int Bottom) {
        for (int Y = Top; Y < Bottom; ++Y) {
            std::uint8_t *Target = Picture.Row(Y);
            if (Grey) {
                const quint16 *Source = reinterpret_cast<const quint16 *>(Decoded.constScanLine(Y));
                std::memcpy(Samples.data() + Layer->IndexOf(0, 0, Y), Source, sizeof(quint16) * std::size_t(Width));
                for (int X = 0; X < Width; ++X)
                    std::memset(Target + 3 * X, Display[Source[X]], 3);
                continue;
            }
            const QRgba64 *Source = reinterpret_cast<const QRgba64 *>(Decoded.constScanLine(Y));
            quint16 *Red = Samples.data() + Layer->IndexOf(0, 0, Y);
            quint16 *Green = Samples.data() + Layer->IndexOf(1, 0, Y);
            quint16 *Blue = Samples.data() + Layer->IndexOf(2, 0, Y);
            for (int X = 0; X < Width; ++X) {
                Red[X] = Source[X].red();
                Green[X] = Source[X].green();
                Blue[X] = Source[X].blue();
                Target[3 * X] = Display[Blue[X]];
                Target[3 * X + 1] = Display[Green[X]];
                Target[3 * X + 2] = Display[Red[X]];
            }
        }
    };
    TFrameData Values;
    Extended Largest = 0;
    if (Grey) {
        std::uint16_t LargestCode = 0;
        TTabledValues<std::uint16_t> Codes;
        Codes.Codes = FillByRowBands<std::uint16_t>(Width, Height, ConvertRows, [&](std::uint16_t &Cell, int X, int Y) {
            Cell = Samples[Layer->IndexOf(0, X, Y)];
            LargestCode = std::max(LargestCode, Cell);
        });
        Codes.Table = Identity(65535);
        Largest = Codes.Table[LargestCode];
        Values = TFrameData(Width, Height, std::move(Codes));
    } else {
        std::uint32_t LargestSum = 0;
        TTabledValues<std::uint32_t> Codes;
        Codes.Codes = FillByRowBands<std::uint32_t>(Width, Height, ConvertRows, [&](std::uint32_t &Cell, int X, int Y) {
            Cell = std::uint32_t(Samples[Layer->IndexOf(0, X, Y)]) + Samples[Layer->IndexOf(1, X, Y)]
                   + Samples[Layer->IndexOf(2, X, Y)];
            LargestSum = std::max(LargestSum, Cell);
        });
        Codes.Table = GreyOfSum(3 * 65535);
        Largest = Codes.Table[LargestSum];
        Values = TFrameData(Width, Height, std::move(Codes));
    }
    Layer->Samples = std::move(Samples);
    Assign(std::move(Values), Largest, std::move(Picture), std::move(Layer), Image);
}
