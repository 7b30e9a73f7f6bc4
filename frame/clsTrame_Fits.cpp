#include "clsTrame.h"

#include "Errors.h"
#include "FileIO.h"
#include "Loading.h"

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

// The first plane as stored in the file, values of type Stored, and the rule that makes them
// the frame's values.
template <typename Stored>
class TPlane
{
public:
    // One or two-byte values can take at most 65536 values: each one's frame value is worked
    // out once, and a pixel is then known by its key into that table.
    static constexpr bool Tabled = std::is_integral_v<Stored> && sizeof(Stored) <= 2;
    static constexpr unsigned KeyCount = Tabled ? 1u << (8 * sizeof(Stored)) : 0;
    using Key_t = std::uint16_t;

    TPlane(const QByteArray &Bytes, const TFitsHeader &Header)
        : FPixels(Bytes.constData() + Header.DataStart),
          FAlwaysWhole(std::is_integral_v<Stored> && Header.Bscale == 1 && Header.Bzero == std::rint(Header.Bzero))
    {
        Rule.Zero = Header.Bzero;
        Rule.Scale = Header.Bscale;
        Rule.Blank = Header.Blank;
    }

    Stored StoredAt(qint64 Index) const { return qFromBigEndian<Stored>(FPixels + Index * qint64(sizeof(Stored))); }
    static Key_t KeyOf(Stored Value) { return Key_t(std::make_unsigned_t<Stored>(Value)); }
    static Stored StoredOfKey(unsigned Key) { return Stored(std::make_unsigned_t<Stored>(Key)); }

    // Over the values that are there; a missing one is left out.
    void Count(Stored Value) { Count(Rule.Physical(Value)); }
    void Count(Extended Physical)
    {
        Rule.Add(Physical, Physical >= 0 && Physical <= 65535 && (FAlwaysWhole || Physical == std::rintl(Physical)));
    }

    TFitsRule Rule;

private:
    const char *FPixels;
    // Whole stored values, scale 1 and a whole offset can only give whole values.
    bool FAlwaysWhole;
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

// What a plane loads as: the frame's values, the grey picture and its largest value.
struct TLoadedPlane
{
    TFrameData::TForm Values;
    Bitmap24 Picture;
    Extended Largest = 0;
};

void RequireValues(const TFitsRule &Rule)
{
    if (!Rule.HasValues())
        throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
}

// Grey = Round(value x 255 / MaxValue), black throughout when MaxValue is 0.
template <typename Stored>
std::uint8_t GreyOf(const TFitsRule &Rule, Stored Value, Extended MaxValue)
{
    return MaxValue == 0 ? 0 : std::uint8_t(RoundHalfEven(Rule.ValueOf(Value) * 255 / MaxValue));
}

// One or two-byte values: a first quick pass finds which keys occur, which gives the range,
// and with it each key's value and grey level; then a single pass over the file's rows makes
// the picture's rows and the frame's codes while those rows are in cache. No Extended a pixel.
template <typename Stored>
TLoadedPlane LoadTabledPlane(TPlane<Stored> &Plane, int Width, int Height)
{
    using Plane_t = TPlane<Stored>;
    const qint64 Pixels = qint64(Width) * Height;
    std::vector<std::uint8_t> Seen(Plane_t::KeyCount);
    for (qint64 I = 0; I < Pixels; ++I)
        Seen[Plane_t::KeyOf(Plane.StoredAt(I))] = 1;
    for (unsigned Key = 0; Key < Plane_t::KeyCount; ++Key)
        if (Seen[Key])
            Plane.Count(Plane_t::StoredOfKey(Key));
    RequireValues(Plane.Rule);

    TLoadedPlane Loaded;
    Loaded.Largest = Plane.Rule.Largest();
    TTabledValues<std::uint16_t> Values;
    Values.Table.resize(Plane_t::KeyCount);
    std::vector<std::uint8_t> GreyOfKey(Plane_t::KeyCount);
    for (unsigned Key = 0; Key < Plane_t::KeyCount; ++Key) {
        Values.Table[Key] = Plane.Rule.ValueOf(Plane_t::StoredOfKey(Key));
        GreyOfKey[Key] = GreyOf(Plane.Rule, Plane_t::StoredOfKey(Key), Loaded.Largest);
    }
    // The first file row is the bottom row.
    const auto FileIndex = [&](int X, int Y) { return qint64(Width) * (Height - 1 - Y) + X; };
    Loaded.Picture = Bitmap24(Width, Height);
    const auto GreyRows = [&](int Top, int Bottom) {
        for (int Y = Top; Y < Bottom; ++Y) {
            std::uint8_t *Row = Loaded.Picture.Row(Y);
            const qint64 First = FileIndex(0, Y);
            // Four bytes a store, the fourth overwritten by the next pixel; the last pixel's
            // three on their own, so that nothing past the row is touched.
            for (int X = 0; X + 1 < Width; ++X) {
                const std::uint32_t Grey = GreyOfKey[Plane_t::KeyOf(Plane.StoredAt(First + X))] * 0x010101u;
                std::memcpy(Row + 3 * X, &Grey, 4);
            }
            std::memset(Row + 3 * (Width - 1), GreyOfKey[Plane_t::KeyOf(Plane.StoredAt(First + Width - 1))], 3);
        }
    };
    Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, GreyRows, [&](std::uint16_t &Cell, int X, int Y) {
        Cell = Plane_t::KeyOf(Plane.StoredAt(FileIndex(X, Y)));
    });
    Loaded.Values = std::move(Values);
    return Loaded;
}

// Wider values are kept as stored and their range learnt on the way; the grey picture then
// takes them again from the file, in its own row order.
template <typename Stored>
TLoadedPlane LoadComputedPlane(TPlane<Stored> &Plane, int Width, int Height)
{
    const auto FileIndex = [&](int X, int Y) { return qint64(Width) * (Height - 1 - Y) + X; };
    TComputedValues<Stored> Values;
    Values.Values = FillByRowBands<Stored>(Width, Height, [](int, int) {}, [&](Stored &Cell, int X, int Y) {
        Cell = Plane.StoredAt(FileIndex(X, Y));
        Plane.Count(Cell);
    });
    RequireValues(Plane.Rule);
    Values.Rule = Plane.Rule;

    TLoadedPlane Loaded;
    Loaded.Largest = Plane.Rule.Largest();
    Loaded.Picture = Bitmap24(Width, Height);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t *Row = Loaded.Picture.Row(Y);
        const qint64 First = FileIndex(0, Y);
        for (int X = 0; X < Width; ++X)
            std::memset(Row + 3 * X, GreyOf(Plane.Rule, Plane.StoredAt(First + X), Loaded.Largest), 3);
    }
    Loaded.Values = std::move(Values);
    return Loaded;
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
    const int Width = int(Header.Naxis1);
    const int Height = int(Header.Naxis2);
    WithPlane(Bytes, Header, [&](auto &&Plane) {
        TLoadedPlane Loaded;
        if constexpr (std::remove_reference_t<decltype(Plane)>::Tabled)
            Loaded = LoadTabledPlane(Plane, Width, Height);
        else
            Loaded = LoadComputedPlane(Plane, Width, Height);
        Assign(TFrameData(Width, Height, std::move(Loaded.Values)), Loaded.Largest, std::move(Loaded.Picture), Image);
    });
}
