/*
 * Loads the same bytes by two routes and describes the first point where they disagree.
 * ToolkitLoad decodes with Qt and derives the display bytes, sample planes and frame values
 * itself, while FrameLoad takes them from the program's loader. Both fill a TLoadedImage with the
 * same layout, so LoadDifference can compare them field by field. A refused file comes back as a
 * result with Loaded false and a reason, not as an exception.
 */
#include "ToolkitImage.h"

#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <sstream>

namespace {

// Formats not listed here take the 8-bit path in ToolkitLoad, whatever their own depth.
bool IsDeep(QImage::Format Format)
{
    return Format == QImage::Format_Grayscale16 || Format == QImage::Format_RGBX64 || Format == QImage::Format_RGBA64
           || Format == QImage::Format_RGBA64_Premultiplied;
}

} // namespace

TLoadedImage ToolkitLoad(const QByteArray &Bytes, const char *Format)
{
    TLoadedImage Result;
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    QImageReader Reader(&Buffer, Format);
    // With both kinds of detection off, only the named format is tried, so bytes of another format
    // are refused instead of being decoded by a different plugin.
    Reader.setDecideFormatFromContent(false);
    Reader.setAutoDetectImageFormat(false);
    // The limit is in megabytes; a larger image makes the read fail and ends up as a refusal.
    Reader.setAllocationLimit(2048);
    QImage Decoded = Reader.read();
    if (Decoded.isNull()) {
        Result.Refusal = QStringLiteral("toolkit: ") + Reader.errorString();
        return Result;
    }
    // Premultiplied samples are scaled by their alpha, so they are brought back to plain colour
    // before being copied. The 8-bit formats other than RGB32 and ARGB32 become RGB32, leaving
    // PictureOf just those two layouts to handle.
    if (Decoded.format() == QImage::Format_RGBA64_Premultiplied)
        Decoded = Decoded.convertToFormat(QImage::Format_RGBA64);
    else if (!IsDeep(Decoded.format()) && Decoded.format() != QImage::Format_RGB32
             && Decoded.format() != QImage::Format_ARGB32)
        Decoded = Decoded.convertToFormat(QImage::Format_RGB32);
    const int Width = Decoded.width(), Height = Decoded.height();
    Result.Loaded = true;
    if (!IsDeep(Decoded.format())) {
        Result.Picture = PictureOf(Decoded);
        // Columns form the outer loop because Frame is stored column after column; the comparison
        // depends on that order. Channels stays 0 on this path.
        for (int X = 0; X < Width; ++X)
            for (int Y = 0; Y < Height; ++Y) {
                const std::uint8_t *Pixel = Result.Picture.Row(Y) + 3 * X;
                Result.Frame.push_back(Extended(Pixel[0] + Pixel[1] + Pixel[2]) / 3);
            }
    } else {
        const bool Grey = Decoded.format() == QImage::Format_Grayscale16;
        Result.Channels = Grey ? 1 : 3;
        Result.Picture = Bitmap24(Width, Height);
        Result.Samples.resize(std::size_t(Result.Channels) * Width * Height);
        // Scales the full 16-bit range to a byte, rounded to nearest: 128 gives 0, 129 gives 1 and
        // 65535 gives 255.
        const auto Display = [](quint16 V) { return std::uint8_t(RoundHalfEven(Extended(V) * 255 / 65535)); };
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                std::uint8_t *Pixel = Result.Picture.Row(Y) + 3 * X;
                const std::size_t At = std::size_t(Y) * Width + X;
                if (Grey) {
                    const quint16 V = reinterpret_cast<const quint16 *>(Decoded.constScanLine(Y))[X];
                    Result.Samples[At] = V;
                    Pixel[0] = Pixel[1] = Pixel[2] = Display(V);
                } else {
                    const QRgba64 C = reinterpret_cast<const QRgba64 *>(Decoded.constScanLine(Y))[X];
                    const std::size_t Plane = std::size_t(Width) * Height;
                    // Samples are stored as whole planes, red, green, then blue, each row after
                    // row, while the display pixel takes blue first. Alpha is not kept.
                    Result.Samples[At] = C.red();
                    Result.Samples[Plane + At] = C.green();
                    Result.Samples[2 * Plane + At] = C.blue();
                    Pixel[0] = Display(C.blue());
                    Pixel[1] = Display(C.green());
                    Pixel[2] = Display(C.red());
                }
            }
        // A second pass, since the samples were filled by rows and Frame needs columns. For grey
        // the choice never touches the second and third planes, which do not exist.
        for (int X = 0; X < Width; ++X)
            for (int Y = 0; Y < Height; ++Y) {
                const std::size_t At = std::size_t(Y) * Width + X, Plane = std::size_t(Width) * Height;
                Result.Frame.push_back(Grey ? Extended(Result.Samples[At])
                                            : Extended(std::uint32_t(Result.Samples[At]) + Result.Samples[Plane + At]
                                                       + Result.Samples[2 * Plane + At])
                                                  / 3);
            }
    }
    for (const Extended Value : Result.Frame)
        Result.Largest = std::max(Result.Largest, Value);
    return Result;
}

TFormatId FormatNamed(const char *ToolkitName)
{
    const QByteArray Name(ToolkitName);
    // A name other than "tiff" or "png" counts as JPEG, so a misspelt one is not reported here.
    return Name == "tiff" ? TFormatId::Tiff : Name == "png" ? TFormatId::Png : TFormatId::Jpeg;
}

TLoadedImage FrameLoad(const QByteArray &Bytes, const char *Format)
{
    TLoadedImage Result;
    LoadedFrame Loaded;
    try {
        Loaded.Frame.LoadPicture(FormatOf(FormatNamed(Format)).ReadBytes(Bytes), Loaded.Image);
    } catch (const QuivanError &Error) {
        Result.Refusal = Error.Message();
        return Result;
    }
    Result.Loaded = true;
    Result.Picture = Loaded.Image.Picture();
    if (const TDeepLayer *Deep = Loaded.Image.Deep()) {
        Result.Channels = Deep->Channels;
        // The deep layer must hold 16-bit samples; with another sample type std::get throws.
        const auto &Samples = std::get<TSampleVector<quint16>>(Deep->Samples);
        Result.Samples.assign(Samples.begin(), Samples.end());
    }
    // LastX and LastY are the last valid indices, hence the inclusive bounds.
    for (int X = 0; X <= Loaded.Frame.LastX; ++X)
        for (int Y = 0; Y <= Loaded.Frame.LastY; ++Y)
            Result.Frame.push_back(Loaded.Frame.Data[X][Y]);
    Result.Largest = Loaded.Frame.MaxValue;
    return Result;
}

// Checks run from the coarsest property to the finest and stop at the first mismatch. In the
// messages "before" means Expected and "now" means Actual.
std::string LoadDifference(const TLoadedImage &Expected, const TLoadedImage &Actual, bool GreyKept)
{
    std::ostringstream Out;
    if (Expected.Loaded != Actual.Loaded) {
        Out << (Expected.Loaded ? "loaded before, refused now: " + Actual.Refusal.toStdString()
                                : "refused before (" + Expected.Refusal.toStdString() + "), loaded now");
        return Out.str();
    }
    // Two refusals count as agreement, whatever their wording.
    if (!Expected.Loaded)
        return {};
    if (!(Expected.Picture == Actual.Picture))
        return "picture: " + FirstDifference(Expected.Picture, Actual.Picture);
    std::vector<quint16> Samples = Expected.Samples;
    int Channels = Expected.Channels;
    if (GreyKept && Channels == 3) {
        // Keeps the first plane only: 18 samples of a 6-pixel picture become 6. Frame needs no
        // such change, as the mean of three equal samples is the sample itself.
        Samples.resize(Samples.size() / 3);
        Channels = 1;
    }
    if (Channels != Actual.Channels)
        return "channels " + std::to_string(Channels) + " before, " + std::to_string(Actual.Channels) + " now";
    if (Samples != Actual.Samples) {
        for (std::size_t I = 0; I < Samples.size(); ++I)
            if (Samples[I] != Actual.Samples[I]) {
                Out << "sample " << I << ": " << Samples[I] << " before, " << Actual.Samples[I] << " now";
                return Out.str();
            }
        return "samples differ in count";
    }
    // The values are compared exactly, with no tolerance.
    if (Expected.Frame != Actual.Frame)
        return "frame values differ";
    if (Expected.Largest != Actual.Largest)
        return "largest value differs";
    return {};
}
