#pragma once

// What every part of the FITS codec says of cards and blocks, reading, writing or compressing:
// a card made, a card's keyword and value read, a card looked for among a header's.

#include "Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

constexpr qint64 FitsBlockSize = 2880;
constexpr qint64 FitsCardSize = 80;
// A keyword's eight columns and its "=": the value comes after them.
constexpr int KeywordColumns = 9;

// A FITS file refused: "Fichier FITS incorrect : Cause", with the file's path once it is known,
// "Fichier FITS incorrect (PATH) : Cause".
class TBadFits : public QuivanError
{
public:
    explicit TBadFits(const QString &Cause, const QString &Path = {});
    QString Cause() const { return FCause; }

private:
    QString FCause;
};

TBadFits BadFits(const QString &Cause);

// Read(), the refusal of the FITS file at Path naming it.
template <typename Read>
auto NamingTheFile(const QString &Path, Read &&Run)
{
    try {
        return Run();
    } catch (const TBadFits &Error) {
        throw TBadFits(Error.Cause(), Path);
    }
}

// An 80-byte header card: "KEYWORD = value", the value right-aligned to column 30.
QByteArray FitsCard(const char *Keyword, const QByteArray &Value);
// Text as a card: cut or filled with blanks to 80 bytes.
QByteArray FitsText(const QByteArray &Text);

// Whether Card's first nine columns are Keyword's ("NAXIS1  =").
bool HasKeyword(const char *Card, const char *Keyword);
bool IsEnd(const char *Card);
// NAXIS3 to NAXIS9.
bool IsHigherAxis(const char *Card);

// Text without the blanks and control characters at either end.
std::string_view Trimmed(std::string_view Value);
// Columns 10 to 80, trimmed.
std::string_view CardValue(const char *Card);
// The whole number at the start of the value; whatever follows it (a comment) is ignored.
qint64 IntegerValue(const char *Card);
// The real at the start of the value, with the 'D' exponent FITS allows; BadFits naming Name
// for one out of range.
double RealValue(const char *Card, const char *Name);

// The place of the last card Keyword among Cards, -1 when there is none.
qsizetype LastCardPlace(const QByteArray &Cards, const char *Keyword);
// The value of the card Keyword of a header as the standard writes a whole number: blanks, a
// sign, digits, blanks, then a comment or nothing; none when there is no such card or its value
// reads otherwise, which the library might take for another number.
std::optional<qint64> StrictInteger(const QByteArray &Header, const char *Keyword);

// Only the printable characters the standard allows, and a keyword of capitals, digits, '-'
// and '_' padded with blanks: the library stumbles on other characters, and reads a keyword
// followed by something else than blanks ("TTYPE1 `= ...") where this reader sees none.
bool IsStandardCard(const char *Card);
