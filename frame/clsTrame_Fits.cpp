#include "clsTrame.h"

#include "Errors.h"
#include "FileIO.h"
#include "Loading.h"

#include <QtEndian>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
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
    // The lengths of the axes after the first two; a colour picture has one, of 3.
    std::vector<qint64> OtherAxes;
    qint64 Bitpix = 16;
    double Bzero = 0;
    double Bscale = 1;
    std::optional<qint64> Blank;
    qint64 DataStart = BlockSize;
    // Where END is, none when there is no END: every card of the file then counts.
    std::optional<qint64> EndCard;
    // How many cards the axis lengths were looked for over.
    qint64 AxesCards = 0;

    bool IsColour() const { return Naxis == 3 && OtherAxes.size() == 1 && OtherAxes[0] == 3; }
    int Planes() const { return IsColour() ? 3 : 1; }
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

// NAXIS3 to NAXIS9.
bool IsHigherAxis(const char *Card)
{
    return std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '3' && Card[5] <= '9' && std::memcmp(Card + 6, "  =", 3) == 0;
}

TFitsHeader ScanHeader(const QByteArray &Bytes)
{
    TFitsHeader Header;
    const qint64 Cards = Bytes.size() / CardSize;
    // The axis lengths are looked for over every whole card until both are positive.
    for (; Header.AxesCards < Cards && (Header.Naxis1 <= 0 || Header.Naxis2 <= 0); ++Header.AxesCards) {
        const char *Card = Bytes.constData() + Header.AxesCards * CardSize;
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
    if (Header.Naxis && *Header.Naxis < 2)
        throw BadFits(QStringLiteral("NAXIS = %1, le fichier ne contient pas d'image à deux dimensions")
                          .arg(*Header.Naxis));
    if (Header.Naxis1 <= 0 || Header.Naxis2 <= 0)
        throw BadFits(QStringLiteral("aucune image à deux dimensions (NAXIS1 et NAXIS2 absents)"));
    const qint64 Width = BytesPerValue(Header.Bitpix);
    if (Header.Naxis1 > MaxPicturePixels || Header.Naxis2 > MaxPicturePixels
        || Header.Naxis1 * Header.Naxis2 > MaxPicturePixels)
        throw BadFits(QStringLiteral("image trop grande (%1 x %2 pixels)").arg(Header.Naxis1).arg(Header.Naxis2));
    if (FileSize < Header.DataStart || (FileSize - Header.DataStart) / Width < Header.Planes() * Header.Naxis1 * Header.Naxis2)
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

// Where the value of plane Plane at (X, Y) of the frame lies in the file: the first file row
// at the bottom.
qint64 FileIndex(int Width, int Height, int Plane, int X, int Y)
{
    return (qint64(Plane) * Height + (Height - 1 - Y)) * Width + X;
}

template <typename Stored>
using TGreyForm = std::conditional_t<TPlane<Stored>::Tabled, TTabledValues<std::uint16_t>, TComputedValues<Stored>>;

// One plane's cells; the rule learns the plane's range on the way (a tabled plane only marks
// the keys it has seen, and they count once every plane is read).
template <typename Stored>
TGreyForm<Stored> ReadPlane(TPlane<Stored> &Plane, int Width, int Height, int Index, std::vector<std::uint8_t> &Seen)
{
    const auto NoRows = [](int, int) {};
    TGreyForm<Stored> Values;
    if constexpr (TPlane<Stored>::Tabled) {
        Values.Codes = FillByRowBands<std::uint16_t>(Width, Height, NoRows, [&](std::uint16_t &Cell, int X, int Y) {
            Cell = TPlane<Stored>::KeyOf(Plane.StoredAt(FileIndex(Width, Height, Index, X, Y)));
            Seen[Cell] = 1;
        });
    } else {
        Values.Values = FillByRowBands<Stored>(Width, Height, NoRows, [&](Stored &Cell, int X, int Y) {
            Cell = Plane.StoredAt(FileIndex(Width, Height, Index, X, Y));
            Plane.Count(Cell);
        });
    }
    return Values;
}

template <typename Stored>
void CountSeen(TPlane<Stored> &Plane, const std::vector<std::uint8_t> &Seen)
{
    if constexpr (TPlane<Stored>::Tabled)
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            if (Seen[Key])
                Plane.Count(TPlane<Stored>::StoredOfKey(Key));
}

// Once the range is known: the table of a tabled plane, the rule of a computed one.
template <typename Stored>
void CompleteValues(TGreyForm<Stored> &Values, const TPlane<Stored> &Plane)
{
    if constexpr (TPlane<Stored>::Tabled) {
        Values.Table.resize(TPlane<Stored>::KeyCount);
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            Values.Table[Key] = Plane.Rule.ValueOf(TPlane<Stored>::StoredOfKey(Key));
    } else {
        Values.Rule = Plane.Rule;
    }
}

// A channel byte = Round(value x 255 / MaxValue), black throughout when MaxValue is 0. The
// values are taken again from the file, in its own row order, rather than read back across
// Data's columns: the same operations give the same values, at a fraction of the memory
// traffic. A grey picture puts the same byte in all three channels.
template <typename Stored>
Bitmap24 DisplayPicture(const TPlane<Stored> &Plane, int Width, int Height, int Planes, Extended MaxValue)
{
    Bitmap24 Picture(Width, Height);
    if (MaxValue == 0)
        return Picture;
    const auto ByteOf = [&](Stored Value) {
        return std::uint8_t(RoundHalfEven(Plane.Rule.ValueOf(Value) * 255 / MaxValue));
    };
    // One byte a key, worked out once.
    std::vector<std::uint8_t> ByteOfKey;
    if constexpr (TPlane<Stored>::Tabled)
        for (unsigned Key = 0; Key < TPlane<Stored>::KeyCount; ++Key)
            ByteOfKey.push_back(ByteOf(TPlane<Stored>::StoredOfKey(Key)));
    const auto Display = [&](Stored Value) {
        if constexpr (TPlane<Stored>::Tabled)
            return ByteOfKey[TPlane<Stored>::KeyOf(Value)];
        else
            return ByteOf(Value);
    };
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        if (Planes == 1) {
            const qint64 FileRow = FileIndex(Width, Height, 0, 0, Y);
            for (int X = 0; X < Width; ++X)
                std::memset(Row + 3 * X, Display(Plane.StoredAt(FileRow + X)), 3);
        } else {
            // Bytes blue, green, red; planes red, green, blue.
            for (int Channel = 0; Channel < 3; ++Channel) {
                const qint64 FileRow = FileIndex(Width, Height, 2 - Channel, 0, Y);
                for (int X = 0; X < Width; ++X)
                    Row[3 * X + Channel] = Display(Plane.StoredAt(FileRow + X));
            }
        }
    }
    return Picture;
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
QByteArray KeptCards(const QByteArray &Bytes, const TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / CardSize;
    const qint64 Kept = Header.EndCard.value_or(std::min(Cards, BlockSize / CardSize));
    QByteArray Result = Bytes.left(Kept * CardSize);
    if (!Header.EndCard)
        for (qint64 K = Kept; K < Cards; ++K)
            if (IsLayoutCard(Bytes.constData() + K * CardSize))
                Result += Bytes.mid(K * CardSize, CardSize);
    if (Header.AxesCards > Kept) {
        const auto Card = [](const char *Keyword, qint64 Value) {
            return (QByteArray(Keyword) + QByteArray::number(Value).rightJustified(20, ' ')).leftJustified(CardSize, ' ');
        };
        Result += Card("NAXIS1  = ", Header.Naxis1) + Card("NAXIS2  = ", Header.Naxis2);
    }
    return Result;
}

// The stored values as they are, for the picture to go back out at its own depth.
template <typename Stored>
std::unique_ptr<TDeepLayer> DeepLayerOf(const QByteArray &Bytes, const TFitsHeader &Header, const TPlane<Stored> &Plane)
{
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = int(Header.Naxis1);
    Layer->Height = int(Header.Naxis2);
    Layer->Channels = Header.Planes();
    Layer->Rule = Plane.Rule;
    Layer->FromFits = true;
    Layer->Cards = KeptCards(Bytes, Header);
    std::vector<Stored> Samples(std::size_t(Layer->Channels) * std::size_t(Layer->Width) * std::size_t(Layer->Height));
    for (int Channel = 0; Channel < Layer->Channels; ++Channel)
        for (int Y = 0; Y < Layer->Height; ++Y) {
            const qint64 FileRow = FileIndex(Layer->Width, Layer->Height, Channel, 0, Y);
            Stored *Row = Samples.data() + Layer->IndexOf(Channel, 0, Y);
            for (int X = 0; X < Layer->Width; ++X)
                Row[X] = Plane.StoredAt(FileRow + X);
        }
    Layer->Samples = std::move(Samples);
    // Planes after the first that are not a colour's go back out untouched.
    if (!Header.IsColour()) {
        const qint64 PlaneSize = BytesPerValue(Header.Bitpix) * Header.Naxis1 * Header.Naxis2;
        // Up to what the file holds: the size a header claims is easy to forge.
        qint64 DataSize = PlaneSize;
        const std::size_t Axes = std::size_t(std::clamp<qint64>(Header.Naxis.value_or(2) - 2, 0, 7));
        for (std::size_t K = 0; K < std::min(Axes, Header.OtherAxes.size()); ++K) {
            const qint64 Axis = Header.OtherAxes[K];
            DataSize = Axis <= 0 ? 0 : (DataSize > Bytes.size() / Axis ? Bytes.size() : DataSize * Axis);
        }
        const qint64 End = std::min<qint64>(Bytes.size(), Header.DataStart + std::max(DataSize, PlaneSize));
        Layer->OtherPlanes = Bytes.mid(Header.DataStart + PlaneSize, End - Header.DataStart - PlaneSize);
    }
    return Layer;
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
        using Stored = std::decay_t<decltype(Plane.StoredAt(0))>;
        std::vector<std::uint8_t> Seen(TPlane<Stored>::KeyCount);
        TFrameData::TForm Values;
        if (Header.IsColour()) {
            TColourValues<TGreyForm<Stored>> Colour{ReadPlane(Plane, Width, Height, 0, Seen),
                                                    ReadPlane(Plane, Width, Height, 1, Seen),
                                                    ReadPlane(Plane, Width, Height, 2, Seen)};
            CountSeen(Plane, Seen);
            CompleteValues(Colour.Red, Plane);
            CompleteValues(Colour.Green, Plane);
            CompleteValues(Colour.Blue, Plane);
            Values = std::move(Colour);
        } else {
            TGreyForm<Stored> Grey = ReadPlane(Plane, Width, Height, 0, Seen);
            CountSeen(Plane, Seen);
            CompleteValues(Grey, Plane);
            Values = std::move(Grey);
        }
        if (!Plane.Rule.HasValues())
            throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
        TFrameData Data(Width, Height, std::move(Values));
        const Extended Brightest = Plane.Rule.Largest();
        // A colour's grey levels are means: the largest is looked for among them.
        const Extended Largest = Header.IsColour() ? LargestValue(Data) : Brightest;
        Bitmap24 Picture = DisplayPicture(Plane, Width, Height, Header.Planes(), Brightest);
        Assign(std::move(Data), Largest, std::move(Picture), DeepLayerOf(Bytes, Header, Plane), Image);
    });
}
