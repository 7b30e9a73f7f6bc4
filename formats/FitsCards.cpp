#include "FitsCards.h"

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
    return FitsText(QByteArray(Keyword).leftJustified(8, ' ') + "= " + Value.rightJustified(20, ' '));
}

QByteArray FitsText(const QByteArray &Text)
{
    return Text.leftJustified(FitsCardSize, ' ', true);
}
