#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A 24-bit file of Width x Height with the given header size, rows stored top-down when
// TopDown, and Gap bytes between the headers and the pixels.
QByteArray Plain24(int Width, int Height, int InfoSize, bool TopDown, int Gap)
{
    const int RowSize = (Width * 3 + 3) & ~3;
    const int Offset = 14 + InfoSize + Gap;
    QByteArray Bytes(Offset + RowSize * Height, '\0');
    char *B = Bytes.data();
    B[0] = 'B';
    B[1] = 'M';
    qToLittleEndian<quint32>(quint32(Bytes.size()), B + 2);
    qToLittleEndian<quint32>(quint32(Offset), B + 10);
    qToLittleEndian<quint32>(quint32(InfoSize), B + 14);
    qToLittleEndian<qint32>(Width, B + 18);
    qToLittleEndian<qint32>(TopDown ? -Height : Height, B + 22);
    qToLittleEndian<quint16>(1, B + 26);
    qToLittleEndian<quint16>(24, B + 28);
    for (int I = Offset; I < Bytes.size(); ++I)
        B[I] = char(I * 37 + I / 7);
    return Bytes;
}

Bitmap24 Read(const QByteArray &Bytes, bool ThroughToolkit)
{
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    return ThroughToolkit ? PictureOf(DecodeBmp(Buffer)) : ReadBmp(Buffer);
}

struct PlainCase { const char *Name; QByteArray File; };

// The rows read straight from the file are the toolkit's decoding, byte for byte.
TEST(BmpReader, PlainFilesReadAsTheToolkitDecodesThem)
{
    const PlainCase Cases[] = {
        {"bottom-up, rows padded", Plain24(5, 4, 40, false, 0)},
        {"top-down", Plain24(7, 3, 40, true, 0)},
        {"a gap before the pixels", Plain24(4, 2, 40, false, 10)},
        {"version 4 header", Plain24(3, 5, 108, false, 0)},
        {"version 5 header", Plain24(6, 2, 124, true, 0)},
        {"one pixel", Plain24(1, 1, 40, false, 0)},
    };
    for (const PlainCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const Bitmap24 Direct = Read(C.File, false);
        const Bitmap24 Toolkit = Read(C.File, true);
        EXPECT_EQ(Direct, Toolkit) << FirstDifference(Toolkit, Direct);
    }
}

// A file short of its last rows is left to the toolkit, which decides what it is worth: the
// same picture, or the same refusal.
TEST(BmpReader, AShortFileIsNotReadStraight)
{
    const QByteArray Short = Plain24(8, 8, 40, false, 0).chopped(5);
    struct TOutcome
    {
        Bitmap24 Picture;
        QString Refusal;
    };
    const auto Outcome = [&](bool ThroughToolkit) {
        try {
            return TOutcome{Read(Short, ThroughToolkit), {}};
        } catch (const QuivanError &Error) {
            return TOutcome{{}, Error.Message()};
        }
    };
    const TOutcome Direct = Outcome(false);
    const TOutcome Toolkit = Outcome(true);
    EXPECT_EQ(Direct.Refusal, Toolkit.Refusal);
    EXPECT_EQ(Direct.Picture, Toolkit.Picture) << FirstDifference(Toolkit.Picture, Direct.Picture);
    EXPECT_FALSE(Toolkit.Picture.IsEmpty()) << "the toolkit reads what rows there are";
}

} // namespace
