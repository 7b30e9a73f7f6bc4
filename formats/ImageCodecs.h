#pragma once

// TIFF, PNG and JPEG, read and written with libtiff, libpng and libjpeg directly. A reader
// checks the header against what the file can hold before anything is made for the picture,
// then decodes its rows straight into the 24-bit picture (and, for 16 bits a channel, the
// full-depth layer beside it): no decoded copy of the whole picture is ever held. A file cut
// short is refused ("Image PNG incomplète : NAME"); a damaged one too.

#include "Bitmap24.h"
#include "DeepLayer.h"
#include "FormatId.h"
#include "PictureRead.h"

#include <QIODevice>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A premultiplied sample V under alpha A, both out of Most, brought back to its straight
// value: V x Most / A to the nearest integer, a half going up, no more than Most. Exact
// integer arithmetic, so that the same file gives the same pixels on every processor. A zero
// alpha keeps what the 16-bit sample holds (0 in a well-made file) and gives black at 8 bits,
// as the pictures read so far had it.
constexpr std::uint32_t StraightColour(std::uint32_t V, std::uint32_t A, std::uint32_t Most)
{
    if (A == 0)
        return Most == 0xFFFF ? V : 0;
    const std::uint64_t Scaled = (std::uint64_t(V) * Most * 2 + A) / (std::uint64_t(A) * 2);
    return std::uint32_t(std::min<std::uint64_t>(Scaled, Most));
}

// A file whose header passed its checks. Rows are decoded top to bottom on demand: ReadRows
// gives the picture (and the layer) every row above Bottom. The pixels are exactly those the
// toolkit's readers gave (README.md, Formats, says where they went wrong and these do not).
class TImageDecoder
{
public:
    virtual ~TImageDecoder();

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // 16 bits a channel: the samples are kept in a full-depth layer of Channels() planes (1 or
    // 3), each display byte Round(v x 255 / 65535). Otherwise 8 bits: the picture alone.
    bool Deep() const { return FDeep; }
    int Channels() const { return FChannels; }

    // The first call makes the picture (and the layer); each call decodes the rows from the
    // last one's Bottom to this one's. Throws QuivanError when the file is cut or damaged.
    void ReadRows(int Bottom);
    // Whatever follows the last row, up to the end of the image's data: a file cut there is
    // refused too. Call after the last row.
    void Finish();

    // For a 16-bit file read straight through (a conversion): row after row, from the top,
    // its samples interleaved (grey, or red, green, blue) into Row, with neither the picture
    // nor the layer ever made. Only where CanStream().
    bool CanStream() const { return FDeep && RowByRow(); }
    void StreamRow(int Y, std::uint16_t *Row);

    Bitmap24 &Picture() { return FPicture; }
    std::unique_ptr<TDeepLayer> TakeLayer() { return std::move(FLayer); }
    const TDeepLayer *Layer() const { return FLayer.get(); }

protected:
    TImageDecoder(TFormatId Format, QString Name) : FFormat(Format), FName(std::move(Name)) {}

    // Set by the reader's header step, then checked: CheckFrameSize's limits.
    void SetShape(int Width, int Height, bool Deep, int Channels);
    virtual void DecodeRows(int Top, int Bottom) = 0;
    virtual void DecodeEnd() = 0;
    // False when the rows can only come all at once (an interlaced PNG).
    virtual bool RowByRow() const { return true; }

    // Row Y from samples: grey bytes, red-green-blue bytes, or 16-bit samples Step apart
    // (the first one grey, or the first three red, green, blue).
    void PutGrey8(int Y, const std::uint8_t *Grey);
    void PutRgb8(int Y, const std::uint8_t *Rgb, int Step);
    void PutGrey16(int Y, const std::uint16_t *Grey, int Step);
    void PutRgb16(int Y, const std::uint16_t *Rgb, int Step);

    // The refusals, naming the file.
    [[noreturn]] void Incomplete() const;
    [[noreturn]] void Damaged() const;
    [[noreturn]] void TooLarge(std::int64_t Width, std::int64_t Height) const;

    TFormatId FFormat;
    QString FName;
    Bitmap24 FPicture;
    std::unique_ptr<TDeepLayer> FLayer;

private:
    int FWidth = 0;
    int FHeight = 0;
    bool FDeep = false;
    int FChannels = 3;
    int FDone = 0;
    const std::uint8_t *FDisplay = nullptr;
    std::uint16_t *FStreamed = nullptr;
};

// Null when the format is none of TIFF, PNG and JPEG, or the file one of the rare variants left
// to the toolkit (a TIFF of floating-point samples); otherwise a decoder past its header, or
// QuivanError. Name is what the messages call the file.
std::unique_ptr<TImageDecoder> OpenImageDecoder(QIODevice &Source, TFormatId Format, const QString &Name);

// A TIFF, PNG or JPEG file whole, by its own reader; the rare variant left to the toolkit (a TIFF
// of floating-point samples) by the toolkit's, at 8 bits a channel. Bits: 16 for a full-depth
// picture, 8 otherwise.
TPictureRead ReadImage(QIODevice &Source, TFormatId Format, const QString &Name);

// What a writer takes: Rows(Y, Row) fills row Y, samples interleaved (grey, or red, green,
// blue), 8 or 16 bits each in the machine's own order.
struct TRowSource
{
    int Width = 0;
    int Height = 0;
    int Channels = 3;
    int Bits = 8;
    std::function<void(int Y, void *Row)> Rows;
};

// False when the device refused a byte. The PNG is compressed at zlib level PngLevel.
constexpr int PngLevel = 2;
bool WritePng(QIODevice &Device, const TRowSource &Source);
// Uncompressed, strips of about 4 MB, big-endian: what the toolkit wrote, tag for tag.
bool WriteTiff(QIODevice &Device, const TRowSource &Source);

// Internal to the readers.
std::unique_ptr<TImageDecoder> OpenPng(QIODevice &Source, const QString &Name);
std::unique_ptr<TImageDecoder> OpenTiff(QIODevice &Source, const QString &Name);
std::unique_ptr<TImageDecoder> OpenJpeg(QIODevice &Source, const QString &Name);
