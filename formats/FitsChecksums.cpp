#include "FitsChecksums.h"

#include "FileIO.h"
#include "FitsCodec.h"
#include "Workers.h"

#include <QFileDevice>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Card with Value as its string value, in place of the old value, right-aligned in the old
// value's width when it fits there; the comment after it kept.
QByteArray WithStringValue(QByteArrayView Card, const QByteArray &Value)
{
    const QByteArray Old = Card.toByteArray();
    const qsizetype Open = Old.indexOf('\'', KeywordColumns);
    const qsizetype Close = Open < 0 ? -1 : Old.indexOf('\'', Open + 1);
    const QByteArray Rest = Close < 0 ? QByteArray() : Old.mid(Close + 1);
    const qsizetype Width = Close < 0 ? 0 : Close - Open - 1;
    return FitsText(Old.first(8) + "= '" + Value.rightJustified(Width, ' ') + "'" + Rest);
}

// The places of the cards Keyword in a header, -1 when it has none.
qsizetype CardPlace(const QByteArray &Header, const char *Keyword)
{
    const QByteArray Key = QByteArray(Keyword).leftJustified(8, ' ') + "=";
    for (qsizetype At = 0; At + FitsCardSize <= Header.size(); At += FitsCardSize) {
        if (IsEnd(Header.constData() + At))
            break;
        if (std::memcmp(Header.constData() + At, Key.constData(), KeywordColumns) == 0)
            return At;
    }
    return -1;
}

// A sum of 32-bit words, its carries added back in: the ones' complement sum.
quint32 Folded(quint64 Sum)
{
    while (Sum >> 32)
        Sum = (Sum & 0xFFFFFFFF) + (Sum >> 32);
    return quint32(Sum);
}

// Carries added back in once: a partial sum that stays far from filling its 64 bits, the same
// ones' complement sum at the end.
quint64 FoldedOnce(quint64 Sum)
{
    return (Sum & 0xFFFFFFFF) + (Sum >> 32);
}

// Bytes lying from Place on in the file's 4-byte words, summed: pieces summed apart add up to
// the sum of the whole, in whatever order they are added.
quint64 PlacedSum(QByteArrayView Bytes, qint64 Place)
{
    const auto *Byte = reinterpret_cast<const unsigned char *>(Bytes.data());
    quint64 Sum = 0;
    qsizetype I = 0;
    for (; I < Bytes.size() && (Place + I) % 4 != 0; ++I)
        Sum += quint64(Byte[I]) << (8 * (3 - (Place + I) % 4));
    for (; I + 4 <= Bytes.size(); I += 4)
        Sum += qFromBigEndian<quint32>(Byte + I);
    for (; I < Bytes.size(); ++I)
        Sum += quint64(Byte[I]) << (8 * (3 - (Place + I) % 4));
    return FoldedOnce(Sum);
}

// What WriteRows holds at a time, all its workers' bands together.
constexpr qint64 HeldRowBytes = qint64(1) << 20;

// The four characters a byte of the complement is spread over, from '0' on, none of them
// punctuation.
void SpreadByte(int Byte, int (&Char)[4])
{
    static constexpr unsigned char Excluded[] = {0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
                                                 0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};
    for (int &C : Char)
        C = Byte / 4 + 0x30;
    Char[0] += Byte % 4;
    for (bool Moved = true; Moved;) {
        Moved = false;
        for (const unsigned char Bad : Excluded)
            for (int J = 0; J < 4; J += 2)
                if (Char[J] == Bad || Char[J + 1] == Bad) {
                    ++Char[J];
                    --Char[J + 1];
                    Moved = true;
                }
    }
}

} // namespace

bool TSummedOutput::Write(QByteArrayView Bytes)
{
    if (FSummed)
        Add(Bytes);
    return FFile.write(Bytes.data(), Bytes.size()) == Bytes.size();
}

quint32 TSummedOutput::Sum() const
{
    return Folded(FSum);
}

void TSummedOutput::Add(QByteArrayView Bytes)
{
    FSum = FoldedOnce(FSum + PlacedSum(Bytes, FPlace));
    FPlace += Bytes.size();
}

bool TSummedOutput::WriteRows(qint64 Rows, qsizetype RowBytes, const std::function<void(qint64 Row, char *To)> &Put)
{
    auto *File = qobject_cast<QFileDevice *>(&FFile);
    if (File == nullptr || File->handle() < 0)
        return WriteRowsInTurn(Rows, RowBytes, Put);
    if (Rows == 0)
        return true;
    // The toolkit's buffer goes out first: the bands are written past it, and what follows
    // them goes on from where they end.
    if (!File->flush())
        return false;
    const qint64 Start = File->pos();
    const unsigned Workers = WorkerCount();
    const qint64 BandRows = std::clamp<qint64>(HeldRowBytes / Workers / std::max<qsizetype>(1, RowBytes), 1, Rows);
    const qint64 Bands = (Rows + BandRows - 1) / BandRows;
    // Made before the workers start, as a load's buffers are: the peak then never hangs on
    // which of the allocator's pools each worker's came from.
    std::vector<QByteArray> Buffers(Workers, QByteArray(BandRows * RowBytes, Qt::Uninitialized));
    std::vector<quint64> Sums(MostWorkers, 0);
    std::vector<char> Failed(MostWorkers, 0);
    OnEveryCore([&](unsigned First, unsigned Count) {
        char *Band = Buffers[First].data();
        for (qint64 Index = First; Index < Bands && !Failed[First]; Index += Count) {
            const qint64 Top = Index * BandRows, Made = std::min(BandRows, Rows - Top);
            for (qint64 Row = 0; Row < Made; ++Row)
                Put(Top + Row, Band + Row * RowBytes);
            const qint64 Offset = Top * RowBytes, Bytes = Made * RowBytes;
            if (FSummed)
                Sums[First] = FoldedOnce(Sums[First] + PlacedSum(QByteArrayView(Band, Bytes), FPlace + Offset));
            Failed[First] = !WriteAt(*File, Start + Offset, Band, Bytes);
        }
    });
    for (const quint64 Sum : Sums)
        FSum = FoldedOnce(FSum + Sum);
    FPlace += Rows * RowBytes;
    return std::find(Failed.begin(), Failed.end(), 1) == Failed.end() && File->seek(Start + Rows * RowBytes);
}

// WriteRows into memory: the bands in turn, each one's rows made on every core.
bool TSummedOutput::WriteRowsInTurn(qint64 Rows, qsizetype RowBytes,
                                    const std::function<void(qint64 Row, char *To)> &Put)
{
    const qint64 BandRows = std::clamp<qint64>(HeldRowBytes / std::max<qsizetype>(1, RowBytes), 1, std::max<qint64>(1, Rows));
    QByteArray Band(BandRows * RowBytes, Qt::Uninitialized);
    for (qint64 Top = 0; Top < Rows; Top += BandRows) {
        const qint64 Made = std::min(BandRows, Rows - Top);
        char *Into = Band.data();
        OnEveryCore([&](unsigned First, unsigned Count) {
            for (qint64 Row = First; Row < Made; Row += Count)
                Put(Top + Row, Into + Row * RowBytes);
        });
        if (!Write(QByteArrayView(Into, Made * RowBytes)))
            return false;
    }
    return true;
}

bool HasChecksums(const QByteArray &Header)
{
    return CardPlace(Header, "CHECKSUM") >= 0 || CardPlace(Header, "DATASUM") >= 0;
}

QByteArray WithChecksums(QByteArray Header, quint32 DataSum)
{
    const qsizetype DataPlace = CardPlace(Header, "DATASUM");
    if (DataPlace >= 0)
        Header.replace(DataPlace, FitsCardSize,
                       WithStringValue(QByteArrayView(Header).sliced(DataPlace, FitsCardSize), QByteArray::number(DataSum)));
    const qsizetype SumPlace = CardPlace(Header, "CHECKSUM");
    if (SumPlace >= 0) {
        const QByteArray Card = QByteArrayView(Header).sliced(SumPlace, FitsCardSize).toByteArray();
        Header.replace(SumPlace, FitsCardSize, WithStringValue(Card, QByteArray(16, '0')));
        const quint32 Sum = FitsSum(Header, DataSum);
        Header.replace(SumPlace, FitsCardSize, WithStringValue(Card, FitsChecksumText(Sum)));
    }
    return Header;
}

quint32 FitsSum(QByteArrayView Bytes, quint32 Sum)
{
    quint64 Total = Sum;
    const auto *Byte = reinterpret_cast<const unsigned char *>(Bytes.data());
    for (qsizetype I = 0; I + 4 <= Bytes.size(); I += 4)
        Total += qFromBigEndian<quint32>(Byte + I);
    return Folded(Total);
}

// The encoding of the checksum convention: each byte of the complement spread over four
// characters, then the whole turned one place right.
QByteArray FitsChecksumText(quint32 Sum)
{
    const quint32 Value = ~Sum;
    char Spread[16];
    for (int I = 0; I < 4; ++I) {
        int Char[4];
        SpreadByte(int((Value >> (8 * (3 - I))) & 0xFF), Char);
        for (int J = 0; J < 4; ++J)
            Spread[4 * J + I] = char(Char[J]);
    }
    QByteArray Text(16, '\0');
    for (int I = 0; I < 16; ++I)
        Text[I] = Spread[(I + 15) % 16];
    return Text;
}
