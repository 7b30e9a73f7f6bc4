#include "clsTrame.h"

#include "BmpFile.h"
#include "FileIO.h"

#include <QBuffer>
#include <QFile>
#include <array>

namespace {

// Grey level of a colour: its byte sum over 3, unrounded; only 766 sums can occur.
const std::array<Extended, 766> &GreyOfSum()
{
    static const std::array<Extended, 766> Table = [] {
        std::array<Extended, 766> Grey{};
        for (int Sum = 0; Sum < 766; ++Sum)
            Grey[Sum] = Extended(Sum) / 3;
        return Grey;
    }();
    return Table;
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

// One pass: each band of rows becomes picture rows, then grey levels while still in cache.
void OTrame::LoadDecodedBmp(const QImage &Decoded, PictureHolder &Image)
{
    const int Width = Decoded.width();
    Bitmap24 Picture(Width, Decoded.height());
    TFrameData Values(Width, Decoded.height());
    const auto &Grey = GreyOfSum();
    int LargestSum = 0;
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
    // The values are streamed from the table as bytes and compared as byte sums: the same
    // results as Extended arithmetic, without a round trip through the x87 stack a pixel.
    FillByRowBands(Values, ConvertRows, [&](Extended &Target, int X, int Y) {
        const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
        const int Sum = Pixel[0] + Pixel[1] + Pixel[2];
        LargestSum = std::max(LargestSum, Sum);
        StreamInto(Target, Grey[Sum]);
    });
    TakeLoaded(std::move(Values), Grey[LargestSum], std::move(Picture), Image);
}
