// Finding and fitting whole stars.
#include "Stars.h"

#include "Fit.h"
#include "Footprint.h"
#include "Maths.h"
#include "Reach.h"
#include "Sky.h"
#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace {

// The square root is exact everywhere; the library's hypot need not be.
double Distance(double DX, double DY)
{
    return std::sqrt(DX * DX + DY * DY);
}

// The matched filter: a Gaussian of FWHM 2 pixels, the narrow end of the stars looked for,
// so that wider stars lose little and a lone hot sample is damped to a fifth.
constexpr int KernelRadius = 2;
// The filter's sums are written out for five taps.
static_assert(KernelRadius == 2);
constexpr double KernelSigma = 0.85;
// The Gaussian less its own mean over a square of this half-side: the lowered kernel sums to
// nothing, so that a sky that is flat or leans across the square, a cloud's gradient or a
// front's slope, gives nothing where the plain kernel would take it for light. Four samples:
// beyond the narrow stars' light, and well inside a cloud's knots and lanes.
constexpr int LowerRadius = 4;
// The farthest any filter's term reads from its sample.
constexpr int FilterReach = std::max(KernelRadius, LowerRadius);
// The most a peak's filtered values may curve across it for each unit along it: see IsRidge.
constexpr double RidgeRatio = 5;
// Rows of the frame filtered at a time.
constexpr int BandRows = 256;

struct TCandidate
{
    int X;
    int Y;
    // The filtered value at the peak, in noise units.
    float Strength = 0;
};

std::array<double, 2 * KernelRadius + 1> KernelTaps()
{
    std::array<double, 2 * KernelRadius + 1> Taps{};
    for (int I = -KernelRadius; I <= KernelRadius; ++I)
        Taps[std::size_t(I + KernelRadius)] = StarMaths::Exp(-I * I / (2 * KernelSigma * KernelSigma));
    return Taps;
}

// A star's own light at (X, Y).
double LightOf(const TStar &S, double Height, double X, double Y)
{
    const double DX = X - S.X, DY = Y - S.Y;
    return Height * StarMaths::InversePower(1 + S.A * DX * DX + 2 * S.B * DX * DY + S.C * DY * DY, S.Beta);
}

// Rows of the filter's steps a filtering holds at a time, in rings: the filter's reach and a
// peak's neighbourhood's about the row looked at. A frame's width of them stays in the
// processor's cache, where a band's worth of whole rows would not.
constexpr int RingRows = 2 * FilterReach + 2;

// Buffers a filtering keeps from one area to the next: a fresh one for each would cost its
// pages zeroed again and again.
struct TFilterWork
{
    std::vector<double> Residual, Levels, Noises, Across, Square, NoiseOf, Heights, Plain;
    std::vector<char> Saturated;
    std::vector<unsigned char> SaturatedAcross, NearSaturated;
    TSky::TColumns Columns;
};

// The filtered values over an area, in noise units of the estimated height of a star of the
// kernel's shape: sum k (v - sky - the light of the stars Known) / sum k^2 / noise. Samples
// off the frame count as sky. The kernel is the lowered one, but where a saturated sample
// lies within its square: a star's flat top is as flat as a sky to it, and gives nothing
// there, so that the plain kernel finds the brightest stars as it always has.
// The area's rows are filtered in turn, down the frame: each row of samples is taken (Take),
// then each row of the area filtered (Filter) once the filter's rows below it are taken.
class TFilteredArea
{
public:
    TFilteredArea(const TStarSamples &Samples, const TSky &Sky, const std::vector<TStar> &Known, const TRect &Area,
                  TFilterWork &Work)
        : FSamples(Samples), FSky(Sky), FKnown(Known), FArea(Area), FWidth(Area.X2 - Area.X1 + 1),
          FLeft(std::max(0, Area.X1 - FilterReach)), FRight(std::min(Samples.Width() - 1, Area.X2 + FilterReach)),
          FFirst(std::max(0, Area.Y1 - FilterReach)), FLast(std::min(Samples.Height() - 1, Area.Y2 + FilterReach)),
          FTaps(KernelTaps()), FWork(Work)
    {
        double Squares = 0, Sum = 0;
        for (const double A : FTaps)
            for (const double B : FTaps) {
                Squares += A * A * B * B;
                Sum += A * B;
            }
        // Less its mean over the square: the kernel's sum of squares falls by the square of
        // its sum over the square's samples.
        const int Side = 2 * LowerRadius + 1;
        FLowering = Sum / (Side * Side);
        FPlainScale = 1 / Squares;
        FLoweredScale = 1 / (Squares - Sum * FLowering);
        if (Work.Columns.Fraction.size() != std::size_t(Samples.Width()))
            Work.Columns = Sky.Columns(Samples.Width());
        // The residual with the filter's reach of nothing on either side: past the area's
        // columns a sum takes no term, and its loop runs the same for every column.
        // Sized once for the frame's width, kept from one area to the next: only the margins
        // about this area's columns need clearing, every row writes the columns themselves.
        Work.Residual.resize(std::size_t(Samples.Width() + 2 * FilterReach));
        Work.Saturated.resize(Work.Residual.size());
        double *Residual = Work.Residual.data() + FilterReach;
        char *Saturated = Work.Saturated.data() + FilterReach;
        std::fill(Residual + FLeft - FilterReach, Residual + FLeft, 0.0);
        std::fill(Residual + FRight + 1, Residual + FRight + 1 + FilterReach, 0.0);
        std::fill(Saturated + FLeft - FilterReach, Saturated + FLeft, char(0));
        std::fill(Saturated + FRight + 1, Saturated + FRight + 1 + FilterReach, char(0));
        Work.Levels.resize(std::size_t(Samples.Width()));
        Work.Noises.resize(std::size_t(Samples.Width()));
        // Every row is written before it is read: nothing to clear.
        const std::size_t Ring = RingRows * std::size_t(FWidth);
        Work.Across.resize(Ring);
        Work.Square.resize(Ring);
        Work.SaturatedAcross.resize(Ring);
        Work.NearSaturated.resize(Ring);
        Work.NoiseOf.resize(Ring);
        Work.Heights.resize(Ring);
    }

    // The first and last rows of samples the area's filter reads.
    int First() const { return FFirst; }
    int Last() const { return FLast; }

    // Row Y of the samples, less the sky and the Known stars' light, filtered along the row:
    // the kernel's taps, the square's sum, and the saturated samples the square holds.
    void Take(int Y)
    {
        double *Residual = FWork.Residual.data() + FilterReach;
        char *Saturated = FWork.Saturated.data() + FilterReach;
        double *Levels = FWork.Levels.data(), *Noises = FWork.Noises.data();
        FSamples.MeanSpan(Y, FLeft, FRight, Residual, Saturated);
        FSky.Row(Y, FWork.Columns, FLeft, FRight, Levels, Noises);
        for (int X = FLeft; X <= FRight; ++X)
            Residual[X] -= Levels[std::size_t(X)];
        for (const TStar &Known : FKnown)
            if (Y >= Known.Y - Known.Radius && Y <= Known.Y + Known.Radius) {
                // A copy the loop keeps in registers: a write to the residual might otherwise
                // be one of the star's own fields, read again after every sample.
                const TStar S = Known;
                for (int X = std::max(FLeft, int(S.X - S.Radius)); X <= std::min(FRight, int(S.X + S.Radius) + 1); ++X)
                    Residual[X] -= LightOf(S, S.Peak, X, Y);
            }
        if (Y >= FArea.Y1 && Y <= FArea.Y2)
            for (int X = FArea.X1; X <= FArea.X2; ++X)
                FWork.NoiseOf[Index(X, Y)] = Noises[std::size_t(X)];
        const auto &Taps = FTaps;
        const std::size_t At = RingRow(Y) * std::size_t(FWidth);
        double *Across = &FWork.Across[At], *Square = &FWork.Square[At];
        unsigned char *SaturatedAcross = &FWork.SaturatedAcross[At];
        const double *R = Residual + FArea.X1;
        const char *S = Saturated + FArea.X1;
        for (int X = 0; X < FWidth; ++X) {
            Across[X] = 0.0 + Taps[0] * R[X - 2] + Taps[1] * R[X - 1] + Taps[2] * R[X] + Taps[3] * R[X + 1]
                        + Taps[4] * R[X + 2];
            double Sum = 0;
            int Count = 0;
            for (int K = -LowerRadius; K <= LowerRadius; ++K) {
                Sum += R[X + K];
                Count += S[X + K] != 0;
            }
            Square[X] = Sum;
            SaturatedAcross[X] = static_cast<unsigned char>(Count);
        }
    }

    // Row Y of the area: the kernel and the square summed down the rows taken about it, and
    // the estimated height of the kernel's shape, the lowered kernel's or the plain one's.
    void Filter(int Y)
    {
        const auto &Taps = FTaps;
        const int From = std::max(-KernelRadius, FFirst - Y), To = std::min(KernelRadius, FLast - Y);
        const int SquareFrom = std::max(-LowerRadius, FFirst - Y), SquareTo = std::min(LowerRadius, FLast - Y);
        double *Heights = &FWork.Heights[Index(FArea.X1, Y)];
        unsigned char *Near = &FWork.NearSaturated[Index(FArea.X1, Y)];
        const auto AcrossAt = [&](int K) { return &FWork.Across[RingRow(Y + K) * std::size_t(FWidth)]; };
        const auto SquareAt = [&](int K) { return &FWork.Square[RingRow(Y + K) * std::size_t(FWidth)]; };
        const auto CountAt = [&](int K) { return &FWork.SaturatedAcross[RingRow(Y + K) * std::size_t(FWidth)]; };
        // Row by row of the filter, each loop over the columns free to run several at once;
        // every column's terms are added in the same order.
        std::vector<double> &Plain = FWork.Plain;
        Plain.assign(std::size_t(FWidth), 0.0);
        for (int K = From; K <= To; ++K) {
            const double Tap = Taps[std::size_t(K + KernelRadius)];
            const double *Row = AcrossAt(K);
            for (int X = 0; X < FWidth; ++X)
                Plain[std::size_t(X)] += Tap * Row[X];
        }
        for (int X = 0; X < FWidth; ++X) {
            Heights[X] = 0;
            Near[X] = 0;
        }
        for (int K = SquareFrom; K <= SquareTo; ++K) {
            const double *Row = SquareAt(K);
            const unsigned char *Counts = CountAt(K);
            for (int X = 0; X < FWidth; ++X) {
                Heights[X] += Row[X];
                Near[X] = static_cast<unsigned char>(Near[X] | Counts[X]);
            }
        }
        for (int X = 0; X < FWidth; ++X)
            Heights[X] = Near[X] ? Plain[std::size_t(X)] * FPlainScale
                                 : (Plain[std::size_t(X)] - FLowering * Heights[X]) * FLoweredScale;
    }

    // The filtered value in noise units, worked out only where asked for: most samples are
    // turned down by Reaches with a product alone. Its row must be in the ring.
    float At(int X, int Y) const { return float(FWork.Heights[Index(X, Y)] / FWork.NoiseOf[Index(X, Y)]); }

    // At(X, Y) >= Detect. Below a thousandth under the threshold no rounding of the quotient
    // can reach it.
    bool Reaches(int X, int Y, double Detect) const
    {
        const std::size_t I = Index(X, Y);
        return FWork.Heights[I] >= 0.999 * Detect * FWork.NoiseOf[I] && At(X, Y) >= Detect;
    }

    // A local maximum of its 5 x 5 neighbourhood within the area: strictly above the neighbours
    // before it in reading order and not below those after, so that a flat top gives one peak.
    bool IsPeak(int X, int Y) const
    {
        const float Value = At(X, Y);
        for (int DY = -2; DY <= 2; ++DY)
            for (int DX = -2; DX <= 2; ++DX) {
                const int NX = X + DX, NY = Y + DY;
                if ((DX == 0 && DY == 0) || NX < FArea.X1 || NX > FArea.X2 || NY < FArea.Y1 || NY > FArea.Y2)
                    continue;
                const bool Before = DY < 0 || (DY == 0 && DX < 0);
                const float Other = At(NX, NY);
                if (Before ? Other >= Value : Other > Value)
                    return false;
            }
        return true;
    }

    // A peak on a ridge of the filtered values rather than a star's: curved across the ridge
    // more than RidgeRatio times as much as along it (or not curved down both ways), from the
    // second differences about it. A filament, a front's edge, the arc a fit leaves about a
    // bright star all give such peaks where the ridge swells a little; a star's curvatures stay
    // within the ratio, an elongated one's (roundness a half) within three. Where a saturated
    // sample lies in the square the filter is the plain one, whose flat tops it leaves alone,
    // as it does the frame's edge.
    bool IsRidge(int X, int Y) const
    {
        if (X - 1 < FArea.X1 || X + 1 > FArea.X2 || Y - 1 < FArea.Y1 || Y + 1 > FArea.Y2
            || FWork.NearSaturated[Index(X, Y)])
            return false;
        const auto H = [&](int DX, int DY) { return FWork.Heights[Index(X + DX, Y + DY)]; };
        const double Centre = H(0, 0);
        const double XX = H(-1, 0) + H(1, 0) - 2 * Centre, YY = H(0, -1) + H(0, 1) - 2 * Centre;
        const double XY = (H(1, 1) + H(-1, -1) - H(1, -1) - H(-1, 1)) / 4;
        const double Trace = XX + YY, Det = XX * YY - XY * XY;
        // The eigenvalues' ratio passes RidgeRatio where Trace^2 / Det passes (r + 1)^2 / r.
        return Det <= 0 || Trace * Trace * RidgeRatio > (RidgeRatio + 1) * (RidgeRatio + 1) * Det;
    }

private:
    static std::size_t RingRow(int Y) { return std::size_t(Y) % RingRows; }
    std::size_t Index(int X, int Y) const { return RingRow(Y) * std::size_t(FWidth) + std::size_t(X - FArea.X1); }

    const TStarSamples &FSamples;
    const TSky &FSky;
    const std::vector<TStar> &FKnown;
    TRect FArea;
    int FWidth;
    // The columns and rows of samples the filter reads.
    int FLeft, FRight, FFirst, FLast;
    std::array<double, 2 * KernelRadius + 1> FTaps;
    // The kernel's mean over the square, and what turns each kernel's sum into a height.
    double FLowering = 0, FPlainScale = 0, FLoweredScale = 0;
    // The rings: each row filtered along, and each row's heights and noise.
    TFilterWork &FWork;
};

// The peaks of Inner at or above Detect, filtered over Inner grown by two samples (the
// neighbourhoods of its edge samples) within the frame. Row by row: a row is looked at once
// the rows of its neighbourhood are filtered, each of those once the filter's rows are taken.
void FindPeaksIn(const TStarSamples &Samples, const TSky &Sky, double Detect, const std::vector<TStar> &Known,
                 const TRect &Inner, TFilterWork &Work, std::vector<TCandidate> &Peaks)
{
    const TRect Area{std::max(0, Inner.X1 - 2), std::max(0, Inner.Y1 - 2), std::min(Samples.Width() - 1, Inner.X2 + 2),
                     std::min(Samples.Height() - 1, Inner.Y2 + 2)};
    TFilteredArea Filtered(Samples, Sky, Known, Area, Work);
    static_assert(RingRows >= 2 * FilterReach + 1 && RingRows >= FilterReach + 5,
                  "a row's neighbourhood and the filter's rows below it fit the ring");
    int Taken = Filtered.First() - 1, Summed = Area.Y1 - 1;
    for (int Y = Inner.Y1; Y <= Inner.Y2; ++Y) {
        while (Summed < std::min(Area.Y2, Y + 2)) {
            ++Summed;
            while (Taken < std::min(Filtered.Last(), Summed + FilterReach))
                Filtered.Take(++Taken);
            Filtered.Filter(Summed);
        }
        for (int X = Inner.X1; X <= Inner.X2; ++X)
            if (Filtered.Reaches(X, Y, Detect) && Filtered.IsPeak(X, Y) && !Filtered.IsRidge(X, Y))
                Peaks.push_back({X, Y, Filtered.At(X, Y)});
    }
}

// Band after band, the workers sharing the bands: the peaks in the bands' order.
std::vector<TCandidate> FindPeaks(const TStarSamples &Samples, const TSky &Sky, double Detect)
{
    const int Bands = (Samples.Height() + BandRows - 1) / BandRows;
    std::vector<std::vector<TCandidate>> Found(static_cast<std::size_t>(Bands));
    OnEveryCore([&](unsigned First, unsigned Workers) {
        TFilterWork Buffers;
        for (int Band = int(First); Band < Bands; Band += int(Workers)) {
            const int Top = Band * BandRows;
            FindPeaksIn(Samples, Sky, Detect, {}, {0, Top, Samples.Width() - 1, std::min(Samples.Height(), Top + BandRows) - 1},
                        Buffers, Found[std::size_t(Band)]);
        }
    });
    std::vector<TCandidate> Peaks;
    for (const std::vector<TCandidate> &Band : Found)
        Peaks.insert(Peaks.end(), Band.begin(), Band.end());
    return Peaks;
}

// Twice the radius of the area above half the peak's height, reached from the peak without
// going below it (a neighbour's light does not count): a first guess at the FWHM.
double HalfHeightWidth(const TStarSamples &Samples, const TCandidate &Peak, double Sky)
{
    const double Half = (Samples.Mean(Peak.X, Peak.Y) + Sky) / 2;
    constexpr int Reach = 15, Side = 2 * Reach + 1;
    std::array<char, Side * Side> Seen{};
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

    // Calls Visit(I) for every peak of the bucket (X, Y) falls in.
    template <typename Visitor>
    void ForBucket(int X, int Y, const Visitor &Visit) const
    {
        const auto Found = FBuckets.find(Key(X / Bucket, Y / Bucket));
        if (Found != FBuckets.end())
            for (const int I : Found->second)
                Visit(I);
    }

    const TCandidate &Peak(int I) const { return FPeaks[std::size_t(I)]; }
    static constexpr int Bucket = 64;
    static long long Square(int V) { return (long long)V * V; }

private:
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
    // The half-side of the window fitted.
    int Window = 0;
};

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

// The samples around peak Own, less its neighbours' fitted light; the saturated ones and
// those nearer a peak not fitted are left out of the fit.
TFitSamples WindowOf(const TStarSamples &Samples, TNeighbours &Neighbours, int Own, int X, int Y, int Radius,
                     int Channel)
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
            Window.Values.push_back(Used ? Value - Neighbours.Light(WX, WY, Channel) : 0);
            Window.Used.push_back(Used);
        }
    return Window;
}

// The sky about a peak at the scale of a star of that FWHM: the median of a ring just beyond
// its light, the neighbours' fitted light taken off and the samples nearer another peak left
// out. A cloud's knots and lanes are smaller than the sky's cells, and the cells' level may
// lie far above or below the sky a star stands on. Cells' level when the ring is mostly
// off the frame or saturated. Its spread is the ring's robust deviation: on a cloud, the sky
// under a star may differ from its ring's by the cloud's own structure, not by the noise alone.
struct TLocalSky
{
    double Level;
    double Spread;
};

TLocalSky LocalSky(const TStarSamples &Samples, TNeighbours &Neighbours, int Own, const TCandidate &Peak, double Fwhm,
                   double CellLevel)
{
    const double Inner = 2 * Fwhm + 3, Outer = Inner + 4;
    const int Reach = int(std::ceil(Outer));
    Neighbours.Gather(Own, Peak.X, Peak.Y, Reach);
    std::vector<double> Ring;
    for (int Y = std::max(0, Peak.Y - Reach); Y <= std::min(Samples.Height() - 1, Peak.Y + Reach); ++Y)
        for (int X = std::max(0, Peak.X - Reach); X <= std::min(Samples.Width() - 1, Peak.X + Reach); ++X) {
            const double Square = double(TPeakGrid::Square(X - Peak.X) + TPeakGrid::Square(Y - Peak.Y));
            if (Square >= Inner * Inner && Square <= Outer * Outer && !Samples.Saturated(X, Y)
                && !Neighbours.Hidden(X, Y))
                Ring.push_back(Samples.Mean(X, Y) - Neighbours.Light(X, Y, -1));
        }
    if (Ring.size() < 16)
        return {CellLevel, 0};
    const double Level = StarMaths::MedianOf(Ring);
    for (double &Value : Ring)
        Value = std::fabs(Value - Level);
    return {Level, 1.4826 * StarMaths::MedianOf(Ring)};
}

// How far a fit may move from its peak and still be that peak's star.
double RunAway(const TStar &S)
{
    return std::max(3.0, S.Fwhm);
}

// A peak's star, fitted with the exponent Beta (a first guess only, when FreeBeta); from the fit
// a pass before made of it when there is one (Earlier), on the same window.
TFitted FitCandidate(const TStarSamples &Samples, const TSky &Sky, TNeighbours &Neighbours, int Own,
                     const TCandidate &Peak, double Beta, bool FreeBeta, const TFitted *Earlier)
{
    TFitted Fitted;
    const double CellLevel = Sky.Level(Peak.X, Peak.Y);
    const bool Saturated = Samples.Saturated(Peak.X, Peak.Y);
    int Radius = Earlier ? Earlier->Window : 0;
    // Before a fit, the width is measured on the sky of the narrowest stars looked for, and the
    // sky then taken again at that width.
    const double Fwhm = Earlier ? Earlier->Star.Fwhm
                                : HalfHeightWidth(Samples, Peak, LocalSky(Samples, Neighbours, Own, Peak, 2, CellLevel).Level);
    const TLocalSky Local = LocalSky(Samples, Neighbours, Own, Peak, Fwhm, CellLevel);
    const double SkyLevel = Local.Level;
    if (!Earlier) {
        // A faint star's wings are lost in the noise: its core alone tells its place and height.
        const bool Faint = Samples.Mean(Peak.X, Peak.Y) - SkyLevel < 20 * Sky.Noise(Peak.X, Peak.Y);
        const double Reach = Saturated ? 2.5 * Fwhm + 2 : Faint ? Fwhm + 1.5 : 1.2 * Fwhm + 2;
        Radius = int(std::clamp(std::ceil(Reach), 3.0, Saturated ? 60.0 : double(CoreReach)));
    }
    const auto FitWithin = [&](int Reach) {
        const TFitSamples Window = WindowOf(Samples, Neighbours, Own, Peak.X, Peak.Y, Reach, -1);
        TProfile Start;
        Start.Xc = Window.X1 + (Window.Width - 1) / 2.0, Start.Yc = Window.Y1 + (Window.Height - 1) / 2.0;
        Start.Beta = Beta;
        if (Earlier) {
            const TStar &Before = Earlier->Star;
            Start.X = Before.X, Start.Y = Before.Y, Start.Height = Before.Peak;
            Start.A = Before.A, Start.B = Before.B, Start.C = Before.C;
            Start.Sky = Before.Sky;
        } else {
            Start.X = Peak.X, Start.Y = Peak.Y;
            Start.Height = (Samples.Mean(Peak.X, Peak.Y) - SkyLevel) * (Saturated ? 2 : 1);
            const double Alpha = Fwhm / (2 * std::sqrt(StarMaths::Exp(StarMaths::Ln2 / Beta) - 1));
            Start.A = Start.C = 1 / (Alpha * Alpha);
            Start.Sky = SkyLevel;
        }
        return Start.Height > 0 ? FitProfile(Window, Start, FreeBeta) : TFitResult{};
    };
    // On a small window a wide, low profile over a sunken sky can fit a faint star as well as
    // the star itself: a sky far below the one measured about it (five noise units, and a
    // quarter of the peak's rise on a sky with next to no noise) sends the fit to a window wide
    // enough to tell them apart, and a fit still sunk there measures nothing. The units are the
    // ring's spread where it is wider than the noise: a cloud's structure about the star moves
    // the sky under it as far, and a star on a lane's edge is no sunken fit.
    const double Spread = std::max(Sky.Noise(Peak.X, Peak.Y), Local.Spread);
    const double Sinking = std::max(5 * Spread, 0.25 * (Samples.Mean(Peak.X, Peak.Y) - SkyLevel));
    const auto Sunken = [&](const TFitResult &Fit) {
        const TProfile &P = Fit.Profile;
        return !Saturated && P.Sky + P.SkyX * (Peak.X - P.Xc) + P.SkyY * (Peak.Y - P.Yc) < SkyLevel - Sinking;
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
    Fitted.Residual = Result.Residual;
    Fitted.MovedBy = Distance(P.X - Peak.X, P.Y - Peak.Y);
    // A fit that ran off its peak to another source's light measures that source: kept, its
    // light would be taken off that source's own window a second time on the next pass.
    if (Fitted.MovedBy > RunAway(Star))
        return Fitted;
    Star.Radius = Footprint::Radius(Star);
    Fitted.Window = Radius;
    Fitted.Kept = true;
    return Fitted;
}

// How a fit goes: the exponent, fitted or kept, and the fits of a pass before (none: a first
// pass), whose light is taken off each window.
struct TPass
{
    double Beta = 3;
    bool FreeBeta = false;
    const std::vector<TFitted> *Before = nullptr;
};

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
            if (Pass.Before && std::size_t(I) < Pass.Before->size() && (*Pass.Before)[std::size_t(I)].Kept) {
                Earlier = &(*Pass.Before)[std::size_t(I)];
                Neighbours.Gather(I, P.X, P.Y, Earlier->Window);
                if (Neighbours.Alone()) {
                    Fitted[std::size_t(I)] = *Earlier;
                    continue;
                }
            }
            Fitted[std::size_t(I)] = FitCandidate(Samples, Sky, Neighbours, I, P, Pass.Beta, Pass.FreeBeta, Earlier);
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
    // stand clear of WingContrast of the light the fits put under it.
    constexpr double WingContrast = 0.005;
    Found.erase(std::remove_if(Found.begin(), Found.end(),
                               [&](const TCandidate &P) {
                                   double Light = 0;
                                   for (const TStar &O : Near) {
                                       if (Distance(P.X - O.X, P.Y - O.Y) < std::max(2.0, 1.0 * O.Fwhm))
                                           return true;
                                       Light += LightOf(O, O.Peak, P.X, P.Y);
                                   }
                                   const double Noise = Sky.Noise(P.X, P.Y), Doubt = WingContrast * Light / Noise;
                                   return P.Strength < Detect * std::sqrt(1 + Doubt * Doubt);
                               }),
                Found.end());
    return Found;
}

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

// The peaks fitted alone, then each on what its neighbours' first fits leave; then the peaks
// hidden on bright stars' wings, fitted on what all the others leave.
std::vector<TFitted> FitAll(const TStarSamples &Samples, const TSky &Sky, double Detect)
{
    std::vector<TCandidate> Peaks = FindPeaks(Samples, Sky, Detect);
    std::vector<TFitted> Alone(Peaks.size()), Fitted(Peaks.size());
    double Beta = 3;
    {
        const TPeakGrid Grid(Peaks);
        Beta = FrameBeta(Samples, Sky, Peaks, Grid);
        FitEach(Samples, Sky, Peaks, Grid, {Beta, false, nullptr}, {}, Alone);
        FitEach(Samples, Sky, Peaks, Grid, {Beta, false, &Alone}, {}, Fitted);
    }
    std::vector<int> Hidden;
    for (const TCandidate &P : HiddenPeaks(Samples, Sky, Detect, Peaks, Fitted)) {
        Hidden.push_back(int(Peaks.size()));
        Peaks.push_back(P);
    }
    if (Hidden.empty())
        return Fitted;
    Fitted.resize(Peaks.size());
    const std::vector<TFitted> Before = Fitted;
    const TPeakGrid Grid(Peaks);
    FitEach(Samples, Sky, Peaks, Grid, {Beta, false, &Before}, Hidden, Fitted);
    return Fitted;
}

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

// The frame's own star width: the median FWHM of the clearly bright, unsaturated round
// sources, or of all of them when there are few. Only sources count: on a frame of few stars,
// hot samples and fits of the noise would outnumber the stars and make the stars too wide, or
// too sharp, for their own frame.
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

// A knot of nebula or a galaxy is much wider than the frame's stars, or not round, or badly
// fitted; a source much sharper than the frame's stars is none.
void Classify(std::vector<TFitted> &Fitted, double Detect)
{
    for (TFitted &F : Fitted)
        F.Kept = F.Kept && !IsNoSource(F, Detect);
    const double Typical = TypicalFwhm(Fitted);
    for (TFitted &F : Fitted) {
        if (!F.Kept)
            continue;
        TStar &S = F.Star;
        if (!S.Saturated && Typical > 0 && S.Fwhm * std::sqrt(S.Roundness) < 0.4 * Typical) {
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
    const double Bucket = std::max(1.0, 0.5 * Widest);
    std::unordered_map<long long, std::vector<std::size_t>> Buckets;
    const auto Key = [&](double X, double Y) {
        return (long long)std::floor(Y / Bucket) * 1000003LL + (long long)std::floor(X / Bucket);
    };
    std::vector<TStar> Stars;
    for (const TStar *Candidate : Kept) {
        bool Taken = false;
        for (int DY = -1; DY <= 1 && !Taken; ++DY)
            for (int DX = -1; DX <= 1 && !Taken; ++DX) {
                const auto Found = Buckets.find(Key(Candidate->X + DX * Bucket, Candidate->Y + DY * Bucket));
                if (Found == Buckets.end())
                    continue;
                for (const std::size_t I : Found->second) {
                    const TStar &S = Stars[I];
                    const double Reach = std::max(1.0, 0.5 * std::max(S.Fwhm, Candidate->Fwhm));
                    Taken = Taken || Distance(S.X - Candidate->X, S.Y - Candidate->Y) < Reach;
                }
            }
        if (!Taken) {
            Buckets[Key(Candidate->X, Candidate->Y)].push_back(Stars.size());
            Stars.push_back(*Candidate);
        }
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
    Catalogue.Detect = Detect;
    if (Picture.Width() == 0)
        return Catalogue;
    const TStarSamples Samples(Picture);
    const auto Measured = std::make_shared<const TSky>(Samples);
    const TSky &Sky = *Measured;
    Catalogue.Sky = Measured;
    std::copy_n(Samples.Saturations(), Samples.Channels(), Catalogue.Saturation);
    std::vector<TFitted> Fitted = FitAll(Samples, Sky, Detect);
    Classify(Fitted, Detect);
    Catalogue.Stars = WithoutDuplicates(Fitted);
    for (TStar &Star : Catalogue.Stars)
        Star.Radius = Footprint::Radius(Star);
    MeasureReaches(Samples, Sky, Catalogue.Stars);
    return Catalogue;
}

qint64 StarSearchBytes(qint64 Width, unsigned Workers)
{
    // A worker's rings of filtered rows (the kernel's and the square's sums, the heights, the
    // noise and the saturated samples' counts, ten rows of them) and its row of samples, sky
    // and noise: some 380 bytes a column, more than its sky cells' values and steps ever hold
    // before; and the tables of a plane's values.
    constexpr qint64 AColumn = 384, Tables = qint64(1) << 20;
    return qint64(Workers) * Width * AColumn + Tables;
}

qint64 StarCatalogueBytes(qint64 Width, qint64 Height)
{
    // Under a byte a pixel on the most crowded fields measured, a cluster's core among them.
    return Width * Height;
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
