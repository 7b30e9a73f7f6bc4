#include "clsTrame.h"

#include "Errors.h"
#include "FileIO.h"

#include <QtEndian>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace {

constexpr qint64 BlockSize = 2880;
constexpr qint64 CardSize = 80;
constexpr int KeywordColumns = 9;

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
    if (Header.Naxis1 > MaxPicturePixels || Header.Naxis2 > MaxPicturePixels
        || Header.Naxis1 * Header.Naxis2 > MaxPicturePixels)
        throw BadFits(QStringLiteral("image trop grande (%1 x %2 pixels)").arg(Header.Naxis1).arg(Header.Naxis2));
    if (FileSize < Header.DataStart || (FileSize - Header.DataStart) / Width < Header.Naxis1 * Header.Naxis2)
        throw BadFits(QStringLiteral("fichier trop court pour ses %1 x %2 pixels").arg(Header.Naxis1).arg(Header.Naxis2));
}

// The first plane as stored in the file, values of type Stored, and how a stored value
// becomes a physical one.
template <typename Stored>
class TPlane
{
public:
    // One or two-byte values can take at most 65536 values: each one's physical value is
    // worked out once, and a pixel is then known by its key into that table.
    static constexpr bool Tabled = std::is_integral_v<Stored> && sizeof(Stored) <= 2;
    static constexpr unsigned KeyCount = Tabled ? 1u << (8 * sizeof(Stored)) : 0;
    using Key_t = std::uint16_t;

    TPlane(const QByteArray &Bytes, const TFitsHeader &Header)
        : FPixels(Bytes.constData() + Header.DataStart), FZero(Header.Bzero), FScale(Header.Bscale),
          FBlank(Header.Blank),
          FAlwaysWhole(std::is_integral_v<Stored> && Header.Bscale == 1 && Header.Bzero == std::rint(Header.Bzero))
    {
        if constexpr (Tabled)
            for (unsigned Key = 0; Key < KeyCount; ++Key)
                FPhysicalOfKey.push_back(PhysicalOf(Stored(std::make_unsigned_t<Stored>(Key))));
    }

    Key_t KeyAt(qint64 Index) const { return Key_t(std::make_unsigned_t<Stored>(StoredAt(Index))); }
    const Extended &PhysicalOfKey(Key_t Key) const { return FPhysicalOfKey[Key]; }

    Extended PhysicalAt(qint64 Index) const
    {
        if constexpr (Tabled)
            return PhysicalOfKey(KeyAt(Index));
        else
            return PhysicalOf(StoredAt(Index));
    }

    bool IsWholeCount(Extended Value) const
    {
        return Value >= 0 && Value <= 65535 && (FAlwaysWhole || Value == std::rintl(Value));
    }

private:
    Stored StoredAt(qint64 Index) const { return qFromBigEndian<Stored>(FPixels + Index * qint64(sizeof(Stored))); }

    // BZERO + BSCALE x stored, one product then one sum; NaN for a pixel that has no value.
    Extended PhysicalOf(Stored Value) const
    {
        if constexpr (std::is_integral_v<Stored>) {
            if (FBlank == qint64(Value))
                return std::numeric_limits<Extended>::quiet_NaN();
        } else if (!std::isfinite(Value)) {
            return std::numeric_limits<Extended>::quiet_NaN();
        }
        return FZero + FScale * Extended(Value);
    }

    const char *FPixels;
    Extended FZero;
    Extended FScale;
    std::optional<qint64> FBlank;
    // Whole stored values, scale 1 and a whole offset can only give whole values.
    bool FAlwaysWhole;
    std::vector<Extended> FPhysicalOfKey;
};

// Runs Work on the plane read as its BITPIX says.
template <typename Action>
void WithPlane(const QByteArray &Bytes, const TFitsHeader &Header, Action &&Work)
{
    switch (Header.Bitpix) {
    case 8: return Work(TPlane<quint8>(Bytes, Header));
    case 16:
        // Older files store counts 0..65535 in BITPIX 16 with no offset: read those unsigned.
        if (Header.Bzero == 0 && Header.Bscale == 1)
            return Work(TPlane<quint16>(Bytes, Header));
        return Work(TPlane<qint16>(Bytes, Header));
    case 32: return Work(TPlane<qint32>(Bytes, Header));
    case 64: return Work(TPlane<qint64>(Bytes, Header));
    case -32: return Work(TPlane<float>(Bytes, Header));
    default: return Work(TPlane<double>(Bytes, Header));
    }
}

// What the whole plane holds, over the pixels that have a value.
struct TPlaneSummary
{
    Extended Min = std::numeric_limits<Extended>::infinity();
    Extended Max = -std::numeric_limits<Extended>::infinity();
    bool AnyMissing = false;
    bool AllWholeCounts = true;

    void Add(Extended Value, bool WholeCount)
    {
        if (std::isnan(Value)) {
            AnyMissing = true;
            return;
        }
        Min = std::min(Min, Value);
        Max = std::max(Max, Value);
        AllWholeCounts = AllWholeCounts && WholeCount;
    }

    // A missing pixel takes the smallest value of the others.
    Extended Filled(Extended Value) const { return std::isnan(Value) ? Min : Value; }

    // Whole counts 0..65535 are kept as they are; anything else is spread over 0..65535.
    Extended Normalised(Extended Value) const
    {
        if (AllWholeCounts)
            return Value;
        return Max == Min ? Extended(0) : ((Value - Min) * 65535) / (Max - Min);
    }
};

// Physical values into Data, the first file row at the bottom; a missing pixel stays NaN
// until the smallest of the others is known.
template <typename AnyPlane>
TPlaneSummary ReadPlane(const AnyPlane &Plane, TFrameData &Data)
{
    const int LastRow = Data.Rows() - 1;
    const auto FileIndex = [&](int X, int Y) { return qint64(Data.Columns()) * (LastRow - Y) + X; };
    TPlaneSummary Summary;
    if constexpr (AnyPlane::Tabled) {
        // Values streamed from the table as bytes, and only the keys that occur summed up
        // afterwards: no x87 load or store a pixel.
        std::vector<std::uint8_t> Seen(AnyPlane::KeyCount);
        FillByRowBands(Data, [](int, int) {}, [&](Extended &Target, int X, int Y) {
            const auto Key = Plane.KeyAt(FileIndex(X, Y));
            Seen[Key] = 1;
            StreamInto(Target, Plane.PhysicalOfKey(Key));
        });
        for (unsigned Key = 0; Key < AnyPlane::KeyCount; ++Key)
            if (Seen[Key])
                Summary.Add(Plane.PhysicalOfKey(Key), Plane.IsWholeCount(Plane.PhysicalOfKey(Key)));
    } else {
        FillByRowBands(Data, [](int, int) {}, [&](Extended &Target, int X, int Y) {
            Target = Plane.PhysicalAt(FileIndex(X, Y));
            Summary.Add(Target, Plane.IsWholeCount(Target));
        });
    }
    return Summary;
}

void NormaliseValues(TFrameData &Data, const TPlaneSummary &Summary)
{
    if (!Summary.AnyMissing && Summary.AllWholeCounts)
        return;
    for (int X = 0; X < Data.Columns(); ++X) {
        Extended *Column = Data[X];
        for (int Y = 0; Y < Data.Rows(); ++Y)
            Column[Y] = Summary.Normalised(Summary.Filled(Column[Y]));
    }
}

// Grey = Round(value x 255 / MaxValue), black throughout when MaxValue is 0. The values are
// taken again from the file, in its own row order, rather than read back across Data's
// columns: the same operations give the same values, at a fraction of the memory traffic.
template <typename AnyPlane>
Bitmap24 GreyPicture(const AnyPlane &Plane, const TPlaneSummary &Summary, int Width, int Height, Extended MaxValue)
{
    Bitmap24 Picture(Width, Height);
    if (MaxValue == 0)
        return Picture;
    const auto GreyOf = [&](Extended Physical) {
        const Extended Value = Summary.Normalised(Summary.Filled(Physical));
        return std::uint8_t(RoundHalfEven(Value * 255 / MaxValue));
    };
    // One grey level a key, worked out once.
    std::vector<std::uint8_t> GreyOfKey;
    if constexpr (AnyPlane::Tabled)
        for (unsigned Key = 0; Key < AnyPlane::KeyCount; ++Key)
            GreyOfKey.push_back(GreyOf(Plane.PhysicalOfKey(Key)));
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        const qint64 FileRow = qint64(Width) * (Height - 1 - Y);
        for (int X = 0; X < Width; ++X) {
            std::uint8_t Grey;
            if constexpr (AnyPlane::Tabled)
                Grey = GreyOfKey[Plane.KeyAt(FileRow + X)];
            else
                Grey = GreyOf(Plane.PhysicalAt(FileRow + X));
            std::memset(Row + 3 * X, Grey, 3);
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
    WithPlane(Bytes, Header, [&](const auto &Plane) {
        TFrameData Values(int(Header.Naxis1), int(Header.Naxis2));
        const TPlaneSummary Summary = ReadPlane(Plane, Values);
        if (Summary.Max < Summary.Min)
            throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
        NormaliseValues(Values, Summary);
        // Every step of the spreading is monotonic, so the largest value comes from the largest.
        const Extended Largest = Summary.Normalised(Summary.Max);
        Bitmap24 Picture = GreyPicture(Plane, Summary, Values.Columns(), Values.Rows(), Largest);
        TakeLoaded(std::move(Values), Largest, std::move(Picture), Image);
    });
}
