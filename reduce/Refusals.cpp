/*
 * Guards that return silently when a treatment may go ahead and otherwise throw a QuivanError
 * whose message gives the cause. AutoReduce and ReduceStars call them before measuring or writing
 * anything, so a refused call leaves frame and picture untouched. They keep no state.
 */
#include "Refusals.h"

#include "Errors.h"
#include "ReduceOptions.h"
#include "clsTrame.h"

void RequirePixels(const OTrame &Frame)
{
    if (!Frame.HasPixels())
        throw QuivanError(QStringLiteral("Aucune image chargée"));
}

// LastX and LastY are indices, hence the + 1: a LastX of 1023 needs a picture 1024 wide.
void RequireTreatable(const OTrame &Frame, const PictureHolder &Image)
{
    RequirePixels(Frame);
    // Every read of the picture is indexed by frame coordinates.
    if (Image.Width() != Frame.LastX + 1 || Image.Height() != Frame.LastY + 1)
        throw QuivanError(QStringLiteral("Image affichée (%1 x %2) d'une autre taille que l'image chargée (%3 x %4)")
                              .arg(Image.Width())
                              .arg(Image.Height())
                              .arg(Frame.LastX + 1)
                              .arg(Frame.LastY + 1));
}

// Both ends are accepted: 0 puts the threshold at the lowest sample, 1 at the highest. Anything
// outside would index beyond the samples in TakeThreshold.
void RequireFraction(Extended Fraction)
{
    // Written so that a NaN is refused too.
    if (!(Fraction >= 0 && Fraction <= 1))
        throw QuivanError(QStringLiteral("Fraction hors de l'intervalle 0 à 1 : %1").arg(double(Fraction)));
}

void RequireRadius(int Radius)
{
    // No slider gives it, and the scan's grid would not advance.
    if (Radius < RadiusLimits.Lowest)
        throw QuivanError(QStringLiteral("Rayon (Radius) inférieur à %1 : %2").arg(RadiusLimits.Lowest).arg(Radius));
}

void RequireOptions(const TReduceOptions &Options)
{
    // Stars is refused too, reported as 2: the rectangle fill handles only these two.
    if (Options.Target != TTarget::Dark && Options.Target != TTarget::Bright)
        throw QuivanError(QStringLiteral("Cible (Target) inconnue : %1").arg(int(Options.Target)));
    if (Options.Strength < StrengthLimits.Lowest || Options.Strength > StrengthLimits.Highest)
        throw QuivanError(QStringLiteral("Force (Strength) hors de l'intervalle %1 à %2 : %3")
                              .arg(StrengthLimits.Lowest)
                              .arg(StrengthLimits.Highest)
                              .arg(Options.Strength));
}
