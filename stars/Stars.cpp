// Finding and fitting whole stars.
#include "Stars.h"

#include "Fit.h"
#include "Footprint.h"
#include "Maths.h"
#include "Sky.h"
#include "StarSamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

// The matched filter: a Gaussian of FWHM 2.8 pixels, the narrow end of the stars looked for,
// so that wider stars lose little and a lone hot sample is damped to a fifth.
constexpr int KernelRadius = 3;
constexpr double KernelSigma = 1.2;
// Rows of the frame filtered at a time.
constexpr int BandRows = 256;

// The square root is exact everywhere; the library's hypot need not be.
double Distance(double DX, double DY)
{
    return std::sqrt(DX * DX + DY * DY);
}

struct TCandidate
{
    int X;
    int Y;
};

std::array<double, 2 * KernelRadius + 1> KernelTaps()
{
    std::array<double, 2 * KernelRadius + 1> Taps{};
    for (int I = -KernelRadius; I <= KernelRadius; ++I)
        Taps[std::size_t(I + KernelRadius)] = StarMaths::Exp(-I * I / (2 * KernelSigma * KernelSigma));
    return Taps;
}

// The filtered value of rows Top..Bottom-1, in noise units of the estimated height of a star
// of the kernel's shape: sum k (v - sky) / sum k^2 / noise. Samples off the frame count as sky.
class TFilteredBand
{
public:
    TFilteredBand(const TStarSamples &Samples, const TSky &Sky, const std::vector<TStar> &Known, int Top, int Bottom)
        : FWidth(Samples.Width()), FTop(Top), FValues(std::size_t(Bottom - Top) * std::size_t(Samples.Width()))
    {
        const auto Taps = KernelTaps();
        double Squares = 0;
        for (const double A : Taps)
            for (const double B : Taps)
                Squares += A * A * B * B;
        const int First = std::max(0, Top - KernelRadius), Last = std::min(Samples.Height(), Bottom + KernelRadius);
        std::vector<double> Residual(std::size_t(FWidth), 0.0), Across(std::size_t(Last - First) * std::size_t(FWidth));
        for (int Y = First; Y < Last; ++Y) {
            for (int X = 0; X < FWidth; ++X)
                Residual[std::size_t(X)] = Samples.Mean(X, Y) - Sky.Level(X, Y);
            TakeLight(Known, Y, Residual);
            double *Row = &Across[std::size_t(Y - First) * std::size_t(FWidth)];
            for (int X = 0; X < FWidth; ++X) {
                double Sum = 0;
                for (int K = -KernelRadius; K <= KernelRadius; ++K)
                    if (X + K >= 0 && X + K < FWidth)
                        Sum += Taps[std::size_t(K + KernelRadius)] * Residual[std::size_t(X + K)];
                Row[X] = Sum;
            }
        }
        for (int Y = Top; Y < Bottom; ++Y)
            for (int X = 0; X < FWidth; ++X) {
                double Sum = 0;
                for (int K = -KernelRadius; K <= KernelRadius; ++K)
                    if (Y + K >= First && Y + K < Last)
                        Sum += Taps[std::size_t(K + KernelRadius)] * Across[std::size_t(Y + K - First) * std::size_t(FWidth) + std::size_t(X)];
                FValues[std::size_t(Y - Top) * std::size_t(FWidth) + std::size_t(X)] =
                    float(Sum / Squares / Sky.Noise(X, Y));
            }
    }

    // The light of stars already fitted, off one row.
    static void TakeLight(const std::vector<TStar> &Known, int Y, std::vector<double> &Row)
    {
        for (const TStar &S : Known) {
            if (Y < S.Y - S.Radius || Y > S.Y + S.Radius)
                continue;
            const int Width = int(Row.size());
            for (int X = std::max(0, int(S.X - S.Radius)); X <= std::min(Width - 1, int(S.X + S.Radius) + 1); ++X) {
                const double DX = X - S.X, DY = Y - S.Y;
                Row[std::size_t(X)] -= S.Peak * StarMaths::Exp(-S.Beta * StarMaths::Log(1 + S.A * DX * DX + 2 * S.B * DX * DY + S.C * DY * DY));
            }
        }
    }

    float At(int X, int Y) const { return FValues[std::size_t(Y - FTop) * std::size_t(FWidth) + std::size_t(X)]; }

private:
    int FWidth;
    int FTop;
    std::vector<float> FValues;
};

// A local maximum of its 5 x 5 neighbourhood: strictly above the neighbours before it in
// reading order and not below those after, so that a flat top gives one peak, not many.
bool IsPeak(const TFilteredBand &Band, int X, int Y, int Width, int Top, int Bottom)
{
    const float Value = Band.At(X, Y);
    for (int DY = -2; DY <= 2; ++DY)
        for (int DX = -2; DX <= 2; ++DX) {
            const int NX = X + DX, NY = Y + DY;
            if ((DX == 0 && DY == 0) || NX < 0 || NX >= Width || NY < Top || NY >= Bottom)
                continue;
            const bool Before = DY < 0 || (DY == 0 && DX < 0);
            const float Other = Band.At(NX, NY);
            if (Before ? Other >= Value : Other > Value)
                return false;
        }
    return true;
}

// Peaks of the filtered picture, less the light of the stars Known already.
std::vector<TCandidate> FindPeaks(const TStarSamples &Samples, const TSky &Sky, double Detect,
                                  const std::vector<TStar> &Known)
{
    std::vector<TCandidate> Peaks;
    const int Height = Samples.Height(), Width = Samples.Width();
    for (int Top = 0; Top < Height; Top += BandRows) {
        const int Bottom = std::min(Height, Top + BandRows);
        // Two rows more each side, for the neighbourhoods of the band's edge rows.
        const int First = std::max(0, Top - 2), Last = std::min(Height, Bottom + 2);
        std::vector<TStar> InBand;
        for (const TStar &S : Known)
            if (S.Y + S.Radius >= First - KernelRadius && S.Y - S.Radius < Last + KernelRadius)
                InBand.push_back(S);
        const TFilteredBand Band(Samples, Sky, InBand, First, Last);
        for (int Y = Top; Y < Bottom; ++Y)
            for (int X = 0; X < Width; ++X)
                if (Band.At(X, Y) >= Detect && IsPeak(Band, X, Y, Width, First, Last))
                    Peaks.push_back({X, Y});
    }
    return Peaks;
}

// Twice the radius of the area above half the peak's height, reached from the peak without
// going below it (a neighbour's light does not count): a first guess at the FWHM.
double HalfHeightWidth(const TStarSamples &Samples, const TCandidate &Peak, double Sky)
{
    const double Half = (Samples.Mean(Peak.X, Peak.Y) + Sky) / 2;
    constexpr int Reach = 15, Side = 2 * Reach + 1;
    std::vector<char> Seen(Side * Side);
    std::vector<TCandidate> Pending{Peak};
    Seen[Reach * Side + Reach] = 1;
    int Count = 0;
    while (!Pending.empty()) {
        const TCandidate At = Pending.back();
        Pending.pop_back();
        ++Count;
        for (const auto [DX, DY] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const int X = At.X + DX, Y = At.Y + DY;
            const int U = X - Peak.X + Reach, V = Y - Peak.Y + Reach;
            if (U < 0 || U >= Side || V < 0 || V >= Side || X < 0 || Y < 0 || X >= Samples.Width()
                || Y >= Samples.Height() || Seen[V * Side + U] || Samples.Mean(X, Y) < Half)
                continue;
            Seen[V * Side + U] = 1;
            Pending.push_back({X, Y});
        }
    }
    return std::clamp(2 * std::sqrt(Count / 3.14159265358979323846), 1.5, 2.0 * Reach);
}

// The peaks found, bucketed by place, to tell whose light a sample is nearest to.
class TPeakGrid
{
public:
    explicit TPeakGrid(const std::vector<TCandidate> &Peaks) : FPeaks(Peaks)
    {
        for (std::size_t I = 0; I < Peaks.size(); ++I)
            FBuckets[Key(Peaks[I].X / Bucket, Peaks[I].Y / Bucket)].push_back(int(I));
    }

    // Calls Visit(I) for every peak within a bucket or so of (X, Y).
    template <typename Visitor>
    void ForNear(int X, int Y, const Visitor &Visit) const
    {
        for (int BY = Y / Bucket - 1; BY <= Y / Bucket + 1; ++BY)
            for (int BX = X / Bucket - 1; BX <= X / Bucket + 1; ++BX) {
                const auto Found = FBuckets.find(Key(BX, BY));
                if (Found != FBuckets.end())
                    for (const int I : Found->second)
                        Visit(I);
            }
    }

    // Whether (X, Y) lies nearer another peak than peak Own, among those Counts takes.
    template <typename Filter>
    bool NearerAnother(int X, int Y, int Own, const Filter &Counts) const
    {
        const TCandidate &P = FPeaks[std::size_t(Own)];
        const long long Mine = Square(X - P.X) + Square(Y - P.Y);
        bool Nearer = false;
        ForNear(X, Y, [&](int I) {
            Nearer = Nearer
                     || (I != Own && Counts(I)
                         && Square(X - FPeaks[std::size_t(I)].X) + Square(Y - FPeaks[std::size_t(I)].Y) < Mine);
        });
        return Nearer;
    }

private:
    static constexpr int Bucket = 64;
    static long long Square(int V) { return (long long)V * V; }
    static long long Key(int BX, int BY) { return (long long)BY * 1000003LL + BX; }
    const std::vector<TCandidate> &FPeaks;
    std::unordered_map<long long, std::vector<int>> FBuckets;
};

struct TFitted
{
    bool Kept = false;
    TStar Star;
    double Residual = 0;
    double MovedBy = 0;
};

// The light of the stars a first pass fitted around a peak, to take off its window: a faint
// star on a bright one's wing is fitted on what the bright one leaves.
class TNeighbours
{
public:
    TNeighbours(const TPeakGrid &Peaks, const std::vector<TFitted> *Fits) : FPeaks(Peaks), FFits(Fits) {}

    // Left out of peak Own's fit: nearer another peak not fitted (all of them on a first pass).
    bool Hidden(int X, int Y, int Own) const
    {
        return FPeaks.NearerAnother(X, Y, Own, [&](int I) { return !FFits || !(*FFits)[std::size_t(I)].Kept; });
    }

    double Light(int X, int Y, int Own, int Channel) const
    {
        double Sum = 0;
        if (FFits)
            FPeaks.ForNear(X, Y, [&](int I) {
                const TFitted &F = (*FFits)[std::size_t(I)];
                if (I == Own || !F.Kept)
                    return;
                const TStar &S = F.Star;
                const double DX = X - S.X, DY = Y - S.Y;
                const double Height = Channel < 0 ? S.Peak : S.ChannelPeak[Channel];
                Sum += Height * StarMaths::Exp(-S.Beta * StarMaths::Log(1 + S.A * DX * DX + 2 * S.B * DX * DY + S.C * DY * DY));
            });
        return Sum;
    }

private:
    const TPeakGrid &FPeaks;
    const std::vector<TFitted> *FFits;
};

// The samples around peak Own, less its neighbours' fitted light; the saturated ones and
// those nearer a peak not fitted are left out of the fit.
TFitSamples WindowOf(const TStarSamples &Samples, const TNeighbours &Neighbours, int Own, int X, int Y, int Radius,
                     int Channel)
{
    TFitSamples Window;
    Window.X1 = std::max(0, X - Radius);
    Window.Y1 = std::max(0, Y - Radius);
    Window.Width = std::min(Samples.Width() - 1, X + Radius) - Window.X1 + 1;
    Window.Height = std::min(Samples.Height() - 1, Y + Radius) - Window.Y1 + 1;
    for (int WY = Window.Y1; WY < Window.Y1 + Window.Height; ++WY)
        for (int WX = Window.X1; WX < Window.X1 + Window.Width; ++WX) {
            const double Value = Channel < 0 ? Samples.Mean(WX, WY) : Samples.Channel(Channel, WX, WY);
            Window.Values.push_back(Value - Neighbours.Light(WX, WY, Own, Channel));
            Window.Used.push_back(!Samples.Saturated(WX, WY) && !Neighbours.Hidden(WX, WY, Own));
        }
    return Window;
}

TFitted FitCandidate(const TStarSamples &Samples, const TSky &Sky, const TNeighbours &Neighbours, int Own,
                     const TCandidate &Peak)
{
    TFitted Fitted;
    const double SkyLevel = Sky.Level(Peak.X, Peak.Y);
    const bool Saturated = Samples.Saturated(Peak.X, Peak.Y);
    const double Fwhm = HalfHeightWidth(Samples, Peak, SkyLevel);
    const int Radius = int(std::clamp(std::ceil((Saturated ? 2.5 : 1.5) * Fwhm + 3), 4.0, Saturated ? 60.0 : 40.0));
    const TFitSamples Window = WindowOf(Samples, Neighbours, Own, Peak.X, Peak.Y, Radius, -1);
    TProfile Start;
    Start.X = Peak.X, Start.Y = Peak.Y;
    Start.Xc = Window.X1 + (Window.Width - 1) / 2.0, Start.Yc = Window.Y1 + (Window.Height - 1) / 2.0;
    Start.Height = (Samples.Mean(Peak.X, Peak.Y) - SkyLevel) * (Saturated ? 2 : 1);
    Start.Beta = 3;
    const double Alpha = Fwhm / (2 * std::sqrt(StarMaths::Exp(StarMaths::Ln2 / 3) - 1));
    Start.A = Start.C = 1 / (Alpha * Alpha);
    Start.Sky = SkyLevel;
    if (!(Start.Height > 0))
        return Fitted;
    const TFitResult Result = FitProfile(Window, Start);
    if (!Result.Converged)
        return Fitted;
    const TProfile &P = Result.Profile;
    TStar &Star = Fitted.Star;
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
        Star.SkySlopeX[C] = Channel.SkyX;
        Star.SkySlopeY[C] = Channel.SkyY;
    }
    Fitted.Residual = Result.Residual;
    Fitted.MovedBy = Distance(P.X - Peak.X, P.Y - Peak.Y);
    Fitted.Kept = true;
    return Fitted;
}

// Fits the peaks Which (all when empty) into Fitted; each worker takes every n-th and writes
// only its own slots: the same catalogue whatever the number of cores.
void FitEach(const TStarSamples &Samples, const TSky &Sky, const std::vector<TCandidate> &Peaks,
             const TNeighbours &Neighbours, const std::vector<int> &Which, std::vector<TFitted> &Fitted)
{
    const std::size_t Count = Which.empty() ? Peaks.size() : Which.size();
    const unsigned Workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const auto Work = [&](unsigned First) {
        for (std::size_t K = First; K < Count; K += Workers) {
            const int I = Which.empty() ? int(K) : Which[K];
            Fitted[std::size_t(I)] = FitCandidate(Samples, Sky, Neighbours, I, Peaks[std::size_t(I)]);
        }
    };
    std::vector<std::thread> Threads;
    for (unsigned W = 1; W < Workers; ++W)
        Threads.emplace_back(Work, W);
    Work(0);
    for (std::thread &Thread : Threads)
        Thread.join();
}

std::vector<TStar> KeptStars(const std::vector<TFitted> &Fitted)
{
    std::vector<TStar> Stars;
    for (const TFitted &F : Fitted)
        if (F.Kept) {
            Stars.push_back(F.Star);
            Stars.back().Radius = Footprint::Radius(F.Star);
        }
    return Stars;
}

// The peaks fitted alone, then each on what its neighbours' first fits leave; then the peaks
// that only stand out once those stars are taken off (a faint star on a bright one's wing),
// fitted on what all the others leave.
std::vector<TFitted> FitAll(const TStarSamples &Samples, const TSky &Sky, double Detect)
{
    std::vector<TCandidate> Peaks = FindPeaks(Samples, Sky, Detect, {});
    std::vector<TFitted> Alone(Peaks.size()), Fitted(Peaks.size());
    {
        const TPeakGrid Grid(Peaks);
        FitEach(Samples, Sky, Peaks, TNeighbours(Grid, nullptr), {}, Alone);
        FitEach(Samples, Sky, Peaks, TNeighbours(Grid, &Alone), {}, Fitted);
    }
    std::vector<int> Hidden;
    for (const TCandidate &P : FindPeaks(Samples, Sky, Detect, KeptStars(Fitted))) {
        const bool Known = std::any_of(Peaks.begin(), Peaks.end(), [&](const TCandidate &Q) {
            return std::abs(Q.X - P.X) <= 2 && std::abs(Q.Y - P.Y) <= 2;
        });
        if (!Known) {
            Hidden.push_back(int(Peaks.size()));
            Peaks.push_back(P);
        }
    }
    if (Hidden.empty())
        return Fitted;
    Fitted.resize(Peaks.size());
    const std::vector<TFitted> Before = Fitted;
    const TPeakGrid Grid(Peaks);
    FitEach(Samples, Sky, Peaks, TNeighbours(Grid, &Before), Hidden, Fitted);
    return Fitted;
}

double MedianOf(std::vector<double> Values)
{
    if (Values.empty())
        return 0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// The frame's own star width: the median FWHM of the clearly bright, unsaturated round
// sources.
double TypicalFwhm(const std::vector<TFitted> &Fitted)
{
    std::vector<double> Widths, All;
    for (const TFitted &F : Fitted)
        if (F.Kept && !F.Star.Saturated && F.Star.Roundness > 0.6) {
            All.push_back(F.Star.Fwhm);
            if (F.Star.Peak > 20 * F.Star.Noise)
                Widths.push_back(F.Star.Fwhm);
        }
    return MedianOf(Widths.size() >= 5 ? Widths : All);
}

// A hot sample or a cosmic ray is narrower than any star the optics can draw; a knot of
// nebula or a galaxy is much wider than the frame's stars, or not round, or badly fitted.
void Classify(std::vector<TFitted> &Fitted, double Detect)
{
    const double Typical = TypicalFwhm(Fitted);
    for (TFitted &F : Fitted) {
        if (!F.Kept)
            continue;
        TStar &S = F.Star;
        const double Narrowest = S.Fwhm * std::sqrt(S.Roundness);
        const bool TooSharp = !S.Saturated && (Narrowest < 1.0 || (Typical > 0 && Narrowest < 0.4 * Typical));
        const bool TooFaint = !S.Saturated && S.Peak < Detect * S.Noise;
        if (TooSharp || TooFaint || F.MovedBy > std::max(3.0, S.Fwhm)) {
            F.Kept = false;
            continue;
        }
        const bool TooWide = Typical > 0 && S.Fwhm > 2.5 * Typical;
        const bool Elongated = S.Roundness < 0.5;
        const bool BadlyFitted = !S.Saturated && F.Residual > 3 * S.Noise + 0.1 * S.Peak;
        S.IsStar = !(TooWide || Elongated || BadlyFitted);
    }
}

// One entry a source: of two fits whose centres fall within half a FWHM of each other (a flat
// top's several peaks, a star fitted from a neighbour's peak), the higher stays.
std::vector<TStar> WithoutDuplicates(const std::vector<TFitted> &Fitted)
{
    std::vector<const TStar *> Kept;
    for (const TFitted &F : Fitted)
        if (F.Kept)
            Kept.push_back(&F.Star);
    std::stable_sort(Kept.begin(), Kept.end(), [](const TStar *L, const TStar *R) { return L->Peak > R->Peak; });
    std::vector<TStar> Stars;
    for (const TStar *Candidate : Kept) {
        const bool Taken = std::any_of(Stars.begin(), Stars.end(), [&](const TStar &S) {
            const double Reach = std::max(1.0, 0.5 * std::max(S.Fwhm, Candidate->Fwhm));
            return Distance(S.X - Candidate->X, S.Y - Candidate->Y) < Reach;
        });
        if (!Taken)
            Stars.push_back(*Candidate);
    }
    std::stable_sort(Stars.begin(), Stars.end(), [](const TStar &L, const TStar &R) {
        return std::lround(L.Y) != std::lround(R.Y) ? L.Y < R.Y : L.X < R.X;
    });
    return Stars;
}

} // namespace

TStarCatalogue FindStars(const PictureHolder &Picture, double Detect)
{
    TStarCatalogue Catalogue{Picture.Width(), Picture.Height(), {}};
    if (!Picture.HasPicture())
        return Catalogue;
    const TStarSamples Samples(Picture);
    const TSky Sky(Samples);
    std::vector<TFitted> Fitted = FitAll(Samples, Sky, Detect);
    Classify(Fitted, Detect);
    Catalogue.Stars = WithoutDuplicates(Fitted);
    for (TStar &Star : Catalogue.Stars)
        Star.Radius = Footprint::Radius(Star);
    return Catalogue;
}

std::vector<int> EveryStar(const TStarCatalogue &Catalogue)
{
    std::vector<int> Chosen;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I)
        if (Catalogue.Stars[I].IsStar)
            Chosen.push_back(int(I));
    return Chosen;
}

std::vector<int> StarsInBox(const TStarCatalogue &Catalogue, const TRect &Box)
{
    std::vector<int> Chosen;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        const TStar &S = Catalogue.Stars[I];
        const long X = std::lround(S.X), Y = std::lround(S.Y);
        if (S.IsStar && X >= Box.X1 && X <= Box.X2 && Y >= Box.Y1 && Y <= Box.Y2)
            Chosen.push_back(int(I));
    }
    return Chosen;
}

std::vector<int> NearestStar(const TStarCatalogue &Catalogue, double X, double Y, double Radius)
{
    int Best = -1;
    double BestDistance = Radius;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        const TStar &S = Catalogue.Stars[I];
        const double Away = Distance(S.X - X, S.Y - Y);
        if (S.IsStar && Away <= BestDistance && (Best < 0 || Away < BestDistance)) {
            Best = int(I);
            BestDistance = Away;
        }
    }
    return Best < 0 ? std::vector<int>{} : std::vector<int>{Best};
}
