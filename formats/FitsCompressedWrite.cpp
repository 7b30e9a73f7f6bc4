#include "FitsWrite.h"

#include "FileIO.h"
#include "FitsChecksums.h"
#include "FitsCodec.h"
#include "FitsCompression.h"
#include "FitsHeader.h"

#include <QBuffer>
#include <cstring>
#include <vector>

namespace {

bool SameSamples(const TDeepLayer &A, const TDeepLayer &B)
{
    if (A.Samples.index() != B.Samples.index())
        return false;
    return std::visit(
        [&](const auto &Samples) {
            const auto &Others = std::get<std::decay_t<decltype(Samples)>>(B.Samples);
            return Samples.size() == Others.size()
                   && std::memcmp(Samples.data(), Others.data(), Samples.size() * sizeof(Samples[0])) == 0;
        },
        A.Samples);
}

// The cards that shape the data: the library takes the first of each, this reader the last of
// some.
bool IsShapeCard(const char *Card)
{
    for (const char *Keyword : {"SIMPLE  =", "BITPIX  =", "NAXIS   =", "BZERO   =", "BSCALE  =", "BLANK   ="})
        if (HasKeyword(Card, Keyword))
            return true;
    return std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '0' && Card[5] <= '9';
}

// Whether the library reads the header Cards (up to the end of END's block) as this reader
// does: standard cards only, SIMPLE, BITPIX, NAXIS and each axis first and in that order (where
// the library looks for them), and no card that shapes the data after them but BZERO, BSCALE
// and BLANK, once each. Odd headers made it read past the data or compress other bytes. No
// THEAP either: the library copies the image's cards into the table it writes and takes a THEAP
// among them for where that table's heap lies; far out, it grew its memory to gigabytes for a
// picture of a few hundred samples, and what it wrote never read back.
bool ReadAlikeByTheLibrary(QByteArrayView Cards, const TFitsHeader &Header)
{
    if (!Header.Naxis)
        return false;
    std::vector<QByteArray> Leading = {"SIMPLE  =", "BITPIX  =", "NAXIS   ="};
    for (qint64 Axis = 1; Axis <= *Header.Naxis; ++Axis)
        Leading.push_back(QByteArray("NAXIS" + QByteArray::number(Axis)).leftJustified(8, ' ') + '=');
    std::vector<QByteArrayView> Scaling;
    for (qint64 K = 0; K < Cards.size() / FitsCardSize; ++K) {
        const char *Card = Cards.constData() + K * FitsCardSize;
        if (!IsStandardCard(Card) || std::memcmp(Card, "THEAP   ", 8) == 0)
            return false;
        if (std::size_t(K) < Leading.size()) {
            if (!HasKeyword(Card, Leading[std::size_t(K)].constData()))
                return false;
            continue;
        }
        if (!IsShapeCard(Card))
            continue;
        const QByteArrayView Keyword(Card, KeywordColumns);
        const bool Scales = Keyword == "BZERO   =" || Keyword == "BSCALE  =" || Keyword == "BLANK   =";
        if (!Scales || std::find(Scaling.begin(), Scaling.end(), Keyword) != Scaling.end())
            return false;
        Scaling.push_back(Keyword);
    }
    return true;
}

// Whether the compressed file Packed gives this reader the samples of Plain, bit for bit, by
// the same rule.
bool ReadsBackAs(const QByteArray &Packed, const QByteArray &Plain)
{
    TFitsImage Again;
    try {
        Again = ReadFits(Packed);
    } catch (const QuivanError &) {
        return false;
    }
    const TFitsImage Given = ReadFits(Plain);
    const TDeepLayer &A = *Again.Layer;
    const TDeepLayer &B = *Given.Layer;
    return Again.Bitpix == Given.Bitpix && A.Width == B.Width && A.Height == B.Height && A.Channels == B.Channels
           && SameSamples(A, B) && A.OtherPlanes == B.OtherPlanes && A.Rule.Zero == B.Rule.Zero
           && A.Rule.Scale == B.Rule.Scale && A.Rule.Blank == B.Rule.Blank;
}

} // namespace

void WriteCompressedFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards)
{
    // The image HDU made in memory as it would be written, then compressed; the HDUs after it
    // follow as they are.
    QBuffer Plain;
    Plain.open(QIODevice::ReadWrite);
    WriteFits(Plain, Image, ExtraCards, false);
    // The library reads all the data the header declares: a source shorter than its own
    // header (planes cut off) cannot be compressed.
    const TFitsHeader Header = ScanHeader(Plain.data());
    const std::optional<qint64> Declared = PrimaryDataSize(Header, Plain.data().size());
    const QByteArrayView Cards = QByteArrayView(Plain.data()).first(std::min<qint64>(Header.DataStart, Plain.data().size()));
    if (!Declared || *Declared > Plain.data().size() - Header.DataStart || !ReadAlikeByTheLibrary(Cards, Header))
        throw BadFits(QStringLiteral("l'en-tête ne décrit pas les données, impossible de les compresser"));
    const QByteArray Packed = CompressedImage(Plain.data(), HasChecksums(Plain.data()));
    // The library reads some odd headers otherwise than this reader does (a card that starts
    // with END, say): what it wrote must read back as the image it was given, or it is refused
    // rather than written so.
    if (!ReadsBackAs(Packed, Plain.data()))
        throw BadFits(QStringLiteral("l'en-tête ne décrit pas les données, impossible de les compresser"));
    const QByteArray &Extensions = Image.Deep() ? Image.Deep()->Extensions : QByteArray();
    SaveAtomically(Path, [&](QFileDevice &File) {
        return File.write(Packed) == Packed.size() && File.write(Extensions) == Extensions.size();
    });
}
