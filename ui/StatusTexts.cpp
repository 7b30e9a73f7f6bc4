#include "StatusTexts.h"

#include <QLocale>
#include <cmath>

namespace {

QString Plural(qint64 Count, const char *One, const char *Many)
{
    return FrenchCount(Count) + u' ' + QString::fromUtf8(Count > 1 ? Many : One);
}

// " (pixels sombres, 100 %)"
QString OptionsText(const TReduceOptions &Options)
{
    const QString Target =
        Options.Target == TTarget::Bright ? QStringLiteral("étoiles claires") : QStringLiteral("pixels sombres");
    return QStringLiteral(" (%1, %2 %)").arg(Target).arg(Options.Strength);
}

} // namespace

QString FrenchCount(qint64 Count)
{
    return QLocale(QLocale::French).toString(Count);
}

// Rounded in hundredths from the long double itself, so no double comes in between.
QString FrenchReal(Extended Value)
{
    const long long Hundredths = std::llround(Value * 100);
    const long long Whole = Hundredths / 100;
    int Decimals = int(std::llabs(Hundredths % 100));
    QString Text = (Hundredths < 0 && Whole == 0 ? QStringLiteral("-") : QString()) + FrenchCount(Whole);
    if (Decimals == 0)
        return Text;
    if (Decimals % 10 == 0)
        return Text + u',' + QString::number(Decimals / 10);
    return Text + u',' + QStringLiteral("%1").arg(Decimals, 2, 10, QLatin1Char('0'));
}

QString LoadedText(int Width, int Height, const QString &Format)
{
    return QStringLiteral("%1 x %2, %3").arg(Width).arg(Height).arg(Format);
}

QString TreatedText(const TRect &Box, qint64 Rebuilt, const TReduceOptions &Options)
{
    return QStringLiteral("Boîte (%1, %2) – (%3, %4) : %5")
        .arg(Box.X1)
        .arg(Box.Y1)
        .arg(Box.X2)
        .arg(Box.Y2)
        .arg(Plural(Rebuilt, "pixel reconstruit", "pixels reconstruits")) + OptionsText(Options);
}

QString AutoText(int Boxes, Extended Level, int Factor, Extended Brightest, bool Stopped,
                 const TReduceOptions &Options)
{
    const QString Head = Stopped ? QStringLiteral("Auto arrêté : ") : QStringLiteral("Auto : ");
    const QString LevelText =
        QStringLiteral("niveau %1 = moyenne + %2 × écart type").arg(FrenchReal(Level)).arg(Factor) + OptionsText(Options);
    if (Boxes > 0 || Stopped)
        return Head + (Boxes > 0 ? Plural(Boxes, "boîte", "boîtes") : QStringLiteral("aucune boîte")) +
               QStringLiteral(", ") + LevelText;
    return Head + QStringLiteral("aucune boîte, ") + LevelText +
           QStringLiteral(" ; valeur la plus forte : %1. Baissez le facteur.").arg(FrenchReal(Brightest));
}

QString FactorText(int Factor)
{
    return QStringLiteral("Facteur : %1").arg(Factor);
}

QString ZoomText(int Step)
{
    return Step >= 0 ? QStringLiteral("%1:1").arg(1 << Step) : QStringLiteral("1:%1").arg(1 << -Step);
}
