#include "clsTrame.h"

#include "BmpFile.h"
#include "Errors.h"
#include "Formats.h"
#include "FileIO.h"
#include "ImageCodecs.h"
#include "Loading.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstring>

namespace {

// A 24-megapixel picture at 8 bytes a pixel, and the largest picture the frame takes at 4.
constexpr int DecodeLimitMegabytes = 2048;

// Grey level of a colour: its channels' sum over 3, unrounded, one entry a sum.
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

// The frame's values as codes filled band by band, Cell(X, Y) each, with the table of what
// each code stands for; Largest is the value of the largest code met.
template <typename Code, typename RowsReady, typename CellOf>
TFrameData TabledValues(const TImageDecoder &Decoder, RowsReady &&Rows, CellOf &&Cell, std::vector<Extended> Table,
                        Extended &Largest)
{
    Code LargestCode = 0;
    TTabledValues<Code> Codes;
    Codes.Codes = FillByRowBands<Code>(Decoder.Width(), Decoder.Height(), Rows, [&](Code &Stored, int X, int Y) {
        Stored = Cell(X, Y);
        LargestCode = std::max(LargestCode, Stored);
    });
    Codes.Table = std::move(Table);
    Largest = Codes.Table[LargestCode];
    return TFrameData(Decoder.Width(), Decoder.Height(), std::move(Codes));
}

// 8 bits a channel: each pixel's byte sum, as a bitmap's.
template <typename RowsReady>
TFrameData PictureValues(TImageDecoder &Decoder, RowsReady &&Rows, Extended &Largest)
{
    const Bitmap24 &Picture = Decoder.Picture();
    const auto Sum = [&](int X, int Y) {
        const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
        return std::uint16_t(Pixel[0] + Pixel[1] + Pixel[2]);
    };
    return TabledValues<std::uint16_t>(Decoder, Rows, Sum, GreyOfSum(765), Largest);
}

// 16-bit grey: each sample as it is.
template <typename RowsReady>
TFrameData GreyValues(TImageDecoder &Decoder, RowsReady &&Rows, Extended &Largest)
{
    const auto Sample = [&](int X, int Y) {
        const TDeepLayer &Layer = *Decoder.Layer();
        return std::get<TSampleVector<quint16>>(Layer.Samples)[Layer.IndexOf(0, X, Y)];
    };
    return TabledValues<std::uint16_t>(Decoder, Rows, Sample, Identity(65535), Largest);
}

// 16-bit colour: the sum of the three samples.
template <typename RowsReady>
TFrameData ColourValues(TImageDecoder &Decoder, RowsReady &&Rows, Extended &Largest)
{
    const auto Sum = [&](int X, int Y) {
        const TDeepLayer &Layer = *Decoder.Layer();
        const auto &Samples = std::get<TSampleVector<quint16>>(Layer.Samples);
        return std::uint32_t(Samples[Layer.IndexOf(0, X, Y)]) + Samples[Layer.IndexOf(1, X, Y)]
               + Samples[Layer.IndexOf(2, X, Y)];
    };
    return TabledValues<std::uint32_t>(Decoder, Rows, Sum, GreyOfSum(3 * 65535), Largest);
}

} // namespace

bool LoadPictureOnly(const QString &Path, PictureHolder &Image)
{
    const TFormat *Read = FormatOfPath(Path);
    if (Read && Read->Read) {
        QFile File(Path);
        OpenForReading(File);
        if (std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(File, Read->Id, QFileInfo(Path).absoluteFilePath())) {
            CheckFrameSize(Decoder->Width(), Decoder->Height());
            Decoder->Finish();
            Image.Assign(std::move(Decoder->Picture()), Decoder->TakeLayer());
            return true;
        }
    }
    OTrame Frame;
    return bool(Frame.LoadFromFile(Path, Image));
}

void OTrame::LoadImage(const QString &Path, TFormatId Format, PictureHolder &Image)
{
    QFile File(Path);
    OpenForReading(File);
    LoadDecoded(File, Format, QFileInfo(Path).absoluteFilePath(), Image);
}

void OTrame::LoadImageBytes(const QByteArray &Bytes, TFormatId Format, PictureHolder &Image)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    LoadDecoded(Buffer, Format, QString(), Image);
}

// The file's own reader, rows straight into the picture and its layer; the rare form it
// leaves (floating-point TIFF) to the toolkit.
void OTrame::LoadDecoded(QIODevice &Source, TFormatId Format, const QString &Name, PictureHolder &Image)
{
    std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(Source, Format, Name);
    if (Decoder) {
        LoadStreamed(*Decoder, Image);
        return;
    }
    Source.seek(0);
    LoadWithToolkit(Source, Format, Image);
}

// A frame that holds values keeps them until the whole file has been read and found sound;
// then it lets them go and makes the new ones from the picture and its layer. A frame with
// none makes its values as the rows arrive, in the same pass, while they are in the cache.
void OTrame::LoadStreamed(TImageDecoder &Decoder, PictureHolder &Image)
{
    const int Width = Decoder.Width();
    const int Height = Decoder.Height();
    CheckFrameSize(Width, Height);
    const bool Streamed = !HasPixels();
    if (!Streamed)
        Decoder.Finish();
    LetGoOfValues();
    const auto Rows = [&](int, int Bottom) {
        if (Streamed)
            Decoder.ReadRows(Bottom);
    };
    Extended Largest = 0;
    TFrameData Values = !Decoder.Deep()            ? PictureValues(Decoder, Rows, Largest)
                        : Decoder.Channels() == 1 ? GreyValues(Decoder, Rows, Largest)
                                                   : ColourValues(Decoder, Rows, Largest);
    if (Streamed)
        Decoder.Finish();
    Assign(std::move(Values), Largest, std::move(Decoder.Picture()), Decoder.TakeLayer(), Image);
}

namespace {

// Colour under an associated alpha, to 8 bits by the toolkit, then back to straight by exact
// division: the toolkit's own way back divides by an approximate reciprocal, whose last bits
// differ from one processor to another.
QImage Unpremultiplied(const QImage &Decoded)
{
    QImage Image = Decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (Image.isNull())
        throw OutOfMemory();
    for (int Y = 0; Y < Image.height(); ++Y) {
        auto *Pixels = reinterpret_cast<QRgb *>(Image.scanLine(Y));
        for (int X = 0; X < Image.width(); ++X) {
            const QRgb P = Pixels[X];
            const auto Straight = [&](int C) { return int(StraightColour(std::uint32_t(C), std::uint32_t(qAlpha(P)), 255)); };
            Pixels[X] = qRgb(Straight(qRed(P)), Straight(qGreen(P)), Straight(qBlue(P)));
        }
    }
    Image.reinterpretAsFormat(QImage::Format_RGB32);
    return Image;
}

} // namespace

// The toolkit's reader, whole, for the one form left to it: a TIFF of floating-point
// samples, which it shows at 8 bits a channel. It knows a format by its extension.
void OTrame::LoadWithToolkit(QIODevice &Source, TFormatId Format, PictureHolder &Image)
{
    const TFormat &Read = FormatOf(Format);
    const QString &Name = Read.StatusName;
    QImageReader Reader(&Source, Read.Extensions.first().mid(1).toLower().toLatin1());
    Reader.setDecideFormatFromContent(false);
    Reader.setAutoDetectImageFormat(false);
    Reader.setAllocationLimit(DecodeLimitMegabytes);
    const QSize Claimed = Reader.size();
    if (qint64(qAbs(Claimed.width())) * qAbs(Claimed.height()) > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Claimed.width()).arg(Claimed.height()));
    QImage Decoded = Reader.read();
    if (Decoded.isNull() || Decoded.width() <= 0 || Decoded.height() <= 0)
        throw InvalidImage(Name);
    CheckFrameSize(Decoded.width(), Decoded.height());
    if (Decoded.pixelFormat().premultiplied() == QPixelFormat::Premultiplied)
        Decoded = Unpremultiplied(Decoded);
    else if (Decoded.format() != QImage::Format_RGB32 && Decoded.format() != QImage::Format_ARGB32)
        Decoded = Decoded.convertToFormat(QImage::Format_RGB32);
    if (Decoded.isNull())
        throw OutOfMemory();
    LoadPicture(PictureOf(Decoded), Image);
}
