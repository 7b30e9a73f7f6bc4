#include "StatusTexts.h"

#include "clsTrame.h"

#include <QLocale>
#include <cmath>

namespace {

// The format and depth a load read: for BMP the bits a pixel and for FITS its BITPIX (negative
// for floating point); for the others the bits a channel of the picture loaded.
QString FormatText(const TLoadedFile &File)
{
    const QString &Name = File.Format->StatusName;
    if (File.Bits < 0)
        return QStringLiteral("%1 %2 bits flottants").arg(Name).arg(-File.Bits);
    return QStringLiteral("%1 %2 bits").arg(Name).arg(File.Bits);
}

QString Plural(qint64 Count, const char *One, const char *Many)
{
    return FrenchCount(Count) + u' ' + QString::fromUtf8(Count > 1 ? Many : One);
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

QString LoadedText(const TLoadedFile &File, int Width, int Height)
{
    return QStringLiteral("%1 x %2, %3").arg(Width).arg(Height).arg(FormatText(File));
}

QString TreatedText(const TRect &Box, qint64 Rebuilt)
{
    return QStringLiteral("Boîte (%1, %2) – (%3, %4) : %5")
        .arg(Box.X1)
        .arg(Box.Y1)
        .arg(Box.X2)
        .arg(Box.Y2)
        .arg(Plural(Rebuilt, "pixel reconstruit", "pixels reconstruits"));
}

QString AutoText(int Boxes, Extended Level, int Factor, Extended Brightest, bool Stopped)
{
    const QString Head = Stopped ? QStringLiteral("Auto arrêté : ") : QStringLiteral("Auto : ");
    const QString LevelText =
        QStringLiteral("niveau %1 = moyenne + %2 × écart type").arg(FrenchReal(Level)).arg(Factor);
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
