// Finding the peaks where stars may stand.
#include "Detection.h"

#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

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
static_assert(FilterReach == std::max(KernelRadius, LowerRadius));
// The most a peak's filtered values may curve across it for each unit along it: see IsRidge.
constexpr double RidgeRatio = 5;
// Rows of the frame filtered at a time.
constexpr int BandRows = 256;

// Two columns' values, and which of them a choice takes from its first side.
using TPair = double __attribute__((vector_size(16)));
using TMask = long long __attribute__((vector_size(16)));

std::array<double, 2 * KernelRadius + 1> KernelTaps()
{
    std::array<double, 2 * KernelRadius + 1> Taps{};
    for (int I = -KernelRadius; I <= KernelRadius; ++I)
        Taps[std::size_t(I + KernelRadius)] = StarMaths::Exp(-I * I / (2 * KernelSigma * KernelSigma));
    return Taps;
}

// Rows of the filter's steps a filtering holds at a time, in rings: the filter's reach and a
// peak's neighbourhood's about the row looked at. A frame's width of them stays in the
// processor's cache, where a band's worth of whole rows would not.
constexpr int RingRows = 2 * FilterReach + 2;

// The filtered values over an area, in noise units of the estimated height of a star of the
// kernel's shape: sum k (v - sky - the light of the stars Known) / sum k^2 / noise. Past the
// frame's edges the samples are those inside mirrored about the edge: a cloud or a front that
// runs off the frame, counted as sky beyond it, would end in a step the filter takes for light
// all along the edge. The kernel is the lowered one, but where a saturated sample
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
        MirrorPastTheEdges(Residual, Saturated);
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
        static_assert(KernelRadius == 2 && LowerRadius == 4, "the filter's sums are written out for their rows");
        // Written through pointers that alias none of the rows read: the loops below then run
        // several columns at once.
        double *__restrict Heights = &FWork.Heights[Index(FArea.X1, Y)];
        unsigned char *__restrict Near = &FWork.NearSaturated[Index(FArea.X1, Y)];
        const auto RowOf = [&](const auto &Ring, int K) { return &Ring[RingRow(Mirrored(Y + K)) * std::size_t(FWidth)]; };
        // The rows about Y, taken once: one pass over the columns then adds each column's
        // terms in the filter's order, where a pass a row would write every sum back each time.
        const double *const A0 = RowOf(FWork.Across, -2), *const A1 = RowOf(FWork.Across, -1),
                            *const A2 = RowOf(FWork.Across, 0), *const A3 = RowOf(FWork.Across, 1),
                            *const A4 = RowOf(FWork.Across, 2);
        const double *const S0 = RowOf(FWork.Square, -4), *const S1 = RowOf(FWork.Square, -3),
                            *const S2 = RowOf(FWork.Square, -2), *const S3 = RowOf(FWork.Square, -1),
                            *const S4 = RowOf(FWork.Square, 0), *const S5 = RowOf(FWork.Square, 1),
                            *const S6 = RowOf(FWork.Square, 2), *const S7 = RowOf(FWork.Square, 3),
                            *const S8 = RowOf(FWork.Square, 4);
        const unsigned char *const C0 = RowOf(FWork.SaturatedAcross, -4), *const C1 = RowOf(FWork.SaturatedAcross, -3),
                                    *const C2 = RowOf(FWork.SaturatedAcross, -2), *const C3 = RowOf(FWork.SaturatedAcross, -1),
                                    *const C4 = RowOf(FWork.SaturatedAcross, 0), *const C5 = RowOf(FWork.SaturatedAcross, 1),
                                    *const C6 = RowOf(FWork.SaturatedAcross, 2), *const C7 = RowOf(FWork.SaturatedAcross, 3),
                                    *const C8 = RowOf(FWork.SaturatedAcross, 4);
        // A local bound: a byte written might be the member's as far as the compiler knows.
        const int Width = FWidth;
        for (int X = 0; X < Width; ++X)
            Near[X] = static_cast<unsigned char>(C0[X] | C1[X] | C2[X] | C3[X] | C4[X] | C5[X] | C6[X] | C7[X] | C8[X]);
        const double T0 = Taps[0], T1 = Taps[1], T2 = Taps[2], T3 = Taps[3], T4 = Taps[4];
        const double Lowering = FLowering, PlainScale = FPlainScale, LoweredScale = FLoweredScale;
        // Two columns at a time, one in each lane: each lane's operations are a column's own,
        // each exactly rounded, as the last odd column's alone are.
        const auto Height = [&](auto Column, auto Plainly) {
            using T = decltype(Column(A0));
            const T Plain = 0.0 + T0 * Column(A0) + T1 * Column(A1) + T2 * Column(A2) + T3 * Column(A3) + T4 * Column(A4);
            const T Sum = 0.0 + Column(S0) + Column(S1) + Column(S2) + Column(S3) + Column(S4) + Column(S5) + Column(S6)
                          + Column(S7) + Column(S8);
            return Plainly ? Plain * PlainScale : (Plain - Lowering * Sum) * LoweredScale;
        };
        int X = 0;
        for (; X + 1 < Width; X += 2) {
            const auto Pair = [X](const double *Row) {
                TPair Two;
                std::memcpy(&Two, Row + X, sizeof Two);
                return Two;
            };
            const TMask Plainly = {Near[X] ? -1 : 0, Near[X + 1] ? -1 : 0};
            const TPair Two = Height(Pair, Plainly);
            std::memcpy(Heights + X, &Two, sizeof Two);
        }
        for (; X < Width; ++X)
            Heights[X] = Height([X](const double *Row) { return Row[X]; }, Near[X] != 0);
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
        // Most samples above the threshold lie on a star's slope, where a sample next to them
        // is higher: the nearest ring of neighbours first.
        for (const int Reach : {1, 2})
            for (int DY = -Reach; DY <= Reach; ++DY)
                for (int DX = -Reach; DX <= Reach; ++DX) {
                    const int NX = X + DX, NY = Y + DY;
                    if (std::max(std::abs(DX), std::abs(DY)) != Reach || NX < FArea.X1 || NX > FArea.X2
                        || NY < FArea.Y1 || NY > FArea.Y2)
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
    // sample lies in the square the filter is the plain one, whose flat tops it leaves alone.
    bool IsRidge(int X, int Y) const
    {
        if (FWork.NearSaturated[Index(X, Y)])
            return false;
        // Past the frame's edge the filtered values mirror those inside, as the samples do.
        const auto H = [&](int DX, int DY) {
            return FWork.Heights[Index(std::clamp(X + DX, 0, FSamples.Width() - 1), Mirrored(Y + DY))];
        };
        const double Centre = H(0, 0);
        const double XX = H(-1, 0) + H(1, 0) - 2 * Centre, YY = H(0, -1) + H(0, 1) - 2 * Centre;
        const double XY = (H(1, 1) + H(-1, -1) - H(1, -1) - H(-1, 1)) / 4;
        const double Trace = XX + YY, Det = XX * YY - XY * XY;
        // The eigenvalues' ratio passes RidgeRatio where Trace^2 / Det passes (r + 1)^2 / r.
        return Det <= 0 || Trace * Trace * RidgeRatio > (RidgeRatio + 1) * (RidgeRatio + 1) * Det;
    }

private:
    // Past the frame's left and right edges, the row's residual as it is inside, mirrored
    // about the edge.
    void MirrorPastTheEdges(double *Residual, char *Saturated) const
    {
        const int Width = FSamples.Width();
        for (int K = 1; K <= FilterReach; ++K) {
            if (FLeft == 0) {
                const int From = std::min(K - 1, Width - 1);
                Residual[-K] = Residual[From];
                Saturated[-K] = Saturated[From];
            }
            if (FRight == Width - 1) {
                const int From = std::max(Width - K, 0);
                Residual[Width - 1 + K] = Residual[From];
                Saturated[Width - 1 + K] = Saturated[From];
            }
        }
    }

    // Row Y, or past the frame's top or bottom edge, the row mirrored about the edge.
    int Mirrored(int Y) const
    {
        const int Height = FSamples.Height();
        const int Inside = Y < 0 ? -Y - 1 : Y >= Height ? 2 * Height - 1 - Y : Y;
        return std::clamp(Inside, 0, Height - 1);
    }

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

} // namespace

// Filtered over Inner grown by two samples (the neighbourhoods of its edge samples) within
// the frame. Row by row: a row is looked at once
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

