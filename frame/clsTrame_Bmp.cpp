#include "clsTrame.h"

#include "BmpFile.h"
#include "FileIO.h"
#include "Loading.h"

#include <QBuffer>
#include <QFile>

namespace {

// Grey level of a colour: its byte sum over 3, unrounded; only 766 sums can occur, so a pixel
// is held as its sum.
std::vector<Extended> GreyOfSum()
{
    std::vector<Extended> Grey(766);
    for (int Sum = 0; Sum < 766; ++Sum)
        Grey[std::size_t(Sum)] = Extended(Sum) / 3;
    return Grey;
}

} // namespace

void OTrame::LoadBmp(const QString &Path, PictureHolder &Image)
{
    QFile File(Path);
    OpenForReading(File);
    LoadDecodedBmp(DecodeBmp(File), Image);
}

void OTrame::LoadBmpBytes(const QByteArray &Bytes, PictureHolder &Image)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    LoadDecodedBmp(DecodeBmp(Buffer), Image);
}

// One pass: each band of rows becomes picture rows, then byte sums while still in cache.
void OTrame::LoadDecodedBmp(const QImage &Decoded, PictureHolder &Image)
{
    const int Width = Decoded.width();
    const int Height = Decoded.height();
    CheckFrameSize(Width, Height);
    Bitmap24 Picture(Width, Height);
    const auto ConvertRows = [&](int Top, int Bottom) {
        for (int Y = Top; Y < Bottom; ++Y) {
            const QRgb *Source = reinterpret_cast<const QRgb *>(Decoded.constScanLine(Y));
            std::uint8_t *Target = Picture.Row(Y);
            for (int X = 0; X < Width; ++X) {
                Target[3 * X] = std::uint8_t(qBlue(Source[X]));
                Target[3 * X + 1] = std::uint8_t(qGreen(Source[X]));
                Target[3 * X + 2] = std::uint8_t(qRed(Source[X]));
            }
        }
    };
    // Compared as byte sums: the same order as the grey levels, without an Extended a pixel.
    std::uint16_t LargestSum = 0;
    TTabledValues<std::uint16_t> Values;
    Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, ConvertRows, [&](std::uint16_t &Cell, int X, int Y) {
        const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
        Cell = std::uint16_t(Pixel[0] + Pixel[1] + Pixel[2]);
        LargestSum = std::max(LargestSum, Cell);
    });
    Values.Table = GreyOfSum();
    const Extended Largest = Values.Table[LargestSum];
    Assign(TFrameData(Width, Height, std::move(Values)), Largest, std::move(Picture), Image);
}
