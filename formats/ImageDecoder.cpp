/*
 * Does the work common to the row decoders: it makes the picture and the layer, counts the rows
 * done and stores each decoded row. A format's reader sets the shape from its header; ReadRows or
 * StreamRow then calls its DecodeRows, which hands rows back through the Put methods, and Finish
 * ends the read. A decoder either fills a picture or streams, never both. ReadImage runs the whole
 * sequence, and turns to Qt's reader when no decoder takes the file.
 */
#include "ImageCodecs.h"

#include "BmpFile.h"
#include "Errors.h"
#include "Extended.h"
#include "Formats.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// Display byte of a 16-bit sample: Round(v x 255 / 65535), once for every value.
const std::uint8_t *DisplayBytes()
{
    // Built at the first call and kept. The quotient is v / 257: 1000 gives 3.89, so 4. As 257 is
    // odd, no value falls on a half.
    static const std::vector<std::uint8_t> Bytes = [] {
        std::vector<std::uint8_t> Table(65536);
        for (unsigned Value = 0; Value < 65536; ++Value)
            Table[Value] = std::uint8_t(RoundHalfEven(Extended(Value) * 255 / 65535));
        return Table;
    }();
    return Bytes.data();
}

} // namespace

TImageDecoder::~TImageDecoder() = default;

// Only notes the shape. Nothing is allocated before ReadRows, so a caller can still refuse the
// size. At 8 bits the channels are always 3, those of the 24-bit picture, even for a grey file.
void TImageDecoder::SetShape(int Width, int Height, bool Deep, int Channels)
{
    FWidth = Width;
    FHeight = Height;
    FDeep = Deep;
    FChannels = Deep ? Channels : 3;
}

void TImageDecoder::ReadRows(int Bottom)
{
    Bottom = std::min(Bottom, FHeight);
    // An empty picture marks the first call, so the shape must be set by then.
    if (FPicture.IsEmpty()) {
        FPicture = Bitmap24(FWidth, FHeight);
        if (FDeep) {
            FLayer = std::make_unique<TDeepLayer>();
            FLayer->Width = FWidth;
            FLayer->Height = FHeight;
            FLayer->Channels = FChannels;
            // The range is that of the sample type, not one learnt from the file, so a dark
            // picture stays dark.
            FLayer->Rule.Min = 0;
            FLayer->Rule.Max = 65535;
            // Widened before multiplying: 3 x 30000 x 30000 is 2.7 thousand million, more than an
            // int holds.
            FLayer->Samples = TSampleVector<quint16>(std::size_t(FChannels) * std::size_t(FWidth) * std::size_t(FHeight));
            FDisplay = DisplayBytes();
        }
    }
    // ReadRows(100) then ReadRows(250) decodes rows 0 to 99, then 100 to 249; a Bottom already
    // reached does nothing. FDone moves only once the rows are decoded, so a throw leaves it where
    // it was.
    if (Bottom > FDone) {
        DecodeRows(FDone, Bottom);
        FDone = Bottom;
    }
}

void TImageDecoder::Finish()
{
    // After streaming, ReadRows would make the picture that streaming avoids, so the caller must
    // have asked for every row itself. Otherwise the rows still to come are decoded here, all of
    // them if ReadRows was never called.
    if (FStreamed == nullptr)
        ReadRows(FHeight);
    DecodeEnd();
}

void TImageDecoder::StreamRow(int Y, std::uint16_t *Row)
{
    // A breach is the caller's mistake, not the file's, hence a logic_error and not a refusal.
    if (!CanStream() || Y != FDone || !FPicture.IsEmpty())
        throw std::logic_error("TImageDecoder::StreamRow: rows in order, on a 16-bit file read row by row");
    // Sends the 16-bit Put methods to the caller's row, which needs room for Width() x Channels()
    // samples. It stays set afterwards: Finish knows by it that the file was streamed.
    FStreamed = Row;
    DecodeRows(Y, Y + 1);
    FDone = Y + 1;
}

void TImageDecoder::PutGrey8(int Y, const std::uint8_t *Grey)
{
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < FWidth; ++X, Target += 3)
        Target[0] = Target[1] = Target[2] = Grey[X];
}

// Step is the distance from one pixel to the next, so 4 passes over a fourth sample. Red and blue
// change places, the picture being blue first.
void TImageDecoder::PutRgb8(int Y, const std::uint8_t *Rgb, int Step)
{
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < FWidth; ++X, Target += 3, Rgb += Step) {
        Target[0] = Rgb[2];
        Target[1] = Rgb[1];
        Target[2] = Rgb[0];
    }
}

void TImageDecoder::PutGrey16(int Y, const std::uint16_t *Grey, int Step)
{
    // Must come first: when streaming there is no layer or picture, and the lines below use both.
    if (FStreamed) {
        for (int X = 0; X < FWidth; ++X, Grey += Step)
            FStreamed[X] = *Grey;
        return;
    }
    quint16 *Samples = std::get<TSampleVector<quint16>>(FLayer->Samples).data() + FLayer->IndexOf(0, 0, Y);
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < FWidth; ++X, Target += 3, Grey += Step) {
        const std::uint16_t Value = *Grey;
        Samples[X] = Value;
        Target[0] = Target[1] = Target[2] = FDisplay[Value];
    }
}

void TImageDecoder::PutRgb16(int Y, const std::uint16_t *Rgb, int Step)
{
    if (FStreamed) {
        std::uint16_t *Out = FStreamed;
        for (int X = 0; X < FWidth; ++X, Out += 3, Rgb += Step) {
            Out[0] = Rgb[0];
            Out[1] = Rgb[1];
            Out[2] = Rgb[2];
        }
        return;
    }
    // The layer ReadRows made holds quint16 samples; std::get would throw on any other type.
    auto &Samples = std::get<TSampleVector<quint16>>(FLayer->Samples);
    quint16 *Red = Samples.data() + FLayer->IndexOf(0, 0, Y);
    quint16 *Green = Samples.data() + FLayer->IndexOf(1, 0, Y);
    quint16 *Blue = Samples.data() + FLayer->IndexOf(2, 0, Y);
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < FWidth; ++X, Target += 3, Rgb += Step) {
        Red[X] = Rgb[0];
        Green[X] = Rgb[1];
        Blue[X] = Rgb[2];
        // Samples 65535, 0, 257 go to their planes as they are, and to the picture as bytes 1, 0,
        // 255.
        Target[0] = FDisplay[Rgb[2]];
        Target[1] = FDisplay[Rgb[1]];
        Target[2] = FDisplay[Rgb[0]];
    }
}

void TImageDecoder::Incomplete() const
{
    throw IncompleteImage(FormatOf(FFormat).StatusName, FName);
}

void TImageDecoder::Damaged() const
{
    throw InvalidImage(FormatOf(FFormat).StatusName);
}

void TImageDecoder::TooLarge(std::int64_t Width, std::int64_t Height) const
{
    throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Width).arg(Height));
}

std::unique_ptr<TImageDecoder> OpenImageDecoder(QIODevice &Source, TFormatId Format, const QString &Name)
{
    // Every id is listed and there is no default, so that a compiler can warn when a new one is
    // left out.
    switch (Format) {
    case TFormatId::Tiff: return OpenTiff(Source, Name);
    case TFormatId::Png: return OpenPng(Source, Name);
    case TFormatId::Jpeg: return OpenJpeg(Source, Name);
    case TFormatId::Bmp:
    case TFormatId::Fits:
    case TFormatId::CompressedFits: break;
    }
    return nullptr;
}

namespace {

// A 24-megapixel picture at 8 bytes a pixel, and the largest picture the frame takes at 4.
constexpr int DecodeLimitMegabytes = 2048;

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
            // Red 64 under alpha 128 is 127.5, and (64 x 255 x 2 + 128) / 256 gives 128.
            const auto Straight = [&](int C) { return int(StraightColour(std::uint32_t(C), std::uint32_t(qAlpha(P)), 255)); };
            Pixels[X] = qRgb(Straight(qRed(P)), Straight(qGreen(P)), Straight(qBlue(P)));
        }
    }
    // qRgb made every pixel opaque, so the same bytes can be relabelled without a conversion.
    Image.reinterpretAsFormat(QImage::Format_RGB32);
    return Image;
}

// The toolkit's reader, whole, for the one form left to it: a TIFF of floating-point
// samples, which it shows at 8 bits a channel. It knows a format by its extension.
Bitmap24 ReadWithToolkit(QIODevice &Source, TFormatId Format)
{
    const TFormat &Read = FormatOf(Format);
    const QString &Name = Read.StatusName;
    QImageReader Reader(&Source, Read.Extensions.first().mid(1).toLower().toLatin1());
    // With both guesses off, the extension given above alone chooses the reader.
    Reader.setDecideFormatFromContent(false);
    Reader.setAutoDetectImageFormat(false);
    Reader.setAllocationLimit(DecodeLimitMegabytes);
    // Checked before the pixels are decoded. A size Qt cannot tell is -1 x -1, which passes here
    // and leaves the decision to the checks after the read.
    const QSize Claimed = Reader.size();
    if (qint64(qAbs(Claimed.width())) * qAbs(Claimed.height()) > MaxPicturePixels)
        throw QuivanError(QStringLiteral("Image trop grande (%1 x %2 pixels)").arg(Claimed.width()).arg(Claimed.height()));
    QImage Decoded = Reader.read();
    if (Decoded.isNull() || Decoded.width() <= 0 || Decoded.height() <= 0)
        throw InvalidImage(Name);
    CheckFrameSize(Decoded.width(), Decoded.height());
    // Tested first, or the plain conversion below would undo the alpha in the toolkit's own way.
    if (Decoded.pixelFormat().premultiplied() == QPixelFormat::Premultiplied)
        Decoded = Unpremultiplied(Decoded);
    else if (Decoded.format() != QImage::Format_RGB32 && Decoded.format() != QImage::Format_ARGB32)
        Decoded = Decoded.convertToFormat(QImage::Format_RGB32);
    if (Decoded.isNull())
        throw OutOfMemory();
    return PictureOf(Decoded);
}

} // namespace

TPictureRead ReadImage(QIODevice &Source, TFormatId Format, const QString &Name)
{
    TPictureRead Read;
    if (const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(Source, Format, Name)) {
        CheckFrameSize(Decoder->Width(), Decoder->Height());
        Decoder->Finish();
        Read.Picture = std::move(Decoder->Picture());
        Read.Layer = Decoder->TakeLayer();
    } else {
        // Looking for a decoder may have moved the device, and the toolkit must start at the first
        // byte.
        Source.seek(0);
        Read.Picture = ReadWithToolkit(Source, Format);
    }
    // Having a layer is what makes a picture deep, so this comes after the layer is taken.
    Read.File.Deep = Read.Layer != nullptr;
    Read.File.Bits = Read.File.Deep ? 16 : 8;
    return Read;
}
