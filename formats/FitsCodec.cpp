#include "FitsCodec.h"

#include "FileIO.h"
#include "FitsCompression.h"
#include "Workers.h"

#include <QBuffer>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace {

constexpr int KeywordColumns = 9;

struct TFitsHeader
{
    qint64 Naxis1 = 0;
    qint64 Naxis2 = 0;
    // Whether the header gave both lengths, whatever their values, and opened with SIMPLE as
    // every FITS file does.
    bool AxesGiven = false;
    bool Simple = false;
    std::optional<qint64> Naxis;
    // The lengths of the axes after the first two; a colour picture has one, of 3.
    std::vector<qint64> OtherAxes;
    qint64 Bitpix = 16;
    double Bzero = 0;
    double Bscale = 1;
    std::optional<qint64> Blank;
    qint64 DataStart = FitsBlockSize;
    // Where END is, none when there is no END: every card of the file then counts.
    std::optional<qint64> EndCard;
    // How many cards the axis lengths were looked for over.
    qint64 AxesCards = 0;

    bool IsColour() const { return Naxis == 3 && OtherAxes.size() == 1 && OtherAxes[0] == 3; }
    int Planes() const { return IsColour() ? 3 : 1; }
};

// Where a FITS file's bytes come from: memory that holds them all, or the file itself, read
// a piece at a time after its header, so that a frame's samples are never held twice.
class TFitsBytes
{
public:
    explicit TFitsBytes(QByteArrayView All) : FHead(All), FSize(All.size()) {}
    TFitsBytes(QFile &File, QByteArrayView Head) : FFile(&File), FHead(Head), FSize(File.size()) {}

    qint64 Size() const { return FSize; }
    // Every byte in memory; in a file, its header up to the end of END's block.
    QByteArrayView Head() const { return FHead; }
    // Count bytes from Offset, which lie within the file: valid until the next call.
    QByteArrayView Piece(qint64 Offset, qint64 Count)
    {
        if (!FFile)
            return FHead.sliced(Offset, Count);
        FBuffer.resize(Count);
        if (!FFile->seek(Offset) || FFile->read(FBuffer.data(), Count) != Count)
            throw CannotReadFile(QFileInfo(*FFile).absoluteFilePath());
        return FBuffer;
    }

    // Whether PieceInto reads into its buffer rather than pointing into memory.
    bool ReadsFile() const { return FFile != nullptr; }
    // Piece for workers reading side by side, each into a Buffer of its own, Piece then pointing
    // at the bytes: false when they could not be read.
    bool PieceInto(qint64 Offset, qint64 Count, QByteArray &Buffer, const char *&Piece) const
    {
        if (!FFile) {
            Piece = FHead.data() + Offset;
            return true;
        }
        Buffer.resize(Count);
        Piece = Buffer.constData();
        return ReadAt(*FFile, Offset, Buffer.data(), Count);
    }
    QString Path() const { return FFile ? QFileInfo(*FFile).absoluteFilePath() : QString(); }

private:
    QFile *FFile = nullptr;
    QByteArrayView FHead;
    qint64 FSize = 0;
    QByteArray FBuffer;
};

bool HasKeyword(const char *Card, const char *Keyword)
{
    return std::memcmp(Card, Keyword, KeywordColumns) == 0;
}

// Text without the blanks and control characters at either end.
std::string_view Trimmed(std::string_view Value)
{
    while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= ' ')
        Value.remove_prefix(1);
    while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= ' ')
        Value.remove_suffix(1);
    return Value;
}

// Columns 10 to 80, trimmed.
std::string_view CardValue(const char *Card)
{
    return Trimmed(std::string_view(Card + KeywordColumns, FitsCardSize - KeywordColumns));
}

// The whole number at the start of the value; whatever follows it (a comment) is ignored.
qint64 IntegerValue(const char *Card)
{
    std::string_view Text = CardValue(Card);
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    // Digits past the 64-bit range saturate: such a size is refused anyway, and a BLANK of
    // -2^63 still reads exactly.
    constexpr quint64 Limit = quint64(1) << 63;
    quint64 Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            break;
        const quint64 Digit = quint64(C - '0');
        Value = Value > (Limit - Digit) / 10 ? Limit : Value * 10 + Digit;
    }
    if (Negative)
        return Value == Limit ? std::numeric_limits<qint64>::min() : -qint64(Value);
    return qint64(std::min(Value, Limit - 1));
}

// The real at the start of the value, with the 'D' exponent FITS allows.
double RealValue(const char *Card, const char *Name)
{
    std::string Text(CardValue(Card));
    for (char &C : Text)
        if (C == 'D' || C == 'd')
            C = 'E';
    const char *Begin = Text.c_str();
    if (*Begin == '+')
        ++Begin;
    double Value = 0;
    const auto [End, Error] = std::from_chars(Begin, Text.c_str() + Text.size(), Value);
    if (Error == std::errc::result_out_of_range || !std::isfinite(Value))
        throw BadFits(QStringLiteral("%1 n'est pas un nombre fini").arg(QLatin1String(Name)));
    return Error == std::errc() ? Value : 0.0;
}

// NAXIS3 to NAXIS9.
bool IsHigherAxis(const char *Card)
{
    return std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '3' && Card[5] <= '9' && std::memcmp(Card + 6, "  =", 3) == 0;
}

bool IsEnd(const char *Card)
{
    return std::memcmp(Card, "END     ", 8) == 0;
}

TFitsHeader ScanHeader(QByteArrayView Bytes)
{
    TFitsHeader Header;
    const qint64 Cards = Bytes.size() / FitsCardSize;
    // The axis lengths are looked for over every whole card until both are positive.
    bool Given[2] = {false, false};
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
    Header.Simple = Cards > 0 && HasKeyword(Bytes.constData(), "SIMPLE  =");
    // The other keywords count only before END; the pixels start at the block after it.
    for (qint64 K = 0; K < Cards; ++K) {
        const char *Card = Bytes.constData() + K * FitsCardSize;
        if (IsEnd(Card)) {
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
    CheckImageAxes(Header.Naxis, Header.Naxis1, Header.Naxis2, Header.AxesGiven);
    const qint64 Width = BytesPerValue(Header.Bitpix);
    CheckImageSize(Header.Naxis1, Header.Naxis2);
    if (FileSize < Header.DataStart || (FileSize - Header.DataStart) / Width < Header.Planes() * Header.Naxis1 * Header.Naxis2)
        throw BadFits(QStringLiteral("fichier trop court pour ses %1 x %2 pixels").arg(Header.Naxis1).arg(Header.Naxis2));
}

// The bytes of the primary data the header declares, padding left out; none when they cannot
// be told (an axis missing or not positive) or would lie past Limit.
std::optional<qint64> PrimaryDataSize(const TFitsHeader &Header, qint64 Limit)
{
    if (!Header.Naxis || !Header.EndCard || *Header.Naxis != qint64(Header.OtherAxes.size()) + 2)
        return std::nullopt;
    qint64 Size = BytesPerValue(Header.Bitpix) * Header.Naxis1 * Header.Naxis2;
    for (const qint64 Axis : Header.OtherAxes) {
        if (Axis <= 0 || Size > Limit / Axis)
            return std::nullopt;
        Size *= Axis;
    }
    return Size;
}

qint64 PaddedToBlock(qint64 Size)
{
    return (Size + FitsBlockSize - 1) / FitsBlockSize * FitsBlockSize;
}

// Every HDU after the primary, as the file has them: from the end of the primary data, when an
// extension starts there.
QByteArray ExtensionsAfter(TFitsBytes &Bytes, qint64 PrimaryEnd)
{
    const QByteArrayView Start("XTENSION= ");
    if (PrimaryEnd + FitsCardSize > Bytes.Size() || Bytes.Piece(PrimaryEnd, Start.size()) != Start)
        return {};
    return Bytes.Piece(PrimaryEnd, Bytes.Size() - PrimaryEnd).toByteArray();
}

// The HDUs after the primary one, when its data's size can be told.
QByteArray ExtensionsOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    const std::optional<qint64> DataSize = PrimaryDataSize(Header, Bytes.Size());
    return DataSize ? ExtensionsAfter(Bytes, Header.DataStart + PaddedToBlock(*DataSize)) : QByteArray();
}

bool IsLayoutCard(const char *Card)
{
    for (const char *Keyword : {"BITPIX  =", "NAXIS   =", "BZERO   =", "BSCALE  =", "BLANK   ="})
        if (HasKeyword(Card, Keyword))
            return true;
    return IsHigherAxis(Card);
}

// The header cards to write back, which read again give the same layout: every card before
// END. A file without END took its keywords from every card it has: its first block is kept,
// with the layout cards found further on. Axis lengths found past those cards are repeated
// at their end, where a new reading finds them first.
QByteArray KeptCards(QByteArrayView Bytes, const TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / FitsCardSize;
    const qint64 Kept = Header.EndCard.value_or(std::min(Cards, FitsBlockSize / FitsCardSize));
    QByteArray Result = Bytes.first(Kept * FitsCardSize).toByteArray();
    if (!Header.EndCard)
        for (qint64 K = Kept; K < Cards; ++K)
            if (IsLayoutCard(Bytes.constData() + K * FitsCardSize))
                Result += Bytes.sliced(K * FitsCardSize, FitsCardSize);
    if (Header.AxesCards > Kept)
        Result += FitsCard("NAXIS1", QByteArray::number(Header.Naxis1)) + FitsCard("NAXIS2", QByteArray::number(Header.Naxis2));
    return Result;
}

// Count values between their big-endian bytes and memory, in a loop the compiler inlines and
// vectorises (the toolkit's own goes through a call a value): the same bits either way.
template <typename Stored>
void SwapBytes(const char *From, int Count, char *To)
{
    using TBits = std::conditional_t<sizeof(Stored) == 1, quint8,
                                     std::conditional_t<sizeof(Stored) == 2, quint16,
                                                        std::conditional_t<sizeof(Stored) == 4, quint32, quint64>>>;
    for (int I = 0; I < Count; ++I) {
        TBits Bits;
        std::memcpy(&Bits, From + std::size_t(I) * sizeof(TBits), sizeof(TBits));
        Bits = qbswap(Bits);
        std::memcpy(To + std::size_t(I) * sizeof(TBits), &Bits, sizeof(TBits));
    }
}

// The planes' rows in bands of about a megabyte, each row put in its place: the file holds its
// first row at the bottom. The workers share the bands, each reading its own from its place in
// the file into a buffer of its own. The buffers are made before the workers start: made in
// them, each would come from its thread's own pool of the C allocator and stay there, and the
// peak would hang on how the workers happened to overlap.
template <typename Stored>
TSampleVector<Stored> SamplesOf(TFitsBytes &Bytes, const TFitsHeader &Header, const TDeepLayer &Layer)
{
    TSampleVector<Stored> Samples(std::size_t(Layer.Channels) * std::size_t(Layer.Width) * std::size_t(Layer.Height));
    const qint64 RowBytes = qint64(Layer.Width) * qint64(sizeof(Stored));
    const qint64 BandRows = std::max<qint64>(1, FitsBandBytes / std::max<qint64>(1, RowBytes));
    const qint64 BandsAPlane = (Layer.Height + BandRows - 1) / BandRows, Bands = BandsAPlane * Layer.Channels;
    std::vector<QByteArray> Buffers(WorkerCount());
    if (Bytes.ReadsFile())
        for (QByteArray &Buffer : Buffers)
            Buffer.resize(std::min<qint64>(BandRows, Layer.Height) * RowBytes);
    // What stopped each worker: nothing, a read that failed, or memory.
    enum TStop : char { None, Unread, NoMemory };
    std::vector<TStop> Stopped(MostWorkers, None);
    OnEveryCore([&](unsigned First, unsigned Workers) {
        try {
            QByteArray &Buffer = Buffers[First];
            for (qint64 Band = First; Band < Bands; Band += Workers) {
                const int Channel = int(Band / BandsAPlane);
                const qint64 Top = Band % BandsAPlane * BandRows, Rows = std::min<qint64>(BandRows, Layer.Height - Top);
                const qint64 Start = Header.DataStart + (qint64(Channel) * Layer.Height + Top) * RowBytes;
                const char *Piece = nullptr;
                if (!Bytes.PieceInto(Start, Rows * RowBytes, Buffer, Piece)) {
                    Stopped[First] = Unread;
                    return;
                }
                for (qint64 Row = 0; Row < Rows; ++Row) {
                    const int Y = Layer.Height - 1 - int(Top + Row);
                    SwapBytes<Stored>(Piece + Row * RowBytes, Layer.Width,
                                      reinterpret_cast<char *>(Samples.data() + Layer.IndexOf(Channel, 0, Y)));
                }
            }
        } catch (const std::bad_alloc &) {
            Stopped[First] = NoMemory;
        }
    });
    if (std::find(Stopped.begin(), Stopped.end(), NoMemory) != Stopped.end())
        throw std::bad_alloc();
    if (std::find(Stopped.begin(), Stopped.end(), Unread) != Stopped.end())
        throw CannotReadFile(Bytes.Path());
    return Samples;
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

// Where the data read ends in a file of FileSize bytes: after the colour planes, or after
// every plane the header claims, up to what the file holds (the size a header claims is easy
// to forge).
qint64 ReadDataEnd(const TFitsHeader &Header, qint64 FileSize)
{
    if (Header.IsColour())
        return Header.DataStart + 3 * PlaneSize(Header);
    qint64 OtherSize = PlaneSize(Header);
    const std::size_t Axes = std::size_t(std::clamp<qint64>(Header.Naxis.value_or(2) - 2, 0, 7));
    for (std::size_t K = 0; K < std::min(Axes, Header.OtherAxes.size()); ++K) {
        const qint64 Axis = Header.OtherAxes[K];
        OtherSize = Axis <= 0 ? 0 : (OtherSize > FileSize / Axis ? FileSize : OtherSize * Axis);
    }
    return std::min<qint64>(FileSize, Header.DataStart + std::max(OtherSize, PlaneSize(Header)));
}

// The planes after the first, kept as they are.
QByteArray OtherPlanesOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    const qint64 Start = Header.DataStart + PlaneSize(Header);
    return Bytes.Piece(Start, ReadDataEnd(Header, Bytes.Size()) - Start).toByteArray();
}

// The samples as the file stores them, the first file row at the bottom, for the picture to
// go back out at its own depth.
template <typename Stored>
std::unique_ptr<TDeepLayer> DeepLayerOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = int(Header.Naxis1);
    Layer->Height = int(Header.Naxis2);
    Layer->Channels = Header.Planes();
    Layer->Rule = RuleOf(Header);
    Layer->FromFits = true;
    Layer->Cards = KeptCards(Bytes.Head(), Header);
    Layer->Samples = SamplesOf<Stored>(Bytes, Header, *Layer);
    Layer->Extensions = ExtensionsOf(Bytes, Header);
    // Planes after the first that are not a colour's go back out untouched.
    if (!Header.IsColour())
        Layer->OtherPlanes = OtherPlanesOf(Bytes, Header);
    return Layer;
}

// Run(Stored()) with the type the samples are kept in: only the type of its argument counts.
template <typename Visit>
auto WithStoredType(const TFitsHeader &Header, Visit &&Run)
{
    switch (Header.Bitpix) {
    case 8: return Run(quint8());
    case 16:
        // Older files store counts 0..65535 in BITPIX 16 with no offset: read those unsigned.
        if (Header.Bzero == 0 && Header.Bscale == 1)
            return Run(quint16());
        return Run(qint16());
    case 32: return Run(qint32());
    case 64: return Run(qint64());
    case -32: return Run(float());
    default: return Run(double());
    }
}

std::unique_ptr<TDeepLayer> PrimaryImage(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    CheckSizes(Header, Bytes.Size());
    return WithStoredType(Header, [&](auto Type) { return DeepLayerOf<decltype(Type)>(Bytes, Header); });
}

// Whether a band of samples holds a value that is not missing, as the loader learns it.
template <typename Stored>
bool HasValue(const TFitsRule &Rule, QByteArrayView Band)
{
    if constexpr (std::is_integral_v<Stored>)
        if (!Rule.Blank)
            return !Band.isEmpty();
    Stored Values[256];
    for (qsizetype At = 0; At < Band.size(); At += qsizetype(sizeof Values)) {
        const int Count = int(std::min<qsizetype>(sizeof Values, Band.size() - At) / qsizetype(sizeof(Stored)));
        SwapBytes<Stored>(Band.data() + At, Count, reinterpret_cast<char *>(Values));
        for (int I = 0; I < Count; ++I)
            if (!std::isnan(Rule.Physical(Values[I])))
                return true;
    }
    return false;
}

// Where an HDU lies in the file, as its own header says.
struct THduPlace
{
    qint64 Start = 0;
    qint64 End = 0;
    bool CompressedImage = false;
};

// The HDU starting at Start; none when its header has no END or its data does not fit.
std::optional<THduPlace> HduAt(QByteArrayView Bytes, qint64 Start)
{
    THduPlace Hdu{Start};
    qint64 Bitpix = 8, Axes = 0, Pcount = 0, Gcount = 1;
    std::vector<qint64> Lengths;
    for (qint64 At = Start; At + FitsCardSize <= Bytes.size(); At += FitsCardSize) {
        const char *Card = Bytes.constData() + At;
        if (IsEnd(Card)) {
            qint64 Count = Axes == 0 ? 0 : 1;
            for (const qint64 Length : Lengths) {
                if (Length < 0 || (Length > 0 && Count > Bytes.size() / Length))
                    return std::nullopt;
                Count *= Length;
            }
            const qint64 Width = std::abs(Bitpix) / 8;
            if (Width == 0 || Gcount < 0 || Pcount < 0 || Pcount > Bytes.size() || (Count + Pcount) > Bytes.size() / Width
                || (Gcount > 0 && (Count + Pcount) * Width > Bytes.size() / Gcount))
                return std::nullopt;
            const qint64 DataStart = (At - Start) / FitsBlockSize * FitsBlockSize + Start + FitsBlockSize;
            const qint64 DataSize = Width * Gcount * (Count + Pcount);
            if (DataStart > Bytes.size() || DataSize > Bytes.size() - DataStart)
                return std::nullopt;
            Hdu.End = std::min(Bytes.size(), DataStart + PaddedToBlock(DataSize));
            return Hdu;
        }
        if (HasKeyword(Card, "BITPIX  ="))
            Bitpix = IntegerValue(Card);
        else if (HasKeyword(Card, "NAXIS   ="))
            Axes = IntegerValue(Card);
        else if (std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '1' && Card[5] <= '9' && std::memcmp(Card + 6, "  =", 3) == 0)
            Lengths.push_back(IntegerValue(Card));
        else if (HasKeyword(Card, "PCOUNT  ="))
            Pcount = IntegerValue(Card);
        else if (HasKeyword(Card, "GCOUNT  ="))
            Gcount = IntegerValue(Card);
        else if (HasKeyword(Card, "ZIMAGE  ="))
            Hdu.CompressedImage = CardValue(Card).starts_with('T');
    }
    return std::nullopt;
}

// The place of the last card Keyword among Cards, -1 when there is none.
qsizetype LastCardPlace(const QByteArray &Cards, const char *Keyword)
{
    const QByteArray Key = QByteArray(Keyword).leftJustified(8, ' ') + "=";
    for (qsizetype At = Cards.size() / FitsCardSize * FitsCardSize - FitsCardSize; At >= 0; At -= FitsCardSize)
        if (HasKeyword(Cards.constData() + At, Key.constData()))
            return At;
    return -1;
}

// Three planes of the largest picture at 64 bits a sample.
constexpr qint64 MaxDecompressedBytes = 3 * 8 * MaxPicturePixels;

// The bytes a row of a binary table gives a column of format Form ("1PB(50)", "1D", "16A");
// -1 for a format there is none of.
qint64 ColumnWidth(const QByteArray &Form)
{
    qsizetype Letter = 0;
    while (Letter < Form.size() && Form[Letter] >= '0' && Form[Letter] <= '9')
        ++Letter;
    if (Letter == Form.size() || Letter > 9)
        return -1;
    const qint64 Repeat = Letter == 0 ? 1 : Form.left(Letter).toLongLong();
    switch (Form[Letter]) {
    case 'L': case 'B': case 'A': return Repeat;
    case 'X': return (Repeat + 7) / 8;
    case 'I': return 2 * Repeat;
    case 'J': case 'E': return 4 * Repeat;
    case 'K': case 'D': case 'C': case 'P': return 8 * Repeat;
    case 'M': case 'Q': return 16 * Repeat;
    default: return -1;
    }
}

// Only the printable characters the standard allows, and a keyword of capitals, digits, '-'
// and '_' padded with blanks: the library stumbles on other characters, and reads a keyword
// followed by something else than blanks ("TTYPE1 `= ...") where this reader sees none.
bool IsStandardCard(const char *Card)
{
    if (!std::all_of(Card, Card + FitsCardSize, [](char Byte) { return Byte >= ' ' && Byte <= '~'; }))
        return false;
    const char *const KeywordEnd = Card + KeywordColumns - 1;
    const char *Blank = std::find(Card, KeywordEnd, ' ');
    const auto KeywordCharacter = [](char Byte) {
        return (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') || Byte == '-' || Byte == '_';
    };
    return std::all_of(Card, Blank, KeywordCharacter) && std::all_of(Blank, KeywordEnd, [](char Byte) { return Byte == ' '; });
}

// A card the library may read a value from where this reader sees none: "PCOUNT   = 9", its
// "=" one column late, is PCOUNT to the library and nothing here. Commentary keywords hold
// text, whatever it says; a HIERARCH card's name of several words or more than eight letters
// is no keyword this reader or the library's table reads.
bool HasHiddenValue(const char *Card)
{
    if (std::memcmp(Card + 8, "= ", 2) == 0)
        return false;
    for (const char *Commentary : {"COMMENT ", "HISTORY ", "        ", "CONTINUE"})
        if (std::memcmp(Card, Commentary, 8) == 0)
            return false;
    const std::string_view Text(Card, FitsCardSize);
    const std::size_t Equals = Text.find('=');
    if (Equals == std::string_view::npos)
        return false;
    if (!Text.starts_with("HIERARCH "))
        return true;
    const std::string_view Name = Trimmed(Text.substr(9, Equals - 9));
    return Name.size() <= 8 && Name.find(' ') == std::string_view::npos;
}

// The value of the card Keyword of a header as the standard writes a whole number: blanks, a
// sign, digits, blanks, then a comment or nothing; none when there is no such card or its value
// reads otherwise, which the library might take for another number.
std::optional<qint64> StrictInteger(const QByteArray &Header, const char *Keyword)
{
    const qsizetype Place = LastCardPlace(Header, Keyword);
    if (Place < 0)
        return std::nullopt;
    const std::string_view Value = CardValue(Header.constData() + Place);
    std::string_view Digits = Trimmed(Value.substr(0, Value.find('/')));
    if (!Digits.empty() && (Digits.front() == '-' || Digits.front() == '+'))
        Digits.remove_prefix(1);
    if (Digits.empty() || Digits.size() > 18 || !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    return IntegerValue(Header.constData() + Place);
}

QuivanError BadTiles()
{
    return BadFits(QStringLiteral("tuiles compressées incorrectes"));
}

// The bytes a variable-length column's descriptor points at: Count elements of the type its
// format names after P or Q ("1PB(50)": bytes).
std::optional<qint64> HeapBytes(const QByteArray &Form, qint64 Count)
{
    const qsizetype Letter = std::max(Form.indexOf('P'), Form.indexOf('Q')) + 1;
    if (Letter <= 0 || Letter >= Form.size())
        return std::nullopt;
    if (Form[Letter] == 'X')
        return (Count + 7) / 8;
    const qint64 Width = ColumnWidth(QByteArray(1, Form[Letter]));
    if (Width <= 0 || Count > std::numeric_limits<qint64>::max() / Width)
        return std::nullopt;
    return Count * Width;
}

// The tiles of a compressed image: ZNAXISn and ZTILEn read strictly, as the library takes
// them, the first axis's tiles whole rows unless ZTILE1 says otherwise.
class TTileGrid
{
public:
    explicit TTileGrid(const QByteArray &Header)
    {
        const std::optional<qint64> Axes = StrictInteger(Header, "ZNAXIS");
        if (!Axes || *Axes < 1 || *Axes > qint64(std::size(FLength)))
            throw BadTiles();
        FAxes = int(*Axes);
        for (int Axis = 0; Axis < FAxes; ++Axis) {
            const QByteArray Number = QByteArray::number(Axis + 1);
            const std::optional<qint64> Length = StrictInteger(Header, ("ZNAXIS" + Number).constData());
            const QByteArray TileName = "ZTILE" + Number;
            const std::optional<qint64> Tile = LastCardPlace(Header, TileName.constData()) < 0 ? std::optional<qint64>(Axis == 0 ? Length : 1)
                                                                                               : StrictInteger(Header, TileName.constData());
            if (!Length || !Tile || *Length <= 0 || *Tile <= 0 || FTilePixels > MaxDecompressedBytes / 8 / *Tile)
                throw BadTiles();
            FLength[Axis] = *Length;
            FTile[Axis] = *Tile;
            FTilePixels *= *Tile;
            const qint64 Across = (*Length - 1) / *Tile + 1;
            FTiles = FTiles > MaxPicturePixels / Across ? MaxPicturePixels + 1 : FTiles * Across;
        }
    }

    qint64 Tiles() const { return FTiles; }
    // The most bytes a tile's samples take, at 8 bytes the widest.
    qint64 TileBytes() const { return 8 * FTilePixels; }
    // The samples of the tile of row Row (from 0), the first axis running fastest: those at
    // the image's far edges are cut short.
    qint64 PixelsOf(qint64 Row) const
    {
        qint64 Pixels = 1;
        for (int Axis = 0; Axis < FAxes; ++Axis) {
            const qint64 Across = (FLength[Axis] - 1) / FTile[Axis] + 1;
            const qint64 Start = Row % Across * FTile[Axis];
            Pixels *= std::min(FTile[Axis], FLength[Axis] - Start);
            Row /= Across;
        }
        return Pixels;
    }

private:
    int FAxes = 0;
    qint64 FLength[9] = {};
    qint64 FTile[9] = {};
    qint64 FTilePixels = 1;
    qint64 FTiles = 1;
};

// How the library decodes a Rice tile: ZVAL1 samples a block, ZVAL2 bytes a sample (4 when
// it is not given, or in the oldest files whose ZNAME2 is NOISEBIT), the two swapped when they
// read the wrong way round.
struct TRiceCoding
{
    qint64 Block = 32;
    int SampleBytes = 4;
};

TRiceCoding RiceCoding(const QByteArray &Header)
{
    const auto IntValue = [&](const char *Keyword) {
        const std::optional<qint64> Value = StrictInteger(Header, Keyword);
        if (!Value || *Value < std::numeric_limits<int>::min() || *Value > std::numeric_limits<int>::max())
            throw BadTiles();
        return *Value;
    };
    TRiceCoding Coding{IntValue("ZVAL1")};
    // The library compares the name whole, leading blanks and all, in any case.
    const qsizetype NamePlace = LastCardPlace(Header, "ZNAME2");
    const std::string_view Name = NamePlace < 0 ? std::string_view() : CardValue(Header.constData() + NamePlace);
    const bool OldNames = Name.size() >= 9 && QByteArray(Name.data(), 9).toUpper() == "'NOISEBIT"
                          && FitsString(Header, "ZNAME2").toUpper() == "NOISEBIT";
    if (!OldNames && LastCardPlace(Header, "ZVAL2") >= 0)
        Coding.SampleBytes = int(IntValue("ZVAL2"));
    if (Coding.Block < 16 && Coding.SampleBytes > 8) {
        const qint64 Block = Coding.Block;
        Coding.Block = Coding.SampleBytes;
        Coding.SampleBytes = int(Block);
    }
    return Coding;
}

// Whether a card the library reads for a compressed image's layout comes twice: the library
// takes the first, this reader the last.
bool HasRepeatedLayoutCard(const QByteArray &Header)
{
    static const QByteArrayList Structure{"THEAP", "PCOUNT", "GCOUNT", "TFIELDS", "BITPIX"};
    std::set<QByteArray> Seen;
    for (qint64 At = 0; At + FitsCardSize <= Header.size(); At += FitsCardSize) {
        const QByteArray Keyword = Header.mid(At, 8).trimmed();
        const bool Layout = Keyword.startsWith('Z') || Keyword.startsWith("TTYPE") || Keyword.startsWith("TFORM")
                            || Keyword.startsWith("NAXIS")
                            || Structure.contains(Keyword);
        if (Layout && std::memcmp(Header.constData() + At + 8, "= ", 2) == 0 && !Seen.insert(Keyword).second)
            return true;
    }
    return false;
}

// A compressed image HDU (header and data) checked before the library sees it, which trusts
// every card and every descriptor it reads: a header of standard cards with no value this
// reader cannot see, none of its layout given twice; the table's and the heap's sizes read
// strictly and held within the HDU, a row a tile; every descriptor pointing inside the heap;
// each gzip tile whole and no larger than a tile can be, each Rice tile holding all its codes,
// each tile left uncompressed no longer than its tile. The two algorithms whose decoders are
// not told how long their input is are refused.
void CheckTiles(QByteArrayView Hdu)
{
    qint64 DataStart = 0;
    while (DataStart + FitsCardSize <= Hdu.size() && !IsEnd(Hdu.constData() + DataStart))
        DataStart += FitsCardSize;
    for (qint64 At = 0; At < DataStart; At += FitsCardSize)
        if (!IsStandardCard(Hdu.constData() + At) || HasHiddenValue(Hdu.constData() + At))
            throw BadFits(QStringLiteral("en-tête d'image compressée incorrect"));
    DataStart = (DataStart / FitsBlockSize + 1) * FitsBlockSize;
    const QByteArray Header = Hdu.first(std::min(DataStart, Hdu.size())).toByteArray();
    if (HasRepeatedLayoutCard(Header))
        throw BadFits(QStringLiteral("en-tête d'image compressée incorrect"));
    const QByteArray Algorithm = FitsString(Header, "ZCMPTYPE").toUpper();
    if (Algorithm == "HCOMPRESS_1" || Algorithm == "PLIO_1")
        throw BadFits(QStringLiteral("compression %1 non prise en charge").arg(QString::fromLatin1(Algorithm)));
    const bool GzipTiles = Algorithm.startsWith("GZIP");
    const bool RiceTiles = Algorithm == "RICE_1" || Algorithm == "RICE_ONE";
    const TRiceCoding Rice = RiceTiles ? RiceCoding(Header) : TRiceCoding{};
    const TTileGrid Grid(Header);
    // A binary table as the standard has it: the library takes its sizes from these too.
    if (StrictInteger(Header, "BITPIX") != 8 || StrictInteger(Header, "NAXIS") != 2 || StrictInteger(Header, "GCOUNT") != 1)
        throw BadTiles();
    const std::optional<qint64> RowWidth = StrictInteger(Header, "NAXIS1"), Rows = StrictInteger(Header, "NAXIS2");
    const std::optional<qint64> HeapSize = StrictInteger(Header, "PCOUNT");
    if (!RowWidth || !Rows || !HeapSize || *RowWidth <= 0 || *Rows != Grid.Tiles() || *HeapSize < 0 || DataStart > Hdu.size()
        || *Rows > (Hdu.size() - DataStart) / *RowWidth || *HeapSize > Hdu.size() - DataStart - *RowWidth * *Rows)
        throw BadTiles();
    // The heap from THEAP (right after the table when none is given) to the end of PCOUNT's
    // bytes: inside the HDU, as just checked.
    const qint64 TableBytes = *RowWidth * *Rows, DataEnd = TableBytes + *HeapSize;
    const std::optional<qint64> HeapOffset = LastCardPlace(Header, "THEAP") >= 0 ? StrictInteger(Header, "THEAP") : TableBytes;
    if (!HeapOffset || *HeapOffset < TableBytes || *HeapOffset > DataEnd)
        throw BadTiles();
    const qint64 Heap = DataStart + *HeapOffset, HeapLength = DataEnd - *HeapOffset;
    // The library reads names and the algorithm in any case.
    const auto Names = [](const QByteArray &Name, const char *Known) { return Name.compare(Known, Qt::CaseInsensitive) == 0; };
    qint64 Place = 0;
    const qint64 Fields = std::clamp<qint64>(FitsInteger(Header, "TFIELDS"), 0, 999);
    for (qint64 Field = 1; Field <= Fields; ++Field) {
        const QByteArray Number = QByteArray::number(Field);
        const QByteArray Form = FitsString(Header, ("TFORM" + Number).constData());
        const qint64 Width = ColumnWidth(Form);
        if (Width < 0 || Place + Width > *RowWidth)
            throw BadTiles();
        const QByteArray Name = FitsString(Header, ("TTYPE" + Number).constData());
        const bool Long = Form.contains('Q');
        const bool Gzip = Names(Name, "GZIP_COMPRESSED_DATA") || (GzipTiles && Names(Name, "COMPRESSED_DATA"));
        const bool Coded = RiceTiles && Names(Name, "COMPRESSED_DATA");
        const bool Plain = Names(Name, "UNCOMPRESSED_DATA");
        // Rice codes are bytes: read as another type, the library would convert them.
        if (Coded && !Form.contains("PB") && !Form.contains("QB"))
            throw BadTiles();
        if (Long || Form.contains('P'))
            for (qint64 Row = 0; Row < *Rows; ++Row) {
                const char *Descriptor = Hdu.constData() + DataStart + Row * *RowWidth + Place;
                const qint64 Count = Long ? qFromBigEndian<qint64>(Descriptor) : qFromBigEndian<qint32>(Descriptor);
                const qint64 Offset = Long ? qFromBigEndian<qint64>(Descriptor + 8) : qFromBigEndian<qint32>(Descriptor + 4);
                if (Count == 0)
                    continue;
                const std::optional<qint64> Bytes = Count < 0 ? std::nullopt : HeapBytes(Form, Count);
                if (!Bytes || Offset < 0 || Offset > HeapLength || *Bytes > HeapLength - Offset)
                    throw BadTiles();
                const QByteArrayView Tile = Hdu.sliced(Heap + Offset, *Bytes);
                if ((Gzip && !GzipEndsWithin(Tile, Grid.TileBytes()))
                    || (Coded && !RiceEndsWithin(Tile, Grid.PixelsOf(Row), Rice.Block, Rice.SampleBytes))
                    || (Plain && Count > Grid.PixelsOf(Row)))
                    throw BadTiles();
            }
        Place += Width;
    }
}

// The first tile-compressed image after an empty primary HDU, decompressed, and every HDU after
// it; none when there is no such image.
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

// A header that is all there before END reads the same from its blocks alone; any other
// file (no END, axes looked for further on, a compressed image) is read whole.
bool ReadsFromItsHead(const TFitsHeader &Header)
{
    return Header.EndCard && Header.Naxis1 > 0 && Header.Naxis2 > 0 && Header.Naxis != 0;
}

// The file's first blocks up to the one that holds END; empty when END never comes.
QByteArray HeadUpToEnd(QFile &File)
{
    QByteArray Head;
    for (;;) {
        const QByteArray Block = File.read(FitsBlockSize);
        if (Block.isEmpty())
            return {};
        Head += Block;
        for (qint64 At = Head.size() - Block.size(); At + FitsCardSize <= Head.size(); At += FitsCardSize)
            if (IsEnd(Head.constData() + At))
                return Head;
    }
}

// A FITS file open for reading and its header read from its first blocks, which holds only
// when ReadsFromItsHead(Header); then its bytes are read a piece at a time.
struct TOpenFits
{
    explicit TOpenFits(const QString &Path) : File(Path)
    {
        OpenForReading(File);
        Head = HeadUpToEnd(File);
        Header = ScanHeader(Head);
    }

    QFile File;
    QByteArray Head;
    TFitsHeader Header;
};

// ---- Writing

QByteArray Padded(QByteArray Bytes, char Filler)
{
    const qsizetype Rest = Bytes.size() % FitsBlockSize;
    if (Rest != 0)
        Bytes.append(FitsBlockSize - Rest, Filler);
    return Bytes;
}

// A sum of 32-bit words, its carries added back in: the ones' complement sum.
quint32 Folded(quint64 Sum)
{
    while (Sum >> 32)
        Sum = (Sum & 0xFFFFFFFF) + (Sum >> 32);
    return quint32(Sum);
}

// The data written out, summed on the way for DATASUM when Summed. Rows of any length: a byte
// counts at its place in the file's 4-byte words.
class TSummedOutput
{
public:
    TSummedOutput(QIODevice &File, bool Summed) : FFile(File), FSummed(Summed) {}

    bool Write(QByteArrayView Bytes)
    {
        if (FSummed)
            Add(Bytes);
        return FFile.write(Bytes.data(), Bytes.size()) == Bytes.size();
    }

    quint32 Sum() const { return Folded(FSum); }

private:
    void Add(QByteArrayView Bytes)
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

    QIODevice &FFile;
    bool FSummed;
    quint64 FSum = 0;
    qint64 FPlace = 0;
};

// The samples plane by plane, the bottom row first, big-endian, about a megabyte of rows at a
// time: the whole data is never held twice, and a write a row would cost more than its bytes.
// The rows of a block are put in order on every core.
template <typename Stored>
bool WriteStoredData(TSummedOutput &Out, const TDeepLayer &Deep, const TSampleVector<Stored> &Samples,
                     bool SixteenAsSigned)
{
    const qsizetype RowBytes = qsizetype(Deep.Width) * qsizetype(sizeof(Stored));
    const qint64 BlockRows = std::max<qsizetype>(1, (qsizetype(1) << 20) / std::max<qsizetype>(1, RowBytes));
    const qint64 FileRows = qint64(Deep.Channels) * Deep.Height;
    QByteArray Block(RowBytes * BlockRows, '\0');
    // Row Index of the file, from its first.
    const auto PutRow = [&](qint64 Index, char *Row) {
        const int Channel = int(Index / Deep.Height), Y = Deep.Height - 1 - int(Index % Deep.Height);
        const Stored *Source = Samples.data() + Deep.IndexOf(Channel, 0, Y);
        if constexpr (std::is_same_v<Stored, quint16>)
            if (SixteenAsSigned) {
                for (int X = 0; X < Deep.Width; ++X)
                    qToBigEndian<qint16>(qint16(int(Source[X]) - 32768), Row + std::size_t(X) * sizeof(Stored));
                return;
            }
        SwapBytes<Stored>(reinterpret_cast<const char *>(Source), Deep.Width, Row);
    };
    for (qint64 First = 0; First < FileRows; First += BlockRows) {
        const qint64 Rows = std::min(BlockRows, FileRows - First);
        char *Into = Block.data();
        OnEveryCore([&](unsigned Worker, unsigned Workers) {
            for (qint64 Row = Worker; Row < Rows; Row += Workers)
                PutRow(First + Row, Into + Row * RowBytes);
        });
        if (!Out.Write(QByteArrayView(Block.constData(), Rows * RowBytes)))
            return false;
    }
    return true;
}

// Planes red, green, blue; bytes blue, green, red.
bool WriteEightBitData(TSummedOutput &Out, const Bitmap24 &Picture, int Channels)
{
    QByteArray Row(Picture.Width(), '\0');
    for (int Channel = 0; Channel < Channels; ++Channel)
        for (int Y = Picture.Height() - 1; Y >= 0; --Y) {
            const std::uint8_t *Source = Picture.Row(Y) + (Channels == 3 ? 2 - Channel : 0);
            for (int X = 0; X < Picture.Width(); ++X)
                Row[X] = char(Source[3 * X]);
            if (!Out.Write(Row))
                return false;
        }
    return true;
}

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

bool HasChecksums(const QByteArray &Header)
{
    return CardPlace(Header, "CHECKSUM") >= 0 || CardPlace(Header, "DATASUM") >= 0;
}

// Header with fresh DATASUM and CHECKSUM for data that sums to DataSum: the HDU then sums to
// all ones, as the checksum convention asks.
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

QByteArray OutputHeader(QByteArray Cards, const QByteArray &ExtraCards)
{
    Cards += FitsText("HISTORY Quivan " QUIVAN_VERSION);
    Cards += ExtraCards;
    Cards += FitsText("END");
    return Padded(Cards, ' ');
}

// Header, the DataSize bytes WriteData gives, their padding, then Extensions. The sums are
// known once the data has gone out: a header with checksum cards, the same size, goes again.
bool WriteHdus(QIODevice &File, const QByteArray &Header, qint64 DataSize,
               const std::function<bool(TSummedOutput &Out)> &WriteData, QByteArrayView Extensions)
{
    const QByteArray DataPadding((FitsBlockSize - DataSize % FitsBlockSize) % FitsBlockSize, '\0');
    if (File.write(Header) != Header.size())
        return false;
    TSummedOutput Out(File, HasChecksums(Header));
    if (!WriteData(Out) || !Out.Write(DataPadding))
        return false;
    if (File.write(Extensions.data(), Extensions.size()) != Extensions.size())
        return false;
    if (!HasChecksums(Header))
        return true;
    const QByteArray Summed = WithChecksums(Header, Out.Sum());
    return File.seek(0) && File.write(Summed) == Summed.size();
}

// The header and the data, then, with Extensions, the HDUs after the image, on File.
bool WriteFits(QIODevice &File, const PictureHolder &Image, const QByteArray &ExtraCards, bool Extensions)
{
    const TDeepLayer *Deep = Image.Deep();
    const int Channels = Deep ? Deep->Channels : IsGrey(Image.Picture()) ? 1 : 3;
    if (!Deep)
        return WriteHdus(File, OutputHeader(NewHeader(8, Image.Width(), Image.Height(), Channels), ExtraCards),
                         qint64(Channels) * Image.Width() * Image.Height(),
                         [&](TSummedOutput &Out) { return WriteEightBitData(Out, Image.Picture(), Channels); }, {});
    const QByteArray Cards = Deep->FromFits ? Deep->Cards : NewHeader(16, Deep->Width, Deep->Height, Channels);
    const qint64 DataSize =
        std::visit([](const auto &Samples) { return qint64(Samples.size() * sizeof(Samples[0])); }, Deep->Samples)
        + Deep->OtherPlanes.size();
    return WriteHdus(
        File, OutputHeader(Cards, ExtraCards), DataSize,
        [&](TSummedOutput &Out) {
            return std::visit([&](const auto &Samples) { return WriteStoredData(Out, *Deep, Samples, !Deep->FromFits); },
                              Deep->Samples)
                   && Out.Write(Deep->OtherPlanes);
        },
        Extensions ? QByteArrayView(Deep->Extensions) : QByteArrayView());
}

} // namespace

QByteArray NewHeader(int Bitpix, int Width, int Height, int Channels)
{
    QByteArray Cards = FitsCard("SIMPLE", "T") + FitsCard("BITPIX", QByteArray::number(Bitpix))
                       + FitsCard("NAXIS", Channels == 3 ? "3" : "2") + FitsCard("NAXIS1", QByteArray::number(Width))
                       + FitsCard("NAXIS2", QByteArray::number(Height));
    if (Channels == 3)
        Cards += FitsCard("NAXIS3", "3");
    if (Bitpix == 16)
        Cards += FitsCard("BZERO", "32768") + FitsCard("BSCALE", "1");
    return Cards;
}

void CheckImageAxes(std::optional<qint64> Naxis, qint64 Naxis1, qint64 Naxis2, bool AxesGiven)
{
    if (Naxis && *Naxis < 2)
        throw BadFits(QStringLiteral("NAXIS = %1, le fichier ne contient pas d'image à deux dimensions").arg(*Naxis));
    if (AxesGiven && (Naxis1 <= 0 || Naxis2 <= 0))
        throw BadFits(QStringLiteral("NAXIS1 = %1, NAXIS2 = %2 : l'image n'a aucun pixel").arg(Naxis1).arg(Naxis2));
    if (Naxis1 <= 0 || Naxis2 <= 0)
        throw BadFits(QStringLiteral("aucune image à deux dimensions (NAXIS1 et NAXIS2 absents)"));
}

void CheckImageSize(qint64 Naxis1, qint64 Naxis2)
{
    if (Naxis1 > MaxPicturePixels || Naxis2 > MaxPicturePixels || Naxis1 * Naxis2 > MaxPicturePixels)
        throw BadFits(QStringLiteral("image trop grande (%1 x %2 pixels)").arg(Naxis1).arg(Naxis2));
}

QByteArray FitsString(const QByteArray &Cards, const char *Keyword)
{
    const qsizetype At = LastCardPlace(Cards, Keyword);
    if (At < 0)
        return {};
    const QByteArray Value = Cards.mid(At + 10, FitsCardSize - 10).trimmed();
    const qsizetype End = Value.indexOf('\'', 1);
    return Value.startsWith('\'') && End > 0 ? Value.mid(1, End - 1).trimmed() : QByteArray();
}

qint64 FitsInteger(const QByteArray &Cards, const char *Keyword)
{
    const qsizetype At = LastCardPlace(Cards, Keyword);
    return At < 0 ? 0 : IntegerValue(Cards.constData() + At);
}

TFitsImage ReadFits(QByteArrayView Bytes)
{
    const TFitsHeader Header = ScanHeader(Bytes);
    if (Header.Naxis == 0)
        if (std::optional<TFitsImage> Compressed = FirstCompressedImage(Bytes))
            return std::move(*Compressed);
    TFitsBytes All(Bytes);
    return {PrimaryImage(All, Header), int(Header.Bitpix)};
}

TFitsImage ReadFitsFile(const QString &Path)
{
    return NamingTheFile(QFileInfo(Path).absoluteFilePath(), [&]() -> TFitsImage {
        TOpenFits Fits(Path);
        if (!ReadsFromItsHead(Fits.Header))
            return ReadFits(TFileBytes(Path).View());
        TFitsBytes Bytes(Fits.File, Fits.Head);
        return {PrimaryImage(Bytes, Fits.Header), int(Fits.Header.Bitpix)};
    });
}

TCompressedShape CompressedShape(QByteArrayView Head)
{
    // The first header with a ZBITPIX; ZNAXIS axes, each given: the library trusts the header
    // and fails on any other.
    qint64 Axes = -1;
    qint64 Given[10] = {};
    qint64 Bytes = 0;
    for (qint64 At = 0; At + FitsCardSize <= Head.size(); At += FitsCardSize) {
        const char *Card = Head.constData() + At;
        if (HasKeyword(Card, "ZBITPIX =")) {
            Bytes = std::abs(IntegerValue(Card)) / 8;
        } else if (HasKeyword(Card, "ZNAXIS  =")) {
            Axes = IntegerValue(Card);
        } else if (std::memcmp(Card, "ZNAXIS", 6) == 0 && Card[6] >= '1' && Card[6] <= '9' && Card[8] == '=') {
            Given[Card[6] - '0'] = IntegerValue(Card);
        } else if (IsEnd(Card) && Bytes > 0) {
            if (Axes < 1 || Axes > 9)
                return {};
            TCompressedShape Shape{Bytes, 1};
            for (qint64 Axis = 1; Axis <= Axes; ++Axis) {
                const qint64 Length = Given[Axis];
                if (Length <= 0 || Shape.Bytes > std::numeric_limits<qint64>::max() / Length)
                    return {};
                Shape.Bytes *= Length;
                if (Axis <= 2)
                    Shape.Pixels = Shape.Pixels > std::numeric_limits<qint64>::max() / Length ? 0 : Shape.Pixels * Length;
            }
            Shape.Width = Axes >= 2 ? Given[1] : 0;
            Shape.Height = Axes >= 2 ? Given[2] : 0;
            Shape.Planes = Axes == 3 && Given[3] == 3 ? 3 : 1;
            return Shape;
        }
    }
    return {};
}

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
// and BLANK, once each. Odd headers made it read past the data or compress other bytes.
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
        if (!IsStandardCard(Card))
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

QByteArray HistoryCards(const QStringList &Lines)
{
    constexpr qsizetype Room = FitsCardSize - 8;
    QByteArray Cards;
    for (const QString &Line : Lines) {
        QByteArray Rest = Line.toLatin1();
        QByteArray Indent;
        do {
            const qsizetype Fits = Room - Indent.size();
            qsizetype Cut = Rest.size() <= Fits ? Rest.size() : Rest.lastIndexOf(' ', Fits);
            if (Cut <= 0)
                Cut = std::min(Fits, Rest.size());
            Cards += FitsText("HISTORY " + Indent + Rest.first(Cut));
            Rest = Rest.mid(Cut).trimmed();
            Indent = "  ";
        } while (!Rest.isEmpty());
    }
    return Cards;
}

void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards, bool Compressed)
{
    if (!Compressed) {
        SaveAtomically(Path, [&](QFileDevice &File) { return WriteFits(File, Image, ExtraCards, true); });
        return;
    }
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

quint32 FitsSum(QByteArrayView Bytes, quint32 Sum)
{
    quint64 Total = Sum;
    const auto *Byte = reinterpret_cast<const unsigned char *>(Bytes.data());
    for (qsizetype I = 0; I + 4 <= Bytes.size(); I += 4)
        Total += qFromBigEndian<quint32>(Byte + I);
    return Folded(Total);
}

// The encoding of the checksum convention: each byte of the complement spread over four
// characters from '0' on, none of them punctuation, then the whole turned one place right.
QByteArray FitsChecksumText(quint32 Sum)
{
    static constexpr unsigned char Excluded[] = {0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f, 0x40,
                                                 0x5b, 0x5c, 0x5d, 0x5e, 0x5f, 0x60};
    const quint32 Value = ~Sum;
    char Spread[16];
    for (int I = 0; I < 4; ++I) {
        const int Byte = int((Value >> (8 * (3 - I))) & 0xFF);
        int Char[4];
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
        for (int J = 0; J < 4; ++J)
            Spread[4 * J + I] = char(Char[J]);
    }
    QByteArray Text(16, '\0');
    for (int I = 0; I < 16; ++I)
        Text[I] = Spread[(I + 15) % 16];
    return Text;
}

namespace {

// The data from the file to Out as it stores it, a band of about a megabyte at a time, up to
// DataEnd; refused, as a load is, when no sample has a value.
bool CopyData(TFitsBytes &Bytes, const TFitsHeader &Header, qint64 DataEnd, TSummedOutput &Out)
{
    const TFitsRule Rule = RuleOf(Header);
    const qint64 SamplesEnd = Header.DataStart + Header.Planes() * PlaneSize(Header);
    bool Valued = false;
    constexpr qint64 Band = qint64(1) << 20;
    for (qint64 At = Header.DataStart; At < DataEnd; At += Band) {
        const QByteArrayView Piece = Bytes.Piece(At, std::min(Band, DataEnd - At));
        const QByteArrayView Samples = Piece.first(std::clamp<qint64>(SamplesEnd - At, 0, Piece.size()));
        Valued = Valued || WithStoredType(Header, [&](auto Type) { return HasValue<decltype(Type)>(Rule, Samples); });
        if (!Out.Write(Piece))
            return false;
    }
    if (!Valued)
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
    return true;
}

} // namespace

bool CopyFitsFile(const QString &Input, const QString &Output)
{
    TOpenFits Fits(Input);
    const TFitsHeader &Header = Fits.Header;
    if (!ReadsFromItsHead(Header))
        return false;
    TFitsBytes Bytes(Fits.File, Fits.Head);
    NamingTheFile(QFileInfo(Input).absoluteFilePath(), [&] { CheckSizes(Header, Bytes.Size()); });
    const qint64 DataEnd = ReadDataEnd(Header, Bytes.Size());
    const QByteArray Extensions = ExtensionsOf(Bytes, Header);
    const QByteArray OutHeader = OutputHeader(KeptCards(Fits.Head, Header), {});
    const auto WriteData = [&](TSummedOutput &Out) { return CopyData(Bytes, Header, DataEnd, Out); };
    SaveAtomically(Output, [&](QFileDevice &Out) {
        return WriteHdus(Out, OutHeader, DataEnd - Header.DataStart, WriteData, Extensions);
    });
    return true;
}
