// The peaks hidden under the stars fitted.
#include "Deblending.h"

#include "Footprint.h"
#include "Maths.h"
#include "Sky.h"
#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>

namespace {

// The peaks around bright star S that stand out once the light of Known (sorted by row) is
// taken off: within a FWHM and a bit of a fitted star, a peak is what its fit leaves, no star.
// Only where its wing is steep enough to hide one: where its light falls below three noise
// units, its slope across a faint star is less than that star's own rise.
std::vector<TCandidate> PeaksOnWings(const TStarSamples &Samples, const TSky &Sky, double Detect,
                                     const std::vector<TStar> &Known, const TStar &S, TFilterWork &Work)
{
    const int R = int(std::ceil(Footprint::ReachTo(S, 3 * S.Noise, 2)));
    const TRect Around{std::max(0, int(S.X) - R), std::max(0, int(S.Y) - R), std::min(Samples.Width() - 1, int(S.X) + R),
                       std::min(Samples.Height() - 1, int(S.Y) + R)};
    std::vector<TStar> Near;
    // No footprint passes 80 samples: the stars whose light reaches the box lie within the
    // rows R + 80 + the filter's reach about this one.
    const auto From = std::lower_bound(Known.begin(), Known.end(), S.Y - R - 80 - FilterReach,
                                       [](const TStar &O, double Y) { return O.Y < Y; });
    for (auto O = From; O != Known.end() && O->Y <= S.Y + R + 80 + FilterReach; ++O)
        if (std::fabs(O->X - S.X) <= R + O->Radius + FilterReach && std::fabs(O->Y - S.Y) <= R + O->Radius + FilterReach)
            Near.push_back(*O);
    std::vector<TCandidate> Found;
    FindPeaksIn(Samples, Sky, Detect, Near, Around, Work, Found);
    // A fitted profile is not the star's own to the last fraction of a percent: a peak must also
    // stand clear of WingContrast of the light the fits put under it. Within a FWHM of a fitted
    // centre, where a fit's misfit is largest, it must stand clear of CoreContrast of that
    // light: a companion the fit blended in does, the misfit does not. Nearer than
    // ClosestApart, a peak is the fit's own centre.
    constexpr double WingContrast = 0.005, CoreContrast = 0.2, ClosestApart = 1.5;
    Found.erase(std::remove_if(Found.begin(), Found.end(),
                               [&](const TCandidate &P) {
                                   double Light = 0;
                                   bool OnCore = false;
                                   for (const TStar &O : Near) {
                                       const double Apart = StarMaths::Distance(P.X - O.X, P.Y - O.Y);
                                       if (Apart < ClosestApart)
                                           return true;
                                       OnCore = OnCore || Apart < std::max(2.0, 1.0 * O.Fwhm);
                                       Light += LightOf(O, O.Peak, P.X, P.Y);
                                   }
                                   const double Noise = Sky.Noise(P.X, P.Y);
                                   const double Doubt = (OnCore ? CoreContrast : WingContrast) * Light / Noise;
                                   return P.Strength < Detect * std::sqrt(1 + Doubt * Doubt);
                               }),
                Found.end());
    return Found;
}

} // namespace

// Around each bright star, the peaks that only stand out once the stars fitted are taken off
// (a faint star on a bright one's wing), that no peak found already stands for.
std::vector<TCandidate> HiddenPeaks(const TStarSamples &Samples, const TSky &Sky, double Detect,
                                    const std::vector<TCandidate> &Peaks, const std::vector<TFitted> &Fitted)
{
    std::vector<TStar> Known = KeptStars(Fitted);
    std::stable_sort(Known.begin(), Known.end(), [](const TStar &L, const TStar &R) { return L.Y < R.Y; });
    // Each bright star's peaks in a slot of its own, the workers sharing the stars: the same
    // peaks in the same order whatever the cores.
    std::vector<std::vector<TCandidate>> Around(Known.size());
    OnEveryCore([&](unsigned First, unsigned Workers) {
        TFilterWork Work;
        for (std::size_t I = First; I < Known.size(); I += Workers)
            if (Known[I].Peak >= 20 * Known[I].Noise)
                Around[I] = PeaksOnWings(Samples, Sky, Detect, Known, Known[I], Work);
    });
    std::vector<TCandidate> Found;
    for (const std::vector<TCandidate> &Some : Around)
        Found.insert(Found.end(), Some.begin(), Some.end());
    std::vector<TCandidate> Hidden;
    const TPeakGrid Grid(Peaks);
    for (const TCandidate &P : Found) {
        bool Known = false;
        Grid.ForBucket(P.X, P.Y, [&](int I) {
            Known = Known || (std::abs(Grid.Peak(I).X - P.X) <= 2 && std::abs(Grid.Peak(I).Y - P.Y) <= 2);
        });
        const bool Twice = std::any_of(Hidden.begin(), Hidden.end(), [&](const TCandidate &Q) { return Q.X == P.X && Q.Y == P.Y; });
        if (!Known && !Twice)
            Hidden.push_back(P);
    }
    return Hidden;
}

