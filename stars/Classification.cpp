// Telling stars from other sources.
#include "Classification.h"

#include "Maths.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace {

// A star found at the threshold may fit a little below it: its filtered and its fitted height
// each carry their own noise. A fifth below is more than the noise moves a fit of a star the
// filter found, and much less than a fit of no star falls.
constexpr double FittedShare = 0.8;

// No source at all: narrower than any star the optics can draw (a hot sample, a cosmic ray),
// well below the threshold once fitted, or fitted away from its peak.
bool IsNoSource(const TFitted &F, double Detect)
{
    const TStar &S = F.Star;
    const bool TooSharp = !S.Saturated && S.Fwhm * std::sqrt(S.Roundness) < 1.0;
    const bool TooFaint = !S.Saturated && S.Peak < FittedShare * Detect * S.Noise;
    return TooSharp || TooFaint || F.MovedBy > RunAway(S);
}

} // namespace

// Of all the sources when there are few clearly bright ones. Only sources count: on a frame of
// few stars, hot samples and fits of the noise would outnumber the stars and make the stars too
// wide, or too sharp, for their own frame.
double TypicalFwhm(const std::vector<TFitted> &Fitted)
{
    std::vector<double> Widths, All;
    for (const TFitted &F : Fitted)
        if (F.Kept && !F.Star.Saturated && F.Star.Roundness > 0.6) {
            All.push_back(F.Star.Fwhm);
            if (F.Star.Peak > 20 * F.Star.Noise)
                Widths.push_back(F.Star.Fwhm);
        }
    return StarMaths::MedianOf(Widths.size() >= 5 ? Widths : All);
}

namespace {

// The width a star of a given height may have: on a photographic plate, and wherever a bright
// star's wings spread, the brightest stars are wider than the frame's typical one. A source is
// judged against the stars at least half as high, when there are enough of them: the round,
// unsaturated ones within the frame's own rule, brightest first.
class TWidthsByHeight
{
public:
    TWidthsByHeight(const std::vector<TFitted> &Fitted, double Typical) : FTypical(Typical)
    {
        for (const TFitted &F : Fitted)
            if (F.Kept && !F.Star.Saturated && F.Star.Roundness > 0.6 && F.Star.Fwhm <= WidthRule * Typical)
                FStars.push_back({F.Star.Peak, F.Star.Fwhm});
        std::sort(FStars.begin(), FStars.end(), [](const auto &L, const auto &R) { return L.first > R.first; });
    }

    double WidthFor(double Peak) const
    {
        std::vector<double> Widths;
        for (const auto &[Height, Fwhm] : FStars) {
            if (Height < Peak / 2)
                break;
            Widths.push_back(Fwhm);
        }
        return Widths.size() >= 5 ? std::max(FTypical, StarMaths::MedianOf(Widths)) : FTypical;
    }

    // How many times the width of its peers a source may be and still be a star.
    static constexpr double WidthRule = 2.5;

private:
    double FTypical;
    std::vector<std::pair<double, double>> FStars;
};

// Entries bucketed by place, a bucket Side wide: the entries within Side of a point lie in the
// 3 x 3 buckets about it, and no two farther apart are ever compared.
class TPlaceBuckets
{
public:
    explicit TPlaceBuckets(double Side) : FSide(Side) {}

    void Add(double X, double Y, std::size_t Entry) { FBuckets[Key(X, Y)].push_back(Entry); }

    // Whether Near(Entry) holds for any entry in the buckets about (X, Y).
    template <typename TNear>
    bool AnyAbout(double X, double Y, const TNear &Near) const
    {
        for (int DY = -1; DY <= 1; ++DY)
            for (int DX = -1; DX <= 1; ++DX) {
                const auto Found = FBuckets.find(Key(X + DX * FSide, Y + DY * FSide));
                if (Found == FBuckets.end())
                    continue;
                for (const std::size_t Entry : Found->second)
                    if (Near(Entry))
                        return true;
            }
        return false;
    }

private:
    long long Key(double X, double Y) const
    {
        return (long long)std::floor(Y / FSide) * 1000003LL + (long long)std::floor(X / FSide);
    }

    double FSide;
    std::unordered_map<long long, std::vector<std::size_t>> FBuckets;
};

} // namespace

// The shape kept, the fit can no longer tell a knot from a star by its width: it must leave no
// more than the noise, stand on its peak and as high as a star found there would, and a shape of
// its own must gain it no more than three more parameters gain a fit of the noise alone.
// A refit that lands on a star found already is that star once more, fitted worse: it would
// take the star's entry, or two stars' at once.
void TakeStarsOfTheFramesShape(std::vector<TFitted> &Fitted, const std::vector<TFitted> &Refitted, double Detect)
{
    TPlaceBuckets Stars(16);
    for (std::size_t I = 0; I < Fitted.size(); ++I)
        if (Fitted[I].Kept && Fitted[I].Star.IsStar)
            Stars.Add(Fitted[I].Star.X, Fitted[I].Star.Y, I);
    const auto OnAStar = [&](const TStar &S) {
        return Stars.AnyAbout(S.X, S.Y, [&](std::size_t I) {
            const TStar &O = Fitted[I].Star;
            return StarMaths::Distance(O.X - S.X, O.Y - S.Y) < std::max(1.0, std::max(O.Fwhm, S.Fwhm));
        });
    };
    for (std::size_t I = 0; I < Fitted.size(); ++I) {
        const TFitted &R = Refitted[I];
        if (!R.Kept || (Fitted[I].Kept && Fitted[I].Star.IsStar) || IsNoSource(R, Detect))
            continue;
        const TStar &S = R.Star;
        if (R.MovedBy <= 1 && R.Residual <= 1.15 * S.Noise && R.ShapeGain <= 3 && !OnAStar(S))
            Fitted[I] = R;
    }
}

// A knot of nebula or a galaxy is much wider than the frame's stars, or not round, or badly
// fitted; a source much sharper than the frame's stars is none.
void Classify(std::vector<TFitted> &Fitted, double Detect)
{
    for (TFitted &F : Fitted)
        F.Kept = F.Kept && !IsNoSource(F, Detect);
    const double Typical = TypicalFwhm(Fitted);
    const TWidthsByHeight Widths(Fitted, Typical);
    for (TFitted &F : Fitted) {
        if (!F.Kept)
            continue;
        TStar &S = F.Star;
        if (!S.Saturated && Typical > 0 && S.Fwhm * std::sqrt(S.Roundness) < 0.4 * Typical) {
            F.Kept = false;
            continue;
        }
        // A saturated star's fit holds its wings alone, and a stretch lifts a bright star's wings
        // far above its frame's fainter stars: a round one's width is judged more loosely, and
        // only a clipped knot of nebula, wider still, is refused. Saturated stars blended in a
        // cluster's core fit as one wide, drawn-out source: taken as one star, they are dug out.
        const bool Loosely = S.Saturated && S.Roundness >= 0.8;
        const bool TooWide = Typical > 0 && S.Fwhm > (Loosely ? 2 : 1) * TWidthsByHeight::WidthRule * Typical
                             && S.Fwhm > TWidthsByHeight::WidthRule * Widths.WidthFor(S.Peak);
        const bool Elongated = S.Roundness < 0.5;
        const bool BadlyFitted = !S.Saturated && F.Residual > 3 * S.Noise + 0.1 * S.Peak;
        S.IsStar = !(TooWide || Elongated || BadlyFitted);
    }
}

// One entry a source: of two fits whose centres fall within half a FWHM of each other (a flat
// top's several peaks, a star fitted from a neighbour's peak), the higher stays. The stars kept
// so far are bucketed by place: no two centres closer than the largest reach are compared.
std::vector<TStar> WithoutDuplicates(const std::vector<TFitted> &Fitted)
{
    std::vector<const TStar *> Kept;
    double Widest = 0;
    for (const TFitted &F : Fitted)
        if (F.Kept) {
            Kept.push_back(&F.Star);
            Widest = std::max(Widest, F.Star.Fwhm);
        }
    std::stable_sort(Kept.begin(), Kept.end(), [](const TStar *L, const TStar *R) { return L->Peak > R->Peak; });
    TPlaceBuckets Buckets(std::max(1.0, 0.5 * Widest));
    std::vector<TStar> Stars;
    for (const TStar *Candidate : Kept) {
        const bool Taken = Buckets.AnyAbout(Candidate->X, Candidate->Y, [&](std::size_t I) {
            const TStar &S = Stars[I];
            const double Reach = std::max(1.0, 0.5 * std::max(S.Fwhm, Candidate->Fwhm));
            return StarMaths::Distance(S.X - Candidate->X, S.Y - Candidate->Y) < Reach;
        });
        if (!Taken) {
            Buckets.Add(Candidate->X, Candidate->Y, Stars.size());
            Stars.push_back(*Candidate);
        }
    }
    std::stable_sort(Stars.begin(), Stars.end(), [](const TStar &L, const TStar &R) {
        return std::lround(L.Y) != std::lround(R.Y) ? L.Y < R.Y : L.X < R.X;
    });
    return Stars;
}

