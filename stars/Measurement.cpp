// Measuring each peak's star.
#include "Measurement.h"

#include "Fit.h"
#include "Footprint.h"
#include "Maths.h"
#include "Sky.h"
#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The samples reached from Peak by steps to the four neighbours through samples Inside, no
// farther than Reach along either axis, each handed to Take once.
template <typename TInside, typename TTake>
void FloodFrom(const TStarSamples &Samples, const TCandidate &Peak, int Reach, const TInside &Inside, const TTake &Take)
{
    const int Side = 2 * Reach + 1;
    std::vector<char> Seen(std::size_t(Side) * std::size_t(Side));
    std::vector<TCandidate> Pending{Peak};
    Seen[std::size_t(Reach) * std::size_t(Side) + std::size_t(Reach)] = 1;
    while (!Pending.empty()) {
        const TCandidate At = Pending.back();
        Pending.pop_back();
        Take(At);
        for (const auto [DX, DY] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int X = At.X + DX, Y = At.Y + DY;
            const int U = X - Peak.X + Reach, V = Y - Peak.Y + Reach;
            if (U < 0 || U >= Side || V < 0 || V >= Side || X < 0 || Y < 0 || X >= Samples.Width()
                || Y >= Samples.Height())
                continue;
            char &Was = Seen[std::size_t(V) * std::size_t(Side) + std::size_t(U)];
            if (Was || !Inside(X, Y))
                continue;
            Was = 1;
            Pending.push_back({X, Y});
        }
    }
}

// Twice the radius of the area above half the peak's height, reached from the peak without
// going below it (a neighbour's light does not count): a first guess at the FWHM.
double HalfHeightWidth(const TStarSamples &Samples, const TCandidate &Peak, double Sky)
{
    const double Half = (Samples.Mean(Peak.X, Peak.Y) + Sky) / 2;
    constexpr int Reach = 15;
    int Count = 0;
    FloodFrom(Samples, Peak, Reach, [&](int X, int Y) { return Samples.Mean(X, Y) >= Half; },
              [&](const TCandidate &) { ++Count; });
    return std::clamp(2 * std::sqrt(Count / 3.14159265358979323846), 1.5, 2.0 * Reach);
}

// The middle of the plateau a saturated peak lies on. The peak a flat top gives is its first
// sample in reading order, at the plateau's upper edge: a wide plateau's star would be fitted
// on a window off its centre and run off its peak, and the brightest star of the frame go
// unlisted.
TCandidate PlateauCentre(const TStarSamples &Samples, const TCandidate &Peak)
{
    long long SumX = 0, SumY = 0, Count = 0;
    FloodFrom(Samples, Peak, 60, [&](int X, int Y) { return Samples.Saturated(X, Y); },
              [&](const TCandidate &At) { SumX += At.X, SumY += At.Y, ++Count; });
    TCandidate Centre = Peak;
    Centre.X = int(std::lround(double(SumX) / double(Count)));
    Centre.Y = int(std::lround(double(SumY) / double(Count)));
    return Centre;
}

// The light of the stars a first pass fitted around a peak, to take off its window: a faint
// star on a bright one's wing is fitted on what the bright one leaves. Asked for one window at a
// time: the peaks near it are gathered once.
class TNeighbours
{
public:
    TNeighbours(const TPeakGrid &Peaks, const std::vector<TFitted> *Fits) : FPeaks(Peaks), FFits(Fits) {}

    // The peaks other than Own near a window of half-side Reach about (X, Y): the fitted stars
    // whose light reaches it, taken off, and the peaks not fitted, whose nearer samples are left
    // out.
    void Gather(int Own, int X, int Y, int Reach)
    {
        FFitted.clear();
        FUnfitted.clear();
        FOwn = Own;
        // A fitted star's light reaches its footprint's radius; no footprint passes 80 samples.
        // Before any fit, only the peaks within the window count.
        const int Far = FFits ? Reach + 80 : Reach;
        for (int BY = (Y - Far) / TPeakGrid::Bucket - 1; BY <= (Y + Far) / TPeakGrid::Bucket; ++BY)
            for (int BX = (X - Far) / TPeakGrid::Bucket - 1; BX <= (X + Far) / TPeakGrid::Bucket; ++BX)
                FPeaks.ForBucket(BX * TPeakGrid::Bucket, BY * TPeakGrid::Bucket, [&](int I) {
                    if (I == Own)
                        return;
                    const TCandidate &P = FPeaks.Peak(I);
                    if (FFits && (*FFits)[std::size_t(I)].Kept) {
                        const TStar &S = (*FFits)[std::size_t(I)].Star;
                        if (std::fabs(S.X - X) <= Reach + S.Radius && std::fabs(S.Y - Y) <= Reach + S.Radius)
                            FFitted.push_back(I);
                    } else if (std::abs(P.X - X) <= Reach && std::abs(P.Y - Y) <= Reach) {
                        FUnfitted.push_back(I);
                    }
                });
    }

    bool Hidden(int X, int Y) const
    {
        const TCandidate &P = FPeaks.Peak(FOwn);
        const long long Mine = TPeakGrid::Square(X - P.X) + TPeakGrid::Square(Y - P.Y);
        for (const int I : FUnfitted) {
            const TCandidate &Q = FPeaks.Peak(I);
            if (TPeakGrid::Square(X - Q.X) + TPeakGrid::Square(Y - Q.Y) < Mine)
                return true;
        }
        return false;
    }

    double Light(int X, int Y, int Channel) const
    {
        double Sum = 0;
        for (const int I : FFitted) {
            const TStar &S = (*FFits)[std::size_t(I)].Star;
            Sum += LightOf(S, Channel < 0 ? S.Peak : S.ChannelPeak[Channel], X, Y);
        }
        return Sum;
    }

    bool Alone() const { return FFitted.empty(); }

private:
    const TPeakGrid &FPeaks;
    const std::vector<TFitted> *FFits;
    int FOwn = -1;
    std::vector<int> FFitted;
    std::vector<int> FUnfitted;
};

// Half the side of the window's core, where a fit takes every sample: the largest window of an
// unsaturated star.
constexpr int CoreReach = 16;

// Beyond a star's core its light only falls: a sample there above the star's peak, or far
// under the sky it stands on, is the far side of a front, a filament or a lane, which no plane
// under the profile can follow and which would draw the fit out to it.
struct TOwnLight
{
    double Core = INFINITY;
    double Floor = -INFINITY;
    double Ceiling = INFINITY;
    bool Holds(int DX, int DY, double Value) const
    {
        return DX * DX + DY * DY <= Core * Core || (Value >= Floor && Value <= Ceiling);
    }
};

// The samples around peak Own, less its neighbours' fitted light; the saturated ones, those
// nearer a peak not fitted and those Own does not hold are left out of the fit.
TFitSamples WindowOf(const TStarSamples &Samples, TNeighbours &Neighbours, int Own, int X, int Y, int Radius,
                     int Channel, const TOwnLight &Light = {})
{
    TFitSamples Window;
    Window.X1 = std::max(0, X - Radius);
    Window.Y1 = std::max(0, Y - Radius);
    Window.Width = std::min(Samples.Width() - 1, X + Radius) - Window.X1 + 1;
    Window.Height = std::min(Samples.Height() - 1, Y + Radius) - Window.Y1 + 1;
    Window.Values.reserve(std::size_t(Window.Width) * std::size_t(Window.Height));
    Window.Used.reserve(Window.Values.capacity());
    Neighbours.Gather(Own, X, Y, Radius);
    for (int WY = Window.Y1; WY < Window.Y1 + Window.Height; ++WY)
        for (int WX = Window.X1; WX < Window.X1 + Window.Width; ++WX) {
            // A saturated star's wide window takes every other sample of its rows and columns
            // beyond the core: its wings' many samples tell the fit little more than a quarter
            // of them do, at a quarter of the cost.
            const bool Core = std::abs(WX - X) <= CoreReach && std::abs(WY - Y) <= CoreReach;
            // The window's corners lie farther out than its edges' middles: a disc of the
            // radius weighs every direction alike.
            const bool Inside = (WX - X) * (WX - X) + (WY - Y) * (WY - Y) <= Radius * Radius + Radius;
            const bool Used = Inside && (Core || ((WX - X) % 2 == 0 && (WY - Y) % 2 == 0)) && !Samples.Saturated(WX, WY)
                              && !Neighbours.Hidden(WX, WY);
            // A sample left out is neither read nor cleared of its neighbours' light.
            const double Value = !Used ? 0
                                 : Channel < 0 ? Samples.Mean(WX, WY)
                                               : Samples.Channel(Channel, WX, WY);
            const double Left = Used ? Value - Neighbours.Light(WX, WY, Channel) : 0;
            const bool Held = Used && Light.Holds(WX - X, WY - Y, Left);
            Window.Values.push_back(Held ? Left : 0);
            Window.Used.push_back(Held);
        }
    return Window;
}

// The sky about a peak at the scale of a star of that FWHM: the median of a ring just beyond
// its light, the neighbours' fitted light taken off and the samples nearer another peak left
// out. A cloud's knots and lanes are smaller than the sky's cells, and the cells' level may
// lie far above or below the sky a star stands on. Cells' level when the ring is mostly
// off the frame or saturated. Its spread is the ring's robust deviation: on a cloud, the sky
// under a star may differ from its ring's by the cloud's own structure, not by the noise alone.
// The spread is worked out only when asked for: most fits never need it.
class TLocalSky
{
public:
    TLocalSky(double Level, std::vector<double> Ring) : FLevel(Level), FRing(std::move(Ring)) {}
    double Level() const { return FLevel; }
    double Spread()
    {
        if (FRing.empty())
            return 0;
        for (double &Value : FRing)
            Value = std::fabs(Value - FLevel);
        const double Spread = 1.4826 * StarMaths::MedianOf(FRing);
        FRing.clear();
        return Spread;
    }

private:
    double FLevel;
    std::vector<double> FRing;
};

TLocalSky LocalSky(const TStarSamples &Samples, TNeighbours &Neighbours, int Own, const TCandidate &Peak, double Fwhm,
                   double CellLevel)
{
    const double Inner = 2 * Fwhm + 3, Outer = Inner + 4;
    const int Reach = int(std::ceil(Outer));
    Neighbours.Gather(Own, Peak.X, Peak.Y, Reach);
    std::vector<double> Ring;
    const int Left = std::max(0, Peak.X - Reach), Right = std::min(Samples.Width() - 1, Peak.X + Reach);
    for (int Y = std::max(0, Peak.Y - Reach); Y <= std::min(Samples.Height() - 1, Peak.Y + Reach); ++Y) {
        // The row's two arcs, a sample wider than the ring on each side, and the ring's own
        // test on each of their samples: the hole and the corners are most of the square.
        const double Across = double(TPeakGrid::Square(Y - Peak.Y));
        const int Half = int(std::sqrt(std::max(0.0, Outer * Outer - Across))) + 1;
        const int Hole = std::max(0, int(std::sqrt(std::max(0.0, Inner * Inner - Across))) - 1);
        const int LeftEnd = std::min(Right, Peak.X - Hole);
        for (const auto [From, To] : {std::pair{std::max(Left, Peak.X - Half), LeftEnd},
                                      std::pair{std::max({Left, Peak.X + Hole, LeftEnd + 1}), std::min(Right, Peak.X + Half)}})
            for (int X = From; X <= To; ++X) {
                const double Square = double(TPeakGrid::Square(X - Peak.X)) + Across;
                if (Square >= Inner * Inner && Square <= Outer * Outer && !Samples.Saturated(X, Y)
                    && !Neighbours.Hidden(X, Y))
                    Ring.push_back(Samples.Mean(X, Y) - Neighbours.Light(X, Y, -1));
            }
    }
    if (Ring.size() < 16)
        return {CellLevel, {}};
    const double Level = StarMaths::MedianOf(Ring);
    return {Level, std::move(Ring)};
}

// Where the fit of a window starts: from the fit a pass before made (Earlier), or a round
// profile of width Fwhm at the peak, its height the peak's rise over the sky about it (twice
// that on a plateau, whose top the fit leaves out).
TProfile StartOf(const TFitSamples &Window, const TCandidate &Peak, const TFitted *Earlier, double Beta, double Fwhm,
                 double SkyLevel, double Rise)
{
    TProfile Start;
    Start.Xc = Window.X1 + (Window.Width - 1) / 2.0, Start.Yc = Window.Y1 + (Window.Height - 1) / 2.0;
    Start.Beta = Beta;
    if (Earlier) {
        const TStar &Before = Earlier->Star;
        Start.X = Before.X, Start.Y = Before.Y, Start.Height = Before.Peak;
        Start.A = Before.A, Start.B = Before.B, Start.C = Before.C;
        Start.Sky = Before.Sky;
        return Start;
    }
    Start.X = Peak.X, Start.Y = Peak.Y;
    Start.Height = Rise;
    const double Alpha = Fwhm / (2 * std::sqrt(StarMaths::Exp(StarMaths::Ln2 / Beta) - 1));
    Start.A = Start.C = 1 / (Alpha * Alpha);
    Start.Sky = SkyLevel;
    return Start;
}

// The star a fitted profile P measures, each channel's height and sky fitted on its window of
// Radius about the peak with the profile's shape.
TStar StarOfFit(const TStarSamples &Samples, const TSky &Sky, TNeighbours &Neighbours, int Own, const TCandidate &Peak,
                const TProfile &P, int Radius, bool Saturated)
{
    TStar Star;
    Star.X = P.X, Star.Y = P.Y;
    Star.Sky = P.Sky + P.SkyX * (P.X - P.Xc) + P.SkyY * (P.Y - P.Yc);
    Star.Peak = P.Height;
    Star.Flux = P.Flux();
    Star.Fwhm = std::sqrt(P.WidestFwhm() * P.NarrowestFwhm());
    Star.Roundness = P.NarrowestFwhm() / P.WidestFwhm();
    Star.Noise = Sky.Noise(P.X, P.Y);
    Star.Saturated = Saturated;
    Star.A = P.A, Star.B = P.B, Star.C = P.C, Star.Beta = P.Beta;
    for (int C = 0; C < Samples.Channels(); ++C) {
        TProfile Channel = P;
        if (Samples.Channels() > 1)
            FitHeightAndSky(WindowOf(Samples, Neighbours, Own, Peak.X, Peak.Y, Radius, C), Channel);
        Star.ChannelPeak[C] = Channel.Height;
        Star.ChannelSky[C] = Channel.Sky + Channel.SkyX * (P.X - P.Xc) + Channel.SkyY * (P.Y - P.Yc);
    }
    return Star;
}

// A peak's star, fitted with the pass's exponent (a first guess only, when FreeBeta); from the
// fit a pass before made of it when there is one (Earlier), on the same window; of the pass's
// width, its shape kept, when it has one.
TFitted FitCandidate(const TStarSamples &Samples, const TSky &Sky, TNeighbours &Neighbours, int Own,
                     const TCandidate &Found, const TPass &Pass, const TFitted *Earlier)
{
    const double Beta = Pass.Beta;
    const bool FreeBeta = Pass.FreeBeta, KeepShape = Pass.Fwhm > 0;
    TFitted Fitted;
    const bool Saturated = Samples.Saturated(Found.X, Found.Y);
    const TCandidate Peak = Saturated ? PlateauCentre(Samples, Found) : Found;
    const double CellLevel = Sky.Level(Peak.X, Peak.Y);
    int Radius = Earlier ? Earlier->Window : 0;
    // Before a fit, the width is measured on the sky of the narrowest stars looked for, and the
    // sky then taken again at that width.
    const double Fwhm = KeepShape ? Pass.Fwhm
                        : Earlier ? Earlier->Star.Fwhm
                                  : HalfHeightWidth(Samples, Peak, LocalSky(Samples, Neighbours, Own, Peak, 2, CellLevel).Level());
    TLocalSky Local = LocalSky(Samples, Neighbours, Own, Peak, Fwhm, CellLevel);
    const double SkyLevel = Local.Level();
    if (!Earlier) {
        // A faint star's wings are lost in the noise: its core alone tells its place and height.
        const bool Faint = Samples.Mean(Peak.X, Peak.Y) - SkyLevel < 20 * Sky.Noise(Peak.X, Peak.Y);
        const double Reach = Saturated ? 2.5 * Fwhm + 2 : (Faint || KeepShape) ? Fwhm + 1.5 : 1.2 * Fwhm + 2;
        Radius = int(std::clamp(std::ceil(Reach), 3.0, Saturated ? 60.0 : double(CoreReach)));
    }
    // Cut by the frame's edge, a window of the kept shape cannot tell a star from a sky that
    // rises off the frame.
    if (KeepShape && (Peak.X < Radius || Peak.Y < Radius || Peak.X + Radius >= Samples.Width()
                      || Peak.Y + Radius >= Samples.Height()))
        return Fitted;
    const double Noise = Sky.Noise(Peak.X, Peak.Y);
    const double Over = Samples.Mean(Peak.X, Peak.Y) - SkyLevel, Rise = 0.25 * Over;
    // A free shape keeps every sample: left out, a cloud's knot on a bright flank would fit as
    // compact as a star. A kept one is judged on what it leaves, and needs the star's own light.
    const TOwnLight Light = KeepShape ? TOwnLight{std::max(1.5, Fwhm), SkyLevel - 5 * Noise,
                                                  Samples.Mean(Peak.X, Peak.Y) + 3 * Noise}
                                      : TOwnLight{};
    const auto WindowWithin = [&](int Reach) {
        return WindowOf(Samples, Neighbours, Own, Peak.X, Peak.Y, Reach, -1, Light);
    };
    const auto FitWithin = [&](int Reach) {
        const TFitSamples Window = WindowWithin(Reach);
        const TProfile Start = StartOf(Window, Peak, Earlier, Beta, Fwhm, SkyLevel, Over * (Saturated ? 2 : 1));
        return Start.Height > 0 ? FitProfile(Window, Start, FreeBeta, KeepShape) : TFitResult{};
    };
    // On a small window a wide, low profile over a sunken sky can fit a faint star as well as
    // the star itself: a sky far below the one measured about it (five noise units, and a
    // quarter of the peak's rise on a sky with next to no noise) sends the fit to a window wide
    // enough to tell them apart, and a fit still sunk there measures nothing. The units are the
    // ring's spread where it is wider than the noise: a cloud's structure about the star moves
    // the sky under it as far, and a star on a lane's edge is no sunken fit.
    double Sinking = -1;
    const auto Sunken = [&](const TFitResult &Fit) {
        const TProfile &P = Fit.Profile;
        const double Under = P.Sky + P.SkyX * (Peak.X - P.Xc) + P.SkyY * (Peak.Y - P.Yc);
        // The spread is never below the noise: a fit within this is no sunken one whatever it is.
        if (Saturated || Under >= SkyLevel - std::max(5 * Noise, Rise))
            return false;
        if (Sinking < 0)
            Sinking = std::max(5 * std::max(Noise, Local.Spread()), Rise);
        return Under < SkyLevel - Sinking;
    };
    TFitResult Result = FitWithin(Radius);
    if (Result.Converged && Sunken(Result) && Radius < CoreReach) {
        Radius = int(std::min(std::ceil(2 * Fwhm + 2), double(CoreReach)));
        Result = FitWithin(Radius);
    }
    if (!Result.Converged || Sunken(Result))
        return Fitted;
    const TProfile &P = Result.Profile;
    TStar &Star = Fitted.Star;
    Star = StarOfFit(Samples, Sky, Neighbours, Own, Peak, P, Radius, Saturated);
    Fitted.Residual = Result.Residual;
    Fitted.MovedBy = StarMaths::Distance(P.X - Peak.X, P.Y - Peak.Y);
    // What a shape of its own would gain, from the kept shape's fit on: little for a star, much
    // for a knot or an edge, whose shape is not a star's.
    if (KeepShape) {
        const TFitResult Free = FitProfile(WindowWithin(Radius), P, false);
        if (Free.Converged)
            Fitted.ShapeGain = Result.Samples * (Result.Residual * Result.Residual - Free.Residual * Free.Residual)
                               / (Star.Noise * Star.Noise);
    }
    // A fit that ran off its peak to another source's light measures that source: kept, its
    // light would be taken off that source's own window a second time on the next pass.
    if (Fitted.MovedBy > RunAway(Star))
        return Fitted;
    Star.Radius = Footprint::Radius(Star);
    Fitted.Window = Radius;
    Fitted.Kept = true;
    return Fitted;
}

} // namespace

// How far a fit may move from its peak and still be that peak's star.
double RunAway(const TStar &S)
{
    return std::max(3.0, S.Fwhm);
}

// Fits the peaks Which (all when empty) into Fitted; on a later pass, a peak with no fitted
// star near keeps its fit from before.
void FitEach(const TStarSamples &Samples, const TSky &Sky, const std::vector<TCandidate> &Peaks, const TPeakGrid &Grid,
             const TPass &Pass, const std::vector<int> &Which, std::vector<TFitted> &Fitted)
{
    const std::size_t Count = Which.empty() ? Peaks.size() : Which.size();
    OnEveryCore([&](unsigned First, unsigned Workers) {
        TNeighbours Neighbours(Grid, Pass.Before);
        for (std::size_t K = First; K < Count; K += Workers) {
            const int I = Which.empty() ? int(K) : Which[K];
            const TCandidate &P = Peaks[std::size_t(I)];
            const TFitted *Earlier = nullptr;
            if (Pass.Fwhm == 0 && Pass.Before && std::size_t(I) < Pass.Before->size()
                && (*Pass.Before)[std::size_t(I)].Kept) {
                Earlier = &(*Pass.Before)[std::size_t(I)];
                Neighbours.Gather(I, P.X, P.Y, Earlier->Window);
                if (Neighbours.Alone()) {
                    Fitted[std::size_t(I)] = *Earlier;
                    continue;
                }
            }
            Fitted[std::size_t(I)] = FitCandidate(Samples, Sky, Neighbours, I, P, Pass, Earlier);
        }
    });
}

std::vector<TStar> KeptStars(const std::vector<TFitted> &Fitted)
{
    std::vector<TStar> Stars;
    for (const TFitted &F : Fitted)
        if (F.Kept)
            Stars.push_back(F.Star);
    return Stars;
}

// The frame's own exponent: the median of free fits of its brightest unsaturated peaks, to the
// nearest half (the profiles are then powers and square roots), 3 when too few fit.
double FrameBeta(const TStarSamples &Samples, const TSky &Sky, const std::vector<TCandidate> &Peaks, const TPeakGrid &Grid)
{
    std::vector<int> Order;
    for (std::size_t I = 0; I < Peaks.size(); ++I)
        if (!Samples.Saturated(Peaks[I].X, Peaks[I].Y))
            Order.push_back(int(I));
    std::stable_sort(Order.begin(), Order.end(),
                     [&](int L, int R) { return Peaks[std::size_t(L)].Strength > Peaks[std::size_t(R)].Strength; });
    Order.resize(std::min<std::size_t>(Order.size(), 40));
    std::vector<TFitted> Fitted(Peaks.size());
    FitEach(Samples, Sky, Peaks, Grid, {3, true, nullptr}, Order, Fitted);
    std::vector<double> Betas;
    for (const int I : Order)
        if (Fitted[std::size_t(I)].Kept && Fitted[std::size_t(I)].Star.Roundness > 0.6)
            Betas.push_back(Fitted[std::size_t(I)].Star.Beta);
    if (Betas.size() < 3)
        return 3;
    return std::clamp(std::nearbyint(2 * StarMaths::MedianOf(Betas)) / 2, 1.5, 8.0);
}

