#include "clsTrame.h"

#include "BmpFile.h"
#include "FileIO.h"
#include "Loading.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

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

int OTrame::LoadBmp(const QString &Path, PictureHolder &Image)
{
    QFile File(Path);
    OpenForReading(File);
    // The bits a pixel, at byte 28 of any bitmap the reader takes.
    const QByteArray Head = File.peek(30);
    LoadPicture(ReadBmp(File), Image);
    return Head.size() < 30 ? 0 : qFromLittleEndian<quint16>(Head.constData() + 28);
}

void OTrame::LoadBmpBytes(const QByteArray &Bytes, PictureHolder &Image)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    LoadPicture(ReadBmp(Buffer), Image);
}

// Byte sums rather than grey levels: they order the same, without an Extended a pixel.
void OTrame::TakePictureValues(const Bitmap24 &Picture)
{
    const int Width = Picture.Width();
    const int Height = Picture.Height();
    CheckFrameSize(Width, Height);
    LetGoOfValues();
    std::uint16_t LargestSum = 0;
    TTabledValues<std::uint16_t> Values;
    Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, [](int, int) {}, [&](std::uint16_t &Cell, int X, int Y) {
        const std::uint8_t *Pixel = Picture.Row(Y) + 3 * X;
        Cell = std::uint16_t(Pixel[0] + Pixel[1] + Pixel[2]);
        LargestSum = std::max(LargestSum, Cell);
    });
    Values.Table = GreyOfSum();
    MaxValue = Values.Table[LargestSum];
    LastX = Width - 1;
    LastY = Height - 1;
    Data = TFrameData(Width, Height, std::move(Values));
}

void OTrame::LoadPicture(Bitmap24 &&Picture, PictureHolder &Image)
{
    TakePictureValues(Picture);
    Image.Assign(std::move(Picture));
}
