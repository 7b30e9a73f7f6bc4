// Writes a night of frames for the batch benchmark: COUNT 6000 x 4000 16-bit FITS frames
// (BZERO 32768) in FOLDER, each a noisy sky with a few thousand stars that "Auto" treats.
// With --colour, one uncompressed 16-bit RGB TIFF of WIDTH x HEIGHT instead (the same sky
// in three shades), for the TIFF round trips of bench/peer-bench.
#include "Noise.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
// Must stay above 56, twice the 28 pixels a star can reach from its grid point, or neighbouring
// stars could overlap.
constexpr int StarSpacing = 120;

// Sky level 1000 with noise, and stars on a jittered grid, each frame's grid its own.
std::vector<int> Sky(int Frame, int Width = ::Width, int Height = ::Height)
{
    std::vector<int> Values(std::size_t(Width) * Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Values[std::size_t(Y) * Width + X] = 1000 + int(Mix(quint32(Frame * 7919 + Y * Width + X)) % 200);
    // Grid points keep 60 pixels from the edges. A star moves at most 20 from its point and is
    // drawn 8 further, 28 in all, which is why the loops below need no bounds check. A picture of
    // 120 pixels or less in either direction gets no stars.
    for (int GridY = StarSpacing / 2; GridY < Height - StarSpacing / 2; GridY += StarSpacing)
        for (int GridX = StarSpacing / 2; GridX < Width - StarSpacing / 2; GridX += StarSpacing) {
            const quint32 Seed = Mix(quint32(Frame * 104729 + GridY * Width + GridX));
            const int CentreX = GridX + int(Seed % 41) - 20, CentreY = GridY + int((Seed >> 8) % 41) - 20;
            // Sixteen bits modulo 55000 give a peak from 5000 to 59999; the spread is 1, 2 or 3
            // pixels.
            const double Peak = 5000 + (Seed >> 16) % 55000, Spread = 1.0 + (Seed >> 12) % 3;
            for (int Y = CentreY - 8; Y <= CentreY + 8; ++Y)
                for (int X = CentreX - 8; X <= CentreX + 8; ++X) {
                    const double Distance2 = double(X - CentreX) * (X - CentreX) + double(Y - CentreY) * (Y - CentreY);
                    int &Value = Values[std::size_t(Y) * Width + X];
                    // The star is added to the sky under it. The brightest sum, 1199 + 59999 =
                    // 61198, fits in 16 bits; the cap matters once the figures above grow.
                    Value = std::min(65535, Value + int(Peak * std::exp(-Distance2 / (2 * Spread * Spread))));
                }
        }
    return Values;
}

QByteArray FitsFrame(int Frame)
{
    QByteArray Header;
    // FITS cards are 80 bytes with no line ends. A longer text would not be cut, and would shift
    // the cards after it.
    const auto Card = [&](const QByteArray &Text) { Header += Text.leftJustified(80, ' '); };
    Card("SIMPLE  =                    T");
    Card("BITPIX  =                   16");
    Card("NAXIS   =                    2");
    Card("NAXIS1  = " + QByteArray::number(Width).rightJustified(20, ' '));
    Card("NAXIS2  = " + QByteArray::number(Height).rightJustified(20, ' '));
    Card("BZERO   =                32768");
    Card("END");
    QByteArray Bytes = Header.leftJustified(2880, ' ');
    const std::vector<int> Values = Sky(Frame);
    const qint64 Start = Bytes.size();
    Bytes.resize(Start + qint64(Values.size()) * 2);
    // FITS stores 16-bit values signed, so 32768 is taken off here and BZERO tells readers to add
    // it back: a sky of 1000 is stored as -31768.
    for (std::size_t I = 0; I < Values.size(); ++I)
        qToBigEndian<qint16>(qint16(Values[I] - 32768), Bytes.data() + Start + 2 * qint64(I));
    // The outer modulo gives no padding when the data already ends on a block. Here 48,000,000
    // pixel bytes leave 1920 over, so 960 zeros follow.
    Bytes.append(QByteArray((2880 - Bytes.size() % 2880) % 2880, '\0'));
    return Bytes;
}

// A little-endian baseline TIFF: one directory after the header, the pixels in strips of
// 64 rows, red, green, blue interleaved at 16 bits.
bool WriteColourTiff(const QString &Path, int Width, int Height)
{
    const std::vector<int> Values = Sky(0, Width, Height);
    const qint64 RowBytes = qint64(Width) * 6;
    const int RowsPerStrip = 64;
    // Rounded up so that leftover rows get a strip of their own: 4000 rows make 63 strips, the
    // last with 32 rows.
    const int Strips = (Height + RowsPerStrip - 1) / RowsPerStrip;
    struct Entry { quint16 Tag, Type; quint32 Count, Value; };
    const int Entries = 11;
    // The directory takes a two-byte count, twelve bytes an entry and a four-byte link, so the
    // tables start at 8 + 2 + 132 + 4 = 146. With 63 strips the offsets lie at 152, the byte
    // counts at 404 and the pixels at 656.
    const qint64 DirectoryAt = 8, ExtrasAt = DirectoryAt + 2 + 12 * Entries + 4;
    const qint64 BitsAt = ExtrasAt, OffsetsAt = BitsAt + 6, CountsAt = OffsetsAt + 4 * qint64(Strips);
    const qint64 DataAt = CountsAt + 4 * qint64(Strips);
    const Entry Directory[Entries] = {
        {256, 4, 1, quint32(Width)}, {257, 4, 1, quint32(Height)}, {258, 3, 3, quint32(BitsAt)}, {259, 3, 1, 1},
        {262, 3, 1, 2}, {273, 4, quint32(Strips), quint32(OffsetsAt)}, {274, 3, 1, 1}, {277, 3, 1, 3},
        {278, 4, 1, RowsPerStrip}, {279, 4, quint32(Strips), quint32(CountsAt)}, {284, 3, 1, 1},
    };
    // Zero-filled because some bytes are not written again: the link after the last entry, where
    // zero means no further directory, and the two bytes behind a short value.
    QByteArray Head(DataAt, '\0');
    char *At = Head.data();
    std::memcpy(At, "II*\0", 4);
    qToLittleEndian<quint32>(quint32(DirectoryAt), At + 4);
    qToLittleEndian<quint16>(quint16(Entries), At + DirectoryAt);
    for (int I = 0; I < Entries; ++I) {
        const Entry &E = Directory[I];
        char *Place = At + DirectoryAt + 2 + 12 * I;
        qToLittleEndian<quint16>(E.Tag, Place);
        qToLittleEndian<quint16>(E.Type, Place + 2);
        qToLittleEndian<quint32>(E.Count, Place + 4);
        if (E.Type == 3 && E.Count == 1)
            qToLittleEndian<quint16>(quint16(E.Value), Place + 8);
        else
            qToLittleEndian<quint32>(E.Value, Place + 8);
    }
    for (int I = 0; I < 3; ++I)
        qToLittleEndian<quint16>(16, At + BitsAt + 2 * I);
    for (int S = 0; S < Strips; ++S) {
        const int Rows = std::min(RowsPerStrip, Height - S * RowsPerStrip);
        qToLittleEndian<quint32>(quint32(DataAt + RowBytes * RowsPerStrip * S), At + OffsetsAt + 4 * S);
        qToLittleEndian<quint32>(quint32(RowBytes * Rows), At + CountsAt + 4 * S);
    }
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(Head) != Head.size())
        return false;
    QByteArray Row(RowBytes, '\0');
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            const int V = Values[std::size_t(Y) * Width + X];
            qToLittleEndian<quint16>(quint16(V), Row.data() + 6 * X);
            // Multiplied before the division to keep precision: 1000 gives 800 to 806 here and 600
            // to 604 in the next sample. Even 65535 gives at most 52434, within 16 bits.
            qToLittleEndian<quint16>(quint16(V * 4 / 5 + X % 7), Row.data() + 6 * X + 2);
            qToLittleEndian<quint16>(quint16(V * 3 / 5 + Y % 5), Row.data() + 6 * X + 4);
        }
        if (File.write(Row) != Row.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--colour") {
        if (WriteColourTiff(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])))
            return 0;
        std::fprintf(stderr, "batch_frames: cannot write %s\n", argv[2]);
        return 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: batch_frames FOLDER COUNT | batch_frames --colour FILE.tif WIDTH HEIGHT\n");
        return 2;
    }
    const QString Folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(Folder);
    for (int Frame = 0, Count = std::atoi(argv[2]); Frame < Count; ++Frame) {
        // Numbers are padded to three digits, from night000.fit on, so the names sort in frame
        // order up to 999.
        QFile File(QDir(Folder).filePath(QStringLiteral("night%1.fit").arg(Frame, 3, 10, QChar(u'0'))));
        if (!File.open(QIODevice::WriteOnly) || File.write(FitsFrame(Frame)) < 0) {
            std::fprintf(stderr, "batch_frames: cannot write %s\n", qPrintable(File.fileName()));
            return 1;
        }
    }
    return 0;
}
