/*
 * Builds and reads the fixed-size cards of a FITS header. What the writers return is a whole
 * number of cards, since each card is padded or cut by FitsText, and readers step through a header
 * by that size. Keyword lookups share LastCardPlace; numbers are then read leniently by
 * IntegerValue or strictly by StrictInteger. Functions given a bare Card pointer check no length,
 * so a whole card must lie behind it.
 */
#include "FitsCards.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

TBadFits::TBadFits(const QString &Cause, const QString &Path)
    : QuivanError(Path.isEmpty() ? QStringLiteral("Fichier FITS incorrect : %1").arg(Cause)
                                 : QStringLiteral("Fichier FITS incorrect (%1) : %2").arg(Path, Cause)),
      FCause(Cause)
{
}

TBadFits BadFits(const QString &Cause)
{
    return TBadFits(Cause);
}

QByteArray FitsCard(const char *Keyword, const QByteArray &Value)
{
    // Keyword in 8 columns, "= " in 2, value right-aligned in 20: a short value ends at column 30,
    // as the fixed format wants.
    return FitsText(QByteArray(Keyword).leftJustified(8, ' ') + "= " + Value.rightJustified(20, ' '));
}

QByteArray FitsText(const QByteArray &Text)
{
    return Text.leftJustified(FitsCardSize, ' ', true);
}

bool HasKeyword(const char *Card, const char *Keyword)
{
    return std::memcmp(Card, Keyword, KeywordColumns) == 0;
}

std::string_view Trimmed(std::string_view Value)
{
    // Compared unsigned, since a byte from 0x80 up would be negative as a signed char and pass for
    // a blank.
    while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= ' ')
        Value.remove_prefix(1);
    while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= ' ')
        Value.remove_suffix(1);
    return Value;
}

std::string_view CardValue(const char *Card)
{
    return Trimmed(std::string_view(Card + KeywordColumns, FitsCardSize - KeywordColumns));
}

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
    // Stops at the first character that is no digit, so a comment after the value is ignored; no
    // digit at all gives 0.
    for (const char C : Text) {
        if (C < '0' || C > '9')
            break;
        const quint64 Digit = quint64(C - '0');
        Value = Value > (Limit - Digit) / 10 ? Limit : Value * 10 + Digit;
    }
    // 2^63 has no positive qint64, so it can't be cast and negated like the rest.
    if (Negative)
        return Value == Limit ? std::numeric_limits<qint64>::min() : -qint64(Value);
    return qint64(std::min(Value, Limit - 1));
}

double RealValue(const char *Card, const char *Name)
{
    std::string Text(CardValue(Card));
    // Fortran's D exponent is unknown to from_chars: 1.5D3 becomes 1.5E3 and reads as 1500.
    for (char &C : Text)
        if (C == 'D' || C == 'd')
            C = 'E';
    const char *Begin = Text.c_str();
    // from_chars takes a minus sign but no plus.
    if (*Begin == '+')
        ++Begin;
    double Value = 0;
    const auto [End, Error] = std::from_chars(Begin, Text.c_str() + Text.size(), Value);
    // The text "inf" or "nan" parses without error, hence the separate finite test. Text that is
    // no number gives 0 below instead of throwing.
    if (Error == std::errc::result_out_of_range || !std::isfinite(Value))
        throw BadFits(QStringLiteral("%1 n'est pas un nombre fini").arg(QLatin1String(Name)));
    return Error == std::errc() ? Value : 0.0;
}

bool IsHigherAxis(const char *Card)
{
    return std::memcmp(Card, "NAXIS", 5) == 0 && Card[5] >= '3' && Card[5] <= '9' && std::memcmp(Card + 6, "  =", 3) == 0;
}

bool IsEnd(const char *Card)
{
    return std::memcmp(Card, "END     ", 8) == 0;
}

// Searches backwards, so the last of duplicate cards wins. The start is rounded down to a whole
// card; with less than one card it is negative and the result is -1.
qsizetype LastCardPlace(const QByteArray &Cards, const char *Keyword)
{
    // Padding and "=" keep NAXIS from matching NAXIS1.
    const QByteArray Key = QByteArray(Keyword).leftJustified(8, ' ') + "=";
    for (qsizetype At = Cards.size() / FitsCardSize * FitsCardSize - FitsCardSize; At >= 0; At -= FitsCardSize)
        if (HasKeyword(Cards.constData() + At, Key.constData()))
            return At;
    return -1;
}

bool IsStandardCard(const char *Card)
{
    if (!std::all_of(Card, Card + FitsCardSize, [](char Byte) { return Byte >= ' ' && Byte <= '~'; }))
        return false;
    // Leaves out the last of the keyword columns, where "=" stands, so that cards without a value
    // can pass too.
    const char *const KeywordEnd = Card + KeywordColumns - 1;
    const char *Blank = std::find(Card, KeywordEnd, ' ');
    const auto KeywordCharacter = [](char Byte) {
        return (Byte >= 'A' && Byte <= 'Z') || (Byte >= '0' && Byte <= '9') || Byte == '-' || Byte == '_';
    };
    // Blanks may only trail the keyword: "A B" is refused, an all-blank keyword accepted.
    return std::all_of(Card, Blank, KeywordCharacter) && std::all_of(Blank, KeywordEnd, [](char Byte) { return Byte == ' '; });
}

std::optional<qint64> StrictInteger(const QByteArray &Header, const char *Keyword)
{
    const qsizetype Place = LastCardPlace(Header, Keyword);
    if (Place < 0)
        return std::nullopt;
    const std::string_view Value = CardValue(Header.constData() + Place);
    std::string_view Digits = Trimmed(Value.substr(0, Value.find('/')));
    if (!Digits.empty() && (Digits.front() == '-' || Digits.front() == '+'))
        Digits.remove_prefix(1);
    // Eighteen digits always fit in 64 bits, so IntegerValue never saturates here. "16 / bits"
    // gives 16, while "16.0" gives nothing.
    if (Digits.empty() || Digits.size() > 18 || !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return std::nullopt;
    return IntegerValue(Header.constData() + Place);
}

QByteArray FitsString(const QByteArray &Cards, const char *Keyword)
{
    const qsizetype At = LastCardPlace(Cards, Keyword);
    if (At < 0)
        return {};
    const QByteArray Value = Cards.mid(At + 10, FitsCardSize - 10).trimmed();
    // Looks from 1 to pass over the opening quote; without a closing one the result is empty.
    const qsizetype End = Value.indexOf('\'', 1);
    return Value.startsWith('\'') && End > 0 ? Value.mid(1, End - 1).trimmed() : QByteArray();
}

qint64 FitsInteger(const QByteArray &Cards, const char *Keyword)
{
    const qsizetype At = LastCardPlace(Cards, Keyword);
    // A missing card and a value of 0 look the same to the caller; StrictInteger tells them apart.
    return At < 0 ? 0 : IntegerValue(Cards.constData() + At);
}

QByteArray NewHeader(int Bitpix, int Width, int Height, int Channels)
{
    // FITS fixes the order of these first cards. END is not added here.
    QByteArray Cards = FitsCard("SIMPLE", "T") + FitsCard("BITPIX", QByteArray::number(Bitpix))
                       + FitsCard("NAXIS", Channels == 3 ? "3" : "2") + FitsCard("NAXIS1", QByteArray::number(Width))
                       + FitsCard("NAXIS2", QByteArray::number(Height));
    if (Channels == 3)
        Cards += FitsCard("NAXIS3", "3");
    // FITS 16-bit samples are signed; this offset lets them stand for 0 to 65535, with 0 stored as
    // -32768.
    if (Bitpix == 16)
        Cards += FitsCard("BZERO", "32768") + FitsCard("BSCALE", "1");
    return Cards;
}

QByteArray HistoryCards(const QStringList &Lines)
{
    constexpr qsizetype Room = FitsCardSize - 8;
    QByteArray Cards;
    for (const QString &Line : Lines) {
        QByteArray Rest = Line.toLatin1();
        QByteArray Indent;
        // Runs at least once, so an empty line still gets its HISTORY card.
        do {
            const qsizetype Fits = Room - Indent.size();
            // A space found right at Fits still leaves a full card of text before it.
            qsizetype Cut = Rest.size() <= Fits ? Rest.size() : Rest.lastIndexOf(' ', Fits);
            // With no space to break at, the text is cut mid-word. This also keeps Cut above 0
            // while text remains, without which the loop would not end.
            if (Cut <= 0)
                Cut = std::min(Fits, Rest.size());
            Cards += FitsText("HISTORY " + Indent + Rest.first(Cut));
            Rest = Rest.mid(Cut).trimmed();
            Indent = "  ";
        } while (!Rest.isEmpty());
    }
    return Cards;
}
