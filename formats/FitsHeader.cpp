/*
 * Turns the raw cards of a FITS primary header into a TFitsHeader, then answers questions about
 * it: whether the image is acceptable, how far its data goes, which cards to write back.
 * ScanHeader never refuses a file for what its sizes say; CheckSizes does that with BadFits. The
 * size functions multiply the lengths without checking them again, so CheckSizes has to pass
 * before PlaneSize, PrimaryDataSize or ReadDataEnd is used.
 */
#include "FitsHeader.h"

#include "FitsCodec.h"

#include <algorithm>

namespace {

// The axis lengths, looked for over every whole card until both are positive.
void ScanAxisLengths(QByteArrayView Bytes, TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / FitsCardSize;
    bool Given[2] = {false, false};
    // END does not stop this loop, and a length of zero or less keeps it looking, so a later card
    // can replace it. AxesCards ends one past the last card looked at, which KeptCards relies on.
    for (; Header.AxesCards < Cards && (Header.Naxis1 <= 0 || Header.Naxis2 <= 0); ++Header.AxesCards) {
        const char *Card = Bytes.constData() + Header.AxesCards * FitsCardSize;
        if (HasKeyword(Card, "NAXIS1  =")) {
            Header.Naxis1 = IntegerValue(Card);
            Given[0] = true;
        } else if (HasKeyword(Card, "NAXIS2  =")) {
            Header.Naxis2 = IntegerValue(Card);
            Given[1] = true;
        }
    }
    Header.AxesGiven = Given[0] && Given[1];
}

// The other keywords count only before END; the pixels start at the block after it.
void ScanLayoutCards(QByteArrayView Bytes, TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / FitsCardSize;
    for (qint64 K = 0; K < Cards; ++K) {
        const char *Card = Bytes.constData() + K * FitsCardSize;
        if (IsEnd(Card)) {
            // With 80-byte cards and 2880-byte blocks, END at card 35 (byte 2800) gives 2880, and
            // END at card 36 (byte 2880) gives 5760. Without END, DataStart keeps its default of
            // one block.
            Header.DataStart = (K * FitsCardSize / FitsBlockSize + 1) * FitsBlockSize;
            Header.EndCard = K;
            break;
        }
        if (HasKeyword(Card, "NAXIS   ="))
            Header.Naxis = IntegerValue(Card);
        else if (IsHigherAxis(Card))
            Header.OtherAxes.push_back(IntegerValue(Card));
        else if (HasKeyword(Card, "BITPIX  ="))
            Header.Bitpix = IntegerValue(Card);
        else if (HasKeyword(Card, "BZERO   ="))
            Header.Bzero = RealValue(Card, "BZERO");
        else if (HasKeyword(Card, "BSCALE  ="))
            Header.Bscale = RealValue(Card, "BSCALE");
        else if (HasKeyword(Card, "BLANK   ="))
            Header.Blank = IntegerValue(Card);
    }
}

// NAXIS1 and NAXIS2 are left out because KeptCards writes them again from the header's values.
bool IsLayoutCard(const char *Card)
{
    for (const char *Keyword : {"BITPIX  =", "NAXIS   =", "BZERO   =", "BSCALE  =", "BLANK   ="})
        if (HasKeyword(Card, Keyword))
            return true;
    return IsHigherAxis(Card);
}

} // namespace

TFitsHeader ScanHeader(QByteArrayView Bytes)
{
    TFitsHeader Header;
    ScanAxisLengths(Bytes, Header);
    Header.Simple = Bytes.size() >= FitsCardSize && HasKeyword(Bytes.constData(), "SIMPLE  =");
    ScanLayoutCards(Bytes, Header);
    return Header;
}

qint64 BytesPerValue(qint64 Bitpix)
{
    switch (Bitpix) {
    case 8: return 1;
    case 16: return 2;
    case 32: case -32: return 4;
    case 64: case -64: return 8;
    default:
        throw BadFits(QStringLiteral("BITPIX = %1 n'est pas un format d'image connu").arg(Bitpix));
    }
}

void CheckSizes(const TFitsHeader &Header, qint64 FileSize)
{
    // Read leniently, a file without SIMPLE still loads when it has an image; one that has
    // none was no FITS file to begin with.
    if (!Header.Simple && !Header.AxesGiven && !Header.Naxis)
        throw BadFits(QStringLiteral("ce n'est pas un fichier FITS, il ne commence pas par SIMPLE"));
    // The order matters: lengths are known positive, then bounded, before they are multiplied
    // below. Dividing the file's bytes by Width drops a partial sample: 7 bytes of 16-bit data
    // hold 3 samples, too few for 2 x 2.
    CheckImageAxes(Header.Naxis, Header.Naxis1, Header.Naxis2, Header.AxesGiven);
    const qint64 Width = BytesPerValue(Header.Bitpix);
    CheckImageSize(Header.Naxis1, Header.Naxis2);
    if (FileSize < Header.DataStart || (FileSize - Header.DataStart) / Width < Header.Planes() * Header.Naxis1 * Header.Naxis2)
        throw BadFits(QStringLiteral("fichier trop court pour ses %1 x %2 pixels").arg(Header.Naxis1).arg(Header.Naxis2));
}

void CheckImageAxes(std::optional<qint64> Naxis, qint64 Naxis1, qint64 Naxis2, bool AxesGiven)
{
    // A missing NAXIS is accepted as long as both lengths are positive.
    if (Naxis && *Naxis < 2)
        throw BadFits(QStringLiteral("NAXIS = %1, le fichier ne contient pas d'image à deux dimensions").arg(*Naxis));
    if (AxesGiven && (Naxis1 <= 0 || Naxis2 <= 0))
        throw BadFits(QStringLiteral("NAXIS1 = %1, NAXIS2 = %2 : l'image n'a aucun pixel").arg(Naxis1).arg(Naxis2));
    if (Naxis1 <= 0 || Naxis2 <= 0)
        throw BadFits(QStringLiteral("aucune image à deux dimensions (NAXIS1 et NAXIS2 absents)"));
}

void CheckImageSize(qint64 Naxis1, qint64 Naxis2)
{
    // Each length is bounded alone first, so that the product is only formed from two bounded
    // numbers.
    if (Naxis1 > MaxPicturePixels || Naxis2 > MaxPicturePixels || Naxis1 * Naxis2 > MaxPicturePixels)
        throw BadFits(QStringLiteral("image trop grande (%1 x %2 pixels)").arg(Naxis1).arg(Naxis2));
}

std::optional<qint64> PrimaryDataSize(const TFitsHeader &Header, qint64 Limit)
{
    // NAXIS must agree with the number of axis cards found, so a repeated or absent one leaves the
    // size unknown.
    if (!Header.Naxis || !Header.EndCard || *Header.Naxis != qint64(Header.OtherAxes.size()) + 2)
        return std::nullopt;
    qint64 Size = BytesPerValue(Header.Bitpix) * Header.Naxis1 * Header.Naxis2;
    for (const qint64 Axis : Header.OtherAxes) {
        // Dividing Limit avoids an overflow: for 800 bytes, an axis of 3 and a Limit of 2000, 800
        // > 666 gives none.
        if (Axis <= 0 || Size > Limit / Axis)
            return std::nullopt;
        Size *= Axis;
    }
    return Size;
}

qint64 PaddedToBlock(qint64 Size)
{
    // 0 stays 0, 2880 stays 2880 and 2881 becomes 5760.
    return (Size + FitsBlockSize - 1) / FitsBlockSize * FitsBlockSize;
}

QByteArray KeptCards(QByteArrayView Bytes, const TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / FitsCardSize;
    const qint64 Kept = Header.EndCard.value_or(std::min(Cards, FitsBlockSize / FitsCardSize));
    QByteArray Result = Bytes.first(Kept * FitsCardSize).toByteArray();
    if (!Header.EndCard)
        for (qint64 K = Kept; K < Cards; ++K)
            if (IsLayoutCard(Bytes.constData() + K * FitsCardSize))
                Result += Bytes.sliced(K * FitsCardSize, FitsCardSize);
    // With END at card 10 and NAXIS2 found at card 12, AxesCards is 13, so both lengths are added
    // after the ten kept cards. END itself is not in the result.
    if (Header.AxesCards > Kept)
        Result += FitsCard("NAXIS1", QByteArray::number(Header.Naxis1)) + FitsCard("NAXIS2", QByteArray::number(Header.Naxis2));
    return Result;
}

TFitsRule RuleOf(const TFitsHeader &Header)
{
    TFitsRule Rule;
    Rule.Zero = Header.Bzero;
    Rule.Scale = Header.Bscale;
    Rule.Blank = Header.Blank;
    return Rule;
}

qint64 PlaneSize(const TFitsHeader &Header)
{
    return BytesPerValue(Header.Bitpix) * Header.Naxis1 * Header.Naxis2;
}

qint64 ReadDataEnd(const TFitsHeader &Header, qint64 FileSize)
{
    if (Header.IsColour())
        return Header.DataStart + 3 * PlaneSize(Header);
    qint64 OtherSize = PlaneSize(Header);
    // Axis cards beyond what NAXIS announces are ignored, and without NAXIS only one plane counts.
    const std::size_t Axes = std::size_t(std::clamp<qint64>(Header.Naxis.value_or(2) - 2, 0, 7));
    for (std::size_t K = 0; K < std::min(Axes, Header.OtherAxes.size()); ++K) {
        const qint64 Axis = Header.OtherAxes[K];
        // A product too large becomes FileSize instead of overflowing. An axis of zero or less
        // brings it to 0, and the maximum below then still leaves one plane.
        OtherSize = Axis <= 0 ? 0 : (OtherSize > FileSize / Axis ? FileSize : OtherSize * Axis);
    }
    return std::min<qint64>(FileSize, Header.DataStart + std::max(OtherSize, PlaneSize(Header)));
}

bool ReadsFromItsHead(const TFitsHeader &Header)
{
    // A missing NAXIS also differs from 0 and passes; NAXIS = 0 fails, so that ReadFits can look
    // for a compressed image.
    return Header.EndCard && Header.Naxis1 > 0 && Header.Naxis2 > 0 && Header.Naxis != 0;
}
