#include "FitsChecksums.h"

#include "FitsCodec.h"

#include <QtEndian>
#include <cstring>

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
    const auto *Byte = reinterpret_cast<const unsigned char *>(Bytes.data());
    qsizetype I = 0;
    for (; I < Bytes.size() && (FPlace + I) % 4 != 0; ++I)
        FSum += quint64(Byte[I]) << (8 * (3 - (FPlace + I) % 4));
    for (; I + 4 <= Bytes.size(); I += 4)
        FSum += qFromBigEndian<quint32>(Byte + I);
    for (; I < Bytes.size(); ++I)
        FSum += quint64(Byte[I]) << (8 * (3 - (FPlace + I) % 4));
    FPlace += Bytes.size();
    // Folded long before the 64 bits can fill.
    FSum = (FSum & 0xFFFFFFFF) + (FSum >> 32);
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
