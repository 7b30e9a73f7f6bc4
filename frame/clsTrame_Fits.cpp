#include "clsTrame.h"

#include "Errors.h"
#include "FileIO.h"

#include <QtEndian>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr qint64 BlockSize = 2880;
constexpr qint64 CardSize = 80;
constexpr int KeywordColumns = 9;
// Beyond this a size is refused anyway; saturating here keeps every product inside 64 bits.
constexpr qint64 SaturatedInteger = qint64(1) << 40;

struct TFitsHeader
{
    qint64 Naxis1 = 0;
    qint64 Naxis2 = 0;
    std::optional<qint64> Naxis;
    qint64 Bitpix = 16;
    double Bzero = 0;
    double Bscale = 1;
    std::optional<qint64> Blank;
    qint64 DataStart = BlockSize;
};

QuivanError BadFits(const QString &Cause)
{
    return QuivanError(QStringLiteral("Fichier FITS incorrect : %1").arg(Cause));
}

bool HasKeyword(const char *Card, const char *Keyword)
{
    return std::memcmp(Card, Keyword, KeywordColumns) == 0;
}

// Columns 10 to 80, without the blanks and control characters at either end.
std::string_view CardValue(const char *Card)
{
    std::string_view Value(Card + KeywordColumns, CardSize - KeywordColumns);
    while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= ' ')
        Value.remove_prefix(1);
    while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= ' ')
        Value.remove_suffix(1);
    return Value;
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
    qint64 Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            break;
        Value = std::min(Value * 10 + (C - '0'), SaturatedInteger);
    }
    return Negative ? -Value : Value;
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

TFitsHeader ScanHeader(const QByteArray &Bytes)
{
    TFitsHeader Header;
    const qint64 Cards = Bytes.size() / CardSize;
    // The axis lengths are looked for over every whole card until both are positive.
    for (qint64 K = 0; K < Cards && (Header.Naxis1 <= 0 || Header.Naxis2 <= 0); ++K) {
        const char *Card = Bytes.constData() + K * CardSize;
        if (HasKeyword(Card, "NAXIS1  ="))
            Header.Naxis1 = IntegerValue(Card);
        else if (HasKeyword(Card, "NAXIS2  ="))
            Header.Naxis2 = IntegerValue(Card);
    }
    // The other keywords count only before END; the pixels start at the block after it.
    for (qint64 K = 0; K < Cards; ++K) {
        const char *Card = Bytes.constData() + K * CardSize;
        if (std::memcmp(Card, "END     ", 8) == 0) {
            Header.DataStart = (K * CardSize / BlockSize + 1) * BlockSize;
            break;
        }
        if (HasKeyword(Card, "NAXIS   ="))
            Header.Naxis = IntegerValue(Card);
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
    if (Header.Naxis && *Header.Naxis < 2)
        throw BadFits(QStringLiteral("NAXIS = %1, le fichier ne contient pas d'image à deux dimensions")
                          .arg(*Header.Naxis));
    if (Header.Naxis1 <= 0 || Header.Naxis2 <= 0)
        throw BadFits(QStringLiteral("aucune image à deux dimensions (NAXIS1 et NAXIS2 absents)"));
    const qint64 Width = BytesPerValue(Header.Bitpix);
    if (Header.Naxis1 * Header.Naxis2 > MaxPicturePixels)
        throw BadFits(QStringLiteral("image trop grande (%1 x %2 pixels)").arg(Header.Naxis1).arg(Header.Naxis2));
    if (FileSize < Header.DataStart || (FileSize - Header.DataStart) / Width < Header.Naxis1 * Header.Naxis2)
        throw BadFits(QStringLiteral("fichier trop court pour ses %1 x %2 pixels").arg(Header.Naxis1).arg(Header.Naxis2));
}

// Values as stored, most significant byte first.
struct TStoredValue
{
    bool IsFloat;
    qint64 Integer;
    double Real;
};

TStoredValue ReadStored(const char *Place, qint64 Bitpix, bool Unsigned16)
{
    switch (Bitpix) {
    case 8: return {false, static_cast<unsigned char>(*Place), 0};
    case 16:
        return {false, Unsigned16 ? qint64(qFromBigEndian<quint16>(Place)) : qint64(qFromBigEndian<qint16>(Place)), 0};
    case 32: return {false, qFromBigEndian<qint32>(Place), 0};
    case 64: return {false, qFromBigEndian<qint64>(Place), 0};
    case -32: return {true, 0, double(qFromBigEndian<float>(Place))};
    default: return {true, 0, qFromBigEndian<double>(Place)};
    }
}

struct TPlaneSummary
{
    Extended Min = std::numeric_limits<Extended>::infinity();
    Extended Max = -std::numeric_limits<Extended>::infinity();
    bool AnyMissing = false;
    bool AllWholeCounts = true;
};

bool IsWholeCount(Extended Value)
{
    return Value >= 0 && Value <= 65535 && Value == std::nearbyintl(Value);
}

// Physical values of the first plane into Data, the first file row at the bottom; a missing
// pixel is marked NaN until the smallest of the others is known.
TPlaneSummary ReadPlane(const QByteArray &Bytes, const TFitsHeader &Header, TFrameData &Data)
{
    const qint64 Width = BytesPerValue(Header.Bitpix);
    // Older files store counts 0..65535 in BITPIX 16 with no offset: read those unsigned.
    const bool Unsigned16 = Header.Bitpix == 16 && Header.Bzero == 0 && Header.Bscale == 1;
    const Extended Zero = Header.Bzero;
    const Extended Scale = Header.Bscale;
    const char *Pixels = Bytes.constData() + Header.DataStart;
    const int LastRow = Data.Rows() - 1;
    TPlaneSummary Summary;
    FillByRowBands(Data, [](int, int) {}, [&](int X, int Y) {
        const qint64 Index = qint64(Data.Columns()) * (LastRow - Y) + X;
        const TStoredValue Stored = ReadStored(Pixels + Index * Width, Header.Bitpix, Unsigned16);
        const bool Missing = Stored.IsFloat ? !std::isfinite(Stored.Real) : Header.Blank == Stored.Integer;
        if (Missing) {
            Summary.AnyMissing = true;
            return std::numeric_limits<Extended>::quiet_NaN();
        }
        const Extended Value = Unsigned16 ? Extended(Stored.Integer)
            : Zero + Scale * (Stored.IsFloat ? Extended(Stored.Real) : Extended(Stored.Integer));
        Summary.Min = std::min(Summary.Min, Value);
        Summary.Max = std::max(Summary.Max, Value);
        Summary.AllWholeCounts = Summary.AllWholeCounts && IsWholeCount(Value);
        return Value;
    });
    return Summary;
}

template <typename Change>
void ForEachValue(TFrameData &Data, Change &&Apply)
{
    for (int X = 0; X < Data.Columns(); ++X) {
        Extended *Column = Data[X];
        for (int Y = 0; Y < Data.Rows(); ++Y)
            Apply(Column[Y]);
    }
}

// Whole counts 0..65535 are kept as they are; anything else is spread over 0..65535.
Extended NormaliseValues(TFrameData &Data, const TPlaneSummary &Summary)
{
    if (Summary.AnyMissing)
        ForEachValue(Data, [&](Extended &Value) {
            if (std::isnan(Value))
                Value = Summary.Min;
        });
    if (Summary.AllWholeCounts)
        return Summary.Max;
    const Extended Range = Summary.Max - Summary.Min;
    Extended Largest = 0;
    ForEachValue(Data, [&](Extended &Value) {
        Value = Range == 0 ? Extended(0) : ((Value - Summary.Min) * 65535) / Range;
        Largest = std::max(Largest, Value);
    });
    return Largest;
}

// Grey = Round(value x 255 / MaxValue); black throughout when MaxValue is 0.
Bitmap24 GreyPicture(const TFrameData &Data, Extended MaxValue, bool WholeCounts)
{
    Bitmap24 Picture(Data.Columns(), Data.Rows());
    if (MaxValue == 0)
        return Picture;
    const auto GreyOf = [MaxValue](Extended Value) { return std::uint8_t(RoundHalfEven(Value * 255 / MaxValue)); };
    std::vector<std::uint8_t> GreyOfCount;
    if (WholeCounts) {
        GreyOfCount.resize(std::size_t(MaxValue) + 1);
        for (std::size_t Count = 0; Count < GreyOfCount.size(); ++Count)
            GreyOfCount[Count] = GreyOf(Extended(Count));
    }
    constexpr int BandRows = 8;
    for (int Top = 0; Top < Data.Rows(); Top += BandRows) {
        const int Bottom = std::min(Top + BandRows, Data.Rows());
        for (int X = 0; X < Data.Columns(); ++X) {
            const Extended *Column = Data[X];
            for (int Y = Top; Y < Bottom; ++Y) {
                const std::uint8_t Grey = WholeCounts ? GreyOfCount[std::size_t(Column[Y])] : GreyOf(Column[Y]);
                std::memset(Picture.Row(Y) + 3 * X, Grey, 3);
            }
        }
    }
    return Picture;
}

} // namespace

void OTrame::LoadFit(const QString &Path, PictureHolder &Image)
{
    LoadFitBytes(ReadWholeFile(Path), Image);
}

void OTrame::LoadFitBytes(const QByteArray &Bytes, PictureHolder &Image)
{
    const TFitsHeader Header = ScanHeader(Bytes);
    CheckSizes(Header, Bytes.size());
    TFrameData Values(int(Header.Naxis1), int(Header.Naxis2));
    const TPlaneSummary Summary = ReadPlane(Bytes, Header, Values);
    if (Summary.Max < Summary.Min)
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
    const Extended Largest = NormaliseValues(Values, Summary);
    Bitmap24 Picture = GreyPicture(Values, Largest, Summary.AllWholeCounts);
    TakeLoaded(std::move(Values), Largest, std::move(Picture), Image);
}
