#pragma once

// What every part of the FITS codec says of cards and blocks, reading, writing or compressing.

#include "Errors.h"

#include <QByteArray>
#include <QString>

constexpr qint64 FitsBlockSize = 2880;
constexpr qint64 FitsCardSize = 80;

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
