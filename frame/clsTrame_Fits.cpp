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

// The frame's cells from the plane, the first file row at the bottom; the rule learns the
// plane's range on the way.
template <typename Stored>
TFrameData::TForm ReadPlane(TPlane<Stored> &Plane, int Width, int Height)
{
    const auto FileIndex = [&](int X, int Y) { return qint64(Width) * (Height - 1 - Y) + X; };
    const auto NoRows = [](int, int) {};
    if constexpr (TPlane<Stored>::Tabled) {
        // Only the keys that occur count towards the range: no Extended a pixel.
        std::vector<std::uint8_t> Seen(TPlane<Stored>::KeyCount);
        TTabledValues<std::uint16_t> Values;
        Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, NoRows, [&](std::uint16_t &Cell, int X, int Y) {
            Cell = TPlane<Stored>::KeyOf(Plane.StoredAt(FileIndex(X, Y)));
            Seen[Cell] = 1;
        });
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            if (Seen[Key])
                Plane.Count(TPlane<Stored>::StoredOfKey(Key));
        return Values;
    } else {
        TComputedValues<Stored> Values;
        Values.Values = FillByRowBands<Stored>(Width, Height, NoRows, [&](Stored &Cell, int X, int Y) {
            Cell = Plane.StoredAt(FileIndex(X, Y));
            Plane.Count(Cell);
        });
        return Values;
    }
}

// Once the range is known: the table of a tabled plane, the rule of a computed one.
template <typename Stored>
void CompleteValues(TFrameData::TForm &Values, const TPlane<Stored> &Plane)
{
    if constexpr (TPlane<Stored>::Tabled) {
        std::vector<Extended> &Table = std::get<TTabledValues<std::uint16_t>>(Values).Table;
        Table.resize(TPlane<Stored>::KeyCount);
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            Table[Key] = Plane.Rule.ValueOf(TPlane<Stored>::StoredOfKey(Key));
    } else {
        std::get<TComputedValues<Stored>>(Values).Rule = Plane.Rule;
    }
}

// Grey = Round(value x 255 / MaxValue), black throughout when MaxValue is 0. The values are
// taken again from the file, in its own row order, rather than read back across Data's
// columns: the same operations give the same values, at a fraction of the memory traffic.
template <typename Stored>
Bitmap24 GreyPicture(const TPlane<Stored> &Plane, int Width, int Height, Extended MaxValue)
{
    Bitmap24 Picture(Width, Height);
    if (MaxValue == 0)
        return Picture;
    const auto GreyOf = [&](Stored Value) {
        return std::uint8_t(RoundHalfEven(Plane.Rule.ValueOf(Value) * 255 / MaxValue));
    };
    // One grey level a key, worked out once.
    std::vector<std::uint8_t> GreyOfKey;
    if constexpr (TPlane<Stored>::Tabled)
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            GreyOfKey.push_back(GreyOf(TPlane<Stored>::StoredOfKey(Key)));
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        const qint64 FileRow = qint64(Width) * (Height - 1 - Y);
        for (int X = 0; X < Width; ++X) {
            std::uint8_t Grey;
            if constexpr (TPlane<Stored>::Tabled)
                Grey = GreyOfKey[TPlane<Stored>::KeyOf(Plane.StoredAt(FileRow + X))];
            else
                Grey = GreyOf(Plane.StoredAt(FileRow + X));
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
    const int Width = int(Header.Naxis1);
    const int Height = int(Header.Naxis2);
    WithPlane(Bytes, Header, [&](auto &&Plane) {
        TFrameData::TForm Values = ReadPlane(Plane, Width, Height);
        if (!Plane.Rule.HasValues())
            throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
        CompleteValues(Values, Plane);
        const Extended Largest = Plane.Rule.Largest();
        Bitmap24 Picture = GreyPicture(Plane, Width, Height, Largest);
        Assign(TFrameData(Width, Height, std::move(Values)), Largest, std::move(Picture), Image);
    });
}
