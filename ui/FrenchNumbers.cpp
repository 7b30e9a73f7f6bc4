#include "FrenchNumbers.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>

QString FrenchCount(qint64 Count)
{
    return QLocale(QLocale::French).toString(Count);
}

// Rounded from the long double itself, so no double comes in between.
QString FrenchDecimals(Extended Value, int Places)
{
    long long Unit = 1;
    for (int Place = 0; Place < Places; ++Place)
        Unit *= 10;
    const long long Units = std::llround(Value * Unit);
    const long long Whole = Units / Unit;
    const QString Text = (Units < 0 && Whole == 0 ? QStringLiteral("-") : QString()) + FrenchCount(Whole);
    QString Decimals = QStringLiteral("%1").arg(std::llabs(Units % Unit), Places, 10, QLatin1Char('0'));
    while (Decimals.endsWith(u'0'))
        Decimals.chop(1);
    return Decimals.isEmpty() ? Text : Text + u',' + Decimals;
}

QString FrenchReal(Extended Value)
{
    return FrenchDecimals(Value, 2);
}
