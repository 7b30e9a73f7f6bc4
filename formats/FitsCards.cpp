/*
 * Builds fixed-width FITS cards, FitsCard leaving the final length to FitsText.
 */
#include "FitsCards.h"

QuivanError BadFits(const QString &Cause)
{
    return QuivanError(QStringLiteral("Fichier FITS incorrect : %1").arg(Cause));
}

QByteArray FitsCard(const char *Keyword, const QByteArray &Value)
{
    // 8 + 2 + 20 characters end at column 30; a longer value runs past it.
    return FitsText(QByteArray(Keyword).leftJustified(8, ' ') + "= " + Value.rightJustified(20, ' '));
}

QByteArray FitsText(const QByteArray &Text)
{
    return Text.leftJustified(FitsCardSize, ' ', true);
}
