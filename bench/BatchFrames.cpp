// Writes a night of frames for the batch benchmark: COUNT 6000 x 4000 16-bit FITS frames
// (BZERO 32768) in FOLDER, each a noisy sky with a few thousand stars that "Auto" treats.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int StarSpacing = 120;

quint32 Mix(quint32 Value)
{
    Value ^= Value >> 16;
    Value *= 0x7FEB352Du;
    Value ^= Value >> 15;
    Value *= 0x846CA68Bu;
    return Value ^ (Value >> 16);
}

// Sky level 1000 with noise, and stars on a jittered grid, each frame's grid its own.
std::vector<int> Sky(int Frame)
{
    std::vector<int> Values(std::size_t(Width) * Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Values[std::size_t(Y) * Width + X] = 1000 + int(Mix(quint32(Frame * 7919 + Y * Width + X)) % 200);
    for (int GridY = StarSpacing / 2; GridY < Height - StarSpacing / 2; GridY += StarSpacing)
        for (int GridX = StarSpacing / 2; GridX < Width - StarSpacing / 2; GridX += StarSpacing) {
            const quint32 Seed = Mix(quint32(Frame * 104729 + GridY * Width + GridX));
            const int CentreX = GridX + int(Seed % 41) - 20, CentreY = GridY + int((Seed >> 8) % 41) - 20;
            const double Peak = 5000 + (Seed >> 16) % 55000, Spread = 1.0 + (Seed >> 12) % 3;
            for (int Y = CentreY - 8; Y <= CentreY + 8; ++Y)
                for (int X = CentreX - 8; X <= CentreX + 8; ++X) {
                    const double Distance2 = double(X - CentreX) * (X - CentreX) + double(Y - CentreY) * (Y - CentreY);
                    int &Value = Values[std::size_t(Y) * Width + X];
                    Value = std::min(65535, Value + int(Peak * std::exp(-Distance2 / (2 * Spread * Spread))));
                }
        }
    return Values;
}

QByteArray FitsFrame(int Frame)
{
    QByteArray Header;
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
    for (std::size_t I = 0; I < Values.size(); ++I)
        qToBigEndian<qint16>(qint16(Values[I] - 32768), Bytes.data() + Start + 2 * qint64(I));
    Bytes.append(QByteArray((2880 - Bytes.size() % 2880) % 2880, '\0'));
    return Bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: batch_frames FOLDER COUNT\n");
        return 2;
    }
    const QString Folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(Folder);
    for (int Frame = 0, Count = std::atoi(argv[2]); Frame < Count; ++Frame) {
        QFile File(QDir(Folder).filePath(QStringLiteral("night%1.fit").arg(Frame, 3, 10, QChar(u'0'))));
        if (!File.open(QIODevice::WriteOnly) || File.write(FitsFrame(Frame)) < 0) {
            std::fprintf(stderr, "batch_frames: cannot write %s\n", qPrintable(File.fileName()));
            return 1;
        }
    }
    return 0;
}
