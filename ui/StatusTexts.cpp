/*
 * Words the status line's messages from values handed in by the caller; nothing is kept between
 * calls. Counts, samples and ratios go through the French number helpers, and the small functions
 * at the top share out plurals, treatment options and sample formatting. The texts about a pixel
 * read the picture itself, from its full-depth samples when it has them and from the 24-bit bitmap
 * otherwise. An empty string means there is nothing to show.
 */
#include "StatusTexts.h"

#include "Formats.h"
#include "FrenchNumbers.h"

#include <cmath>

namespace {

QString Plural(qint64 Count, const char *One, const char *Many)
{
    // French keeps the singular for zero: 0 and 1 give "pixel reconstruit", 2 gives "pixels
    // reconstruits".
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

namespace {

// A whole sample as it is, a real one to four decimals, which a FITS of reals needs.
QString FrenchSample(Extended Value)
{
    return FrenchDecimals(Value, 4);
}

} // namespace

QString SourceText(const TLoadedFile &Source)
{
    const QString &Name = Source.Format->StatusName;
    // A negative depth marks floating-point samples, as BITPIX does in FITS: -32 reads "32 bits
    // flottants".
    if (Source.Bits < 0)
        return QStringLiteral("%1 %2 bits flottants").arg(Name).arg(-Source.Bits);
    return QStringLiteral("%1 %2 bits").arg(Name).arg(Source.Bits);
}

QString LoadedText(int Width, int Height, const TLoadedFile &Source)
{
    return QStringLiteral("%1 x %2, %3").arg(Width).arg(Height).arg(SourceText(Source));
}

QString StrengthForNextText(int Strength)
{
    return QStringLiteral("Intensité : %1 %, pour le prochain traitement").arg(Strength);
}

QString StepDoneText(const QString &Done, const QString &Step)
{
    return Step.isEmpty() ? QStringLiteral("%1 : image de la session précédente").arg(Done)
                          : QStringLiteral("%1 : %2").arg(Done, Step);
}

QString TreatedText(const TRect &Box, qint64 Rebuilt, const TReduceOptions &Options)
{
    // The options are joined on after the last arg call, so their own percent sign never passes
    // through the replacement of markers.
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
    // A stopped run with no box ends here too: the advice to lower the factor is kept for a run
    // that went to its end and found nothing.
    if (Boxes > 0 || Stopped)
        return Head + (Boxes > 0 ? Plural(Boxes, "boîte", "boîtes") : QStringLiteral("aucune boîte")) +
               QStringLiteral(", ") + LevelText;
    return Head + QStringLiteral("aucune boîte, ") + LevelText +
           QStringLiteral(" ; valeur la plus forte : %1. Baissez le facteur.").arg(FrenchReal(Brightest));
}

QString StarsText(const QString &Command, int Stars, double LightTaken)
{
    if (Stars == 0)
        return QStringLiteral("Aucune étoile trouvée ici");
    // LightTaken is a fraction, rounded to a whole percentage: 0.754 shows as 75. The possessive
    // agrees with the number of stars, "sa" for one and "leur" for more.
    return QStringLiteral("%1 : %2, %3 % de %4 lumière retirée")
        .arg(Command, Plural(Stars, "étoile", "étoiles"), FrenchCount(std::llround(LightTaken * 100)),
             Stars > 1 ? QStringLiteral("leur") : QStringLiteral("sa"));
}

QString StarText(const TStar *Star, bool Treated)
{
    // No star under the pointer is an ordinary case, and its empty text clears the line.
    if (!Star)
        return QString();
    const QString Form = Treated ? QStringLiteral("étoile traitée, avant : FWHM %1 px, pic %2, flux %3")
                                 : QStringLiteral("étoile : FWHM %1 px, pic %2, flux %3");
    return Form
        .arg(FrenchDecimals(Extended(Star->Fwhm), 1), FrenchCount(std::llround(Star->Peak)),
             FrenchCount(std::llround(Star->Flux)));
}

QString CatalogueText(const QString &FileName)
{
    return QStringLiteral("Catalogue exporté : %1").arg(FileName);
}

QString StarsExportedText(const QString &FileName, const QString &Format)
{
    // Both texts go in with a single arg call, so a file name that happens to contain "%2" is left
    // as it is.
    return QStringLiteral("Couche d'étoiles exportée : %1 (%2)").arg(FileName, Format);
}

QString StarsAddedText(const QString &FileName, int Share)
{
    // The name goes in last, so a marker inside it is not taken for one of the text's own.
    return QStringLiteral("Étoiles ajoutées : %1 % de %2").arg(Share).arg(FileName);
}

QString FactorText(int Factor)
{
    return QStringLiteral("Facteur : %1").arg(Factor);
}

QString RatioText(qint64 Num, qint64 Den)
{
    // One side is made Extended before dividing, or the fraction would be lost: 2 / 5 gives
    // "1:2,5" and 5 / 2 gives "2,5:1". Equal values take the second form, and both must be above
    // zero.
    return Num < Den ? QStringLiteral("1:") + FrenchReal(Extended(Den) / Num) : FrenchReal(Extended(Num) / Den) + QStringLiteral(":1");
}

QString ValueText(const PictureHolder &Picture, int X, int Y)
{
    // Tested before any sample is read, because the indexes below are computed from X and Y
    // unchecked.
    if (X < 0 || Y < 0 || X >= Picture.Width() || Y >= Picture.Height())
        return QString();
    const TDeepLayer *Deep = Picture.Deep();
    if (Deep && Deep->Channels == 1)
        return QStringLiteral("valeur : ") + FrenchSample(Deep->PhysicalAt(Deep->IndexOf(0, X, Y)));
    QStringList Channels;
    // Bitmap pixels are stored blue, green, red, so the offset counts down to show red first: for
    // X = 10, red is byte 32, green 31 and blue 30. Full-depth samples are asked for by channel
    // number, and need three channels here.
    for (int Channel = 0; Channel < 3; ++Channel) {
        if (Deep)
            Channels << FrenchSample(Deep->PhysicalAt(Deep->IndexOf(Channel, X, Y)));
        else
            Channels << FrenchCount(Picture.Picture().Row(Y)[3 * X + 2 - Channel]);
    }
    return QStringLiteral("R G B : ") + Channels.join(u' ');
}

QString FitsPlaceText(const PictureHolder &Picture, int X, int Y)
{
    if (!Picture.Deep() || !Picture.Deep()->FromFits)
        return QString();
    // FITS counts from 1 and upwards, while Y counts from 0 downwards: in a picture 100 high, X =
    // 12 and Y = 53 give (13, 47), and the bottom row, Y = 99, gives 1. The closing " ; " leaves
    // room for a text to follow.
    return QStringLiteral("FITS (%1, %2) ; ").arg(X + 1).arg(Picture.Height() - Y);
}

QString SavedText(const QString &FileName, const QString &Format)
{
    return QStringLiteral("Enregistré : %1 (%2)").arg(FileName, Format);
}

QString ZoomText(int Step)
{
    // The sign is turned before shifting, since a shift by a negative count is undefined: step 3
    // gives "8:1", step -2 gives "1:4".
    return Step >= 0 ? QStringLiteral("%1:1").arg(1 << Step) : QStringLiteral("1:%1").arg(1 << -Step);
}
