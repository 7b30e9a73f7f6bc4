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

TFitsHeader ScanHeader(QByteArrayView Bytes)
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

template <typename Stored>
using TGreyForm = std::conditional_t<TKeys<Stored>::Tabled, TTabledValues<std::uint16_t>, TComputedValues<Stored>>;

// The range of the values that are there, over every plane read; a missing one is left out.
// Whole stored values, scale 1 and a whole offset can only give whole values.
template <typename Stored>
void LearnRange(TFitsRule &Rule, const TSampleVector<Stored> &Samples)
{
    const bool AlwaysWhole = std::is_integral_v<Stored> && Rule.Scale == 1 && Rule.Zero == std::rintl(Rule.Zero);
    const auto Count = [&](Stored Value) {
        const Extended Physical = Rule.Physical(Value);
        Rule.Add(Physical, Physical >= 0 && Physical <= 65535 && (AlwaysWhole || Physical == std::rintl(Physical)));
    };
    if constexpr (TKeys<Stored>::Tabled) {
        // Each value that occurs counts once.
        std::vector<std::uint8_t> Seen(TKeys<Stored>::Count);
        for (const Stored Value : Samples)
            Seen[TKeys<Stored>::Of(Value)] = 1;
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            if (Seen[Key])
                Count(TKeys<Stored>::StoredOf(Key));
    } else {
        for (const Stored Value : Samples)
            Count(Value);
    }
}

// One plane's cells, once the range is known: the keys and their table, or the stored values
// with the rule that maps them.
template <typename Stored>
TGreyForm<Stored> PlaneValues(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, int Channel)
{
    const auto NoRows = [](int, int) {};
    const auto At = [&](int X, int Y) { return Samples[Layer.IndexOf(Channel, X, Y)]; };
    TGreyForm<Stored> Values;
    if constexpr (TKeys<Stored>::Tabled) {
        Values.Codes = FillByRowBands<std::uint16_t>(Layer.Width, Layer.Height, NoRows, [&](std::uint16_t &Cell, int X, int Y) {
            Cell = TKeys<Stored>::Of(At(X, Y));
        });
        Values.Table.resize(TKeys<Stored>::Count);
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            Values.Table[Key] = Layer.Rule.ValueOf(TKeys<Stored>::StoredOf(Key));
    } else {
        Values.Values = FillByRowBands<Stored>(Layer.Width, Layer.Height, NoRows,
                                               [&](Stored &Cell, int X, int Y) { Cell = At(X, Y); });
        Values.Rule = Layer.Rule;
    }
    return Values;
}

// A channel byte = Round(value x 255 / MaxValue), black throughout when MaxValue is 0. The
// values are taken from the samples in their own row order, rather than read back across
// Data's columns: the same operations give the same values, at a fraction of the memory
// traffic. A grey picture puts the same byte in all three channels.
template <typename Stored>
Bitmap24 DisplayPicture(const TDeepLayer &Layer, const TSampleVector<Stored> &Samples, Extended MaxValue)
{
    Bitmap24 Picture(Layer.Width, Layer.Height);
    if (MaxValue == 0)
        return Picture;
    const auto ByteOf = [&](Stored Value) {
        return std::uint8_t(RoundHalfEven(Layer.Rule.ValueOf(Value) * 255 / MaxValue));
    };
    // One byte a key, worked out once.
    std::vector<std::uint8_t> ByteOfKey;
    if constexpr (TKeys<Stored>::Tabled)
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            ByteOfKey.push_back(ByteOf(TKeys<Stored>::StoredOf(Key)));
    const auto Display = [&](Stored Value) {
        if constexpr (TKeys<Stored>::Tabled)
            return ByteOfKey[TKeys<Stored>::Of(Value)];
        else
            return ByteOf(Value);
    };
    for (int Y = 0; Y < Layer.Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        if (Layer.Channels == 1) {
            const Stored *Source = Samples.data() + Layer.IndexOf(0, 0, Y);
            for (int X = 0; X < Layer.Width; ++X)
                std::memset(Row + 3 * X, Display(Source[X]), 3);
        } else {
            // Bytes blue, green, red; planes red, green, blue.
            for (int Channel = 0; Channel < 3; ++Channel) {
                const Stored *Source = Samples.data() + Layer.IndexOf(2 - Channel, 0, Y);
                for (int X = 0; X < Layer.Width; ++X)
                    Row[3 * X + Channel] = Display(Source[X]);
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
QByteArray KeptCards(QByteArrayView Bytes, const TFitsHeader &Header)
{
    const qint64 Cards = Bytes.size() / CardSize;
    const qint64 Kept = Header.EndCard.value_or(std::min(Cards, BlockSize / CardSize));
    QByteArray Result = Bytes.first(Kept * CardSize).toByteArray();
    if (!Header.EndCard)
        for (qint64 K = Kept; K < Cards; ++K)
            if (IsLayoutCard(Bytes.constData() + K * CardSize))
                Result += Bytes.sliced(K * CardSize, CardSize);
    if (Header.AxesCards > Kept) {
        const auto Card = [](const char *Keyword, qint64 Value) {
            return (QByteArray(Keyword) + QByteArray::number(Value).rightJustified(20, ' ')).leftJustified(CardSize, ' ');
        };
        Result += Card("NAXIS1  = ", Header.Naxis1) + Card("NAXIS2  = ", Header.Naxis2);
    }
    return Result;
}

// The samples as the file stores them, the first file row at the bottom, for the picture to
// go back out at its own depth; the frame is made from them once the file is let go.
template <typename Stored>
std::unique_ptr<TDeepLayer> DeepLayerOf(QByteArrayView Bytes, const TFitsHeader &Header)
{
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = int(Header.Naxis1);
    Layer->Height = int(Header.Naxis2);
    Layer->Channels = Header.Planes();
    Layer->Rule.Zero = Header.Bzero;
    Layer->Rule.Scale = Header.Bscale;
    Layer->Rule.Blank = Header.Blank;
    Layer->FromFits = true;
    Layer->Cards = KeptCards(Bytes, Header);
    TSampleVector<Stored> Samples(std::size_t(Layer->Channels) * std::size_t(Layer->Width) * std::size_t(Layer->Height));
    const char *Pixels = Bytes.data() + Header.DataStart;
    for (int Channel = 0; Channel < Layer->Channels; ++Channel)
        for (int Y = 0; Y < Layer->Height; ++Y) {
            const qint64 FileRow = (qint64(Channel) * Layer->Height + (Layer->Height - 1 - Y)) * Layer->Width;
            qFromBigEndian<Stored>(Pixels + FileRow * qint64(sizeof(Stored)), Layer->Width,
                                   Samples.data() + Layer->IndexOf(Channel, 0, Y));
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
        Layer->OtherPlanes = Bytes.sliced(Header.DataStart + PlaneSize, End - Header.DataStart - PlaneSize).toByteArray();
    }
    return Layer;
}

// The file read as its BITPIX says.
std::unique_ptr<TDeepLayer> ReadFits(QByteArrayView Bytes)
{
    const TFitsHeader Header = ScanHeader(Bytes);
    CheckSizes(Header, Bytes.size());
    switch (Header.Bitpix) {
    case 8: return DeepLayerOf<quint8>(Bytes, Header);
    case 16:
        // Older files store counts 0..65535 in BITPIX 16 with no offset: read those unsigned.
        if (Header.Bzero == 0 && Header.Bscale == 1)
            return DeepLayerOf<quint16>(Bytes, Header);
        return DeepLayerOf<qint16>(Bytes, Header);
    case 32: return DeepLayerOf<qint32>(Bytes, Header);
    case 64: return DeepLayerOf<qint64>(Bytes, Header);
    case -32: return DeepLayerOf<float>(Bytes, Header);
    default: return DeepLayerOf<double>(Bytes, Header);
    }
}

} // namespace

// The file is let go as soon as its samples are out of it: the frame and the picture are made
// from the samples, so a file's bytes and its frame never sit in memory together.
void OTrame::LoadFit(const QString &Path, PictureHolder &Image)
{
    std::unique_ptr<TDeepLayer> Layer = ReadFits(TFileBytes(Path).View());
    LoadFitLayer(std::move(Layer), Image);
}

void OTrame::LoadFitBytes(const QByteArray &Bytes, PictureHolder &Image)
{
    LoadFitLayer(ReadFits(Bytes), Image);
}

void OTrame::TakeLayerValues(const TDeepLayer &Layer)
{
    std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            // As a load does: never two frames' values at once.
            LetGoOfValues();
            TFrameData::TForm Values;
            if (Layer.Channels == 3)
                Values = TColourValues<TGreyForm<Stored>>{PlaneValues(Layer, Samples, 0), PlaneValues(Layer, Samples, 1),
                                                          PlaneValues(Layer, Samples, 2)};
            else
                Values = PlaneValues(Layer, Samples, 0);
            TFrameData Made(Layer.Width, Layer.Height, std::move(Values));
            const Extended Largest = LargestValue(Made);
            LastX = Made.Columns() - 1;
            LastY = Made.Rows() - 1;
            Data = std::move(Made);
            MaxValue = Largest;
        },
        Layer.Samples);
}

void OTrame::LoadFitLayer(std::unique_ptr<TDeepLayer> Layer, PictureHolder &Image)
{
    std::visit(
        [&](const auto &Samples) {
            using Stored = typename std::decay_t<decltype(Samples)>::value_type;
            LearnRange(Layer->Rule, Samples);
            if (!Layer->Rule.HasValues())
                throw BadFits(QStringLiteral("aucun pixel n'a de valeur"));
            LetGoOfValues();
            TFrameData::TForm Values;
            if (Layer->Channels == 3)
                Values = TColourValues<TGreyForm<Stored>>{PlaneValues(*Layer, Samples, 0), PlaneValues(*Layer, Samples, 1),
                                                          PlaneValues(*Layer, Samples, 2)};
            else
                Values = PlaneValues(*Layer, Samples, 0);
            TFrameData Data(Layer->Width, Layer->Height, std::move(Values));
            const Extended Brightest = Layer->Rule.Largest();
            // A colour's grey levels are means: the largest is looked for among them.
            const Extended Largest = Layer->Channels == 3 ? LargestValue(Data) : Brightest;
            Bitmap24 Picture = DisplayPicture(*Layer, Samples, Brightest);
            Assign(std::move(Data), Largest, std::move(Picture), std::move(Layer), Image);
        },
        Layer->Samples);
}
