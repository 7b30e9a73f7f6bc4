#include "FitsHdus.h"

#include "FitsBytes.h"
#include "FitsCompression.h"
#include "FitsRead.h"
#include "FitsTileCheck.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Every HDU after the primary, as the file has them: from the end of the primary data, when an
// extension starts there.
QByteArray ExtensionsAfter(TFitsBytes &Bytes, qint64 PrimaryEnd)
{
    const QByteArrayView Start("XTENSION= ");
    if (PrimaryEnd + FitsCardSize > Bytes.Size() || Bytes.Piece(PrimaryEnd, Start.size()) != Start)
        return {};
    return Bytes.Piece(PrimaryEnd, Bytes.Size() - PrimaryEnd).toByteArray();
}

// Where an HDU lies in the file, as its own header says.
struct THduPlace
{
    qint64 Start = 0;
    qint64 End = 0;
    bool CompressedImage = false;
};

// What an HDU's header says of the size of its data.
struct THduSizes
{
    qint64 Bitpix = 8;
    qint64 Axes = 0;
    qint64 Pcount = 0;
    qint64 Gcount = 1;
    std::vector<qint64> Lengths;
};

// The bytes of the data Sizes declare, padding left out; none when they are negative or would
// lie past Limit.
std::optional<qint64> HduDataSize(const THduSizes &Sizes, qint64 Limit)
{
    qint64 Count = Sizes.Axes == 0 ? 0 : 1;
    for (const qint64 Length : Sizes.Lengths) {
        if (Length < 0 || (Length > 0 && Count > Limit / Length))
            return std::nullopt;
        Count *= Length;
    }
    const qint64 Width = std::abs(Sizes.Bitpix) / 8;
    const qint64 Pcount = Sizes.Pcount, Gcount = Sizes.Gcount;
    if (Width == 0 || Gcount < 0 || Pcount < 0 || Pcount > Limit || (Count + Pcount) > Limit / Width
        || (Gcount > 0 && (Count + Pcount) * Width > Limit / Gcount))
        return std::nullopt;
    return Width * Gcount * (Count + Pcount);
}

// Card into Sizes, or into Hdu when it says the HDU is a compressed image.
void ReadHduCard(const char *Card, THduSizes &Sizes, THduPlace &Hdu)
{
    if (HasKeyword(Card, "BITPIX  ="))
        Sizes.Bitpix = IntegerValue(Card);
    else if (HasKeyword(Card, "NAXIS   ="))
        Sizes.Axes = IntegerValue(Card);
    else if (std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '1' && Card[5] <= '9' && std::memcmp(Card + 6, "  =", 3) == 0)
        Sizes.Lengths.push_back(IntegerValue(Card));
    else if (HasKeyword(Card, "PCOUNT  ="))
        Sizes.Pcount = IntegerValue(Card);
    else if (HasKeyword(Card, "GCOUNT  ="))
        Sizes.Gcount = IntegerValue(Card);
    else if (HasKeyword(Card, "ZIMAGE  ="))
        Hdu.CompressedImage = CardValue(Card).starts_with('T');
}

// The HDU starting at Start; none when its header has no END or its data does not fit.
std::optional<THduPlace> HduAt(QByteArrayView Bytes, qint64 Start)
{
    THduPlace Hdu{Start};
    THduSizes Sizes;
    for (qint64 At = Start; At + FitsCardSize <= Bytes.size(); At += FitsCardSize) {
        const char *Card = Bytes.constData() + At;
        if (!IsEnd(Card)) {
            ReadHduCard(Card, Sizes, Hdu);
            continue;
        }
        const std::optional<qint64> DataSize = HduDataSize(Sizes, Bytes.size());
        const qint64 DataStart = (At - Start) / FitsBlockSize * FitsBlockSize + Start + FitsBlockSize;
        if (!DataSize || DataStart > Bytes.size() || *DataSize > Bytes.size() - DataStart)
            return std::nullopt;
        Hdu.End = std::min(Bytes.size(), DataStart + PaddedToBlock(*DataSize));
        return Hdu;
    }
    return std::nullopt;
}

} // namespace

QByteArray ExtensionsOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    const std::optional<qint64> DataSize = PrimaryDataSize(Header, Bytes.Size());
    return DataSize ? ExtensionsAfter(Bytes, Header.DataStart + PaddedToBlock(*DataSize)) : QByteArray();
}

std::optional<TFitsImage> FirstCompressedImage(QByteArrayView Bytes)
{
    std::optional<THduPlace> Hdu = HduAt(Bytes, 0);
    while (Hdu && Hdu->End < Bytes.size()) {
        Hdu = HduAt(Bytes, Hdu->End);
        if (Hdu && Hdu->CompressedImage) {
            // Checked before the library makes it: a few bytes can claim any size.
            const TCompressedShape Shape = CompressedShape(Bytes.sliced(Hdu->Start, Hdu->End - Hdu->Start));
            if (Shape.Pixels <= 0 || Shape.Pixels > MaxPicturePixels || Shape.Bytes > MaxDecompressedBytes)
                throw BadFits(QStringLiteral("image compressée sans dimensions ou trop grande"));
            CheckTiles(Bytes.sliced(Hdu->Start, Hdu->End - Hdu->Start));
            const QByteArray Plain = DecompressedImage(Bytes.sliced(Hdu->Start, Hdu->End - Hdu->Start));
            const TFitsHeader Header = ScanHeader(Plain);
            TFitsBytes PlainBytes(Plain);
            TFitsImage Image{PrimaryImage(PlainBytes, Header), int(Header.Bitpix)};
            TFitsBytes AllBytes(Bytes);
            Image.Layer->Extensions = ExtensionsAfter(AllBytes, Hdu->End);
            return Image;
        }
    }
    return std::nullopt;
}
