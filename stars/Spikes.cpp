#include "Spikes.h"

#include "Maths.h"
#include "Star.h"
#include "StarSamples.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>

namespace {

// An unsaturated star this high above the noise may throw spikes as long as a saturated one's.
constexpr double SpikeHeight = 1000;
// The angles are looked for in this many bins a quarter turn: about a degree each, narrower
// than a spike seen from the annulus they are looked for in.
constexpr int Bins = 90;
// An arm stands out this many deviations of its bins' noise: a quarter turn's 90 bins of noise
// alone pass 4 now and then, never 6.
constexpr double Standing = 6;
// Across the arm: its light within Core, the light under it (halo, sky, a wing) from Core to
// Strip on both sides.
constexpr double Core = 3.5;
constexpr double Strip = 7;
// The annulus the angles are looked for in: wide enough for a spike to stand out of the noise
// of a faint field.
constexpr double AnnulusWidth = 32;
// The annulus is looked at in this many narrower annuli as well as whole.
constexpr int Annuli = 4;

double SquareRootOfTwoPi()
{
    return std::sqrt(2 * 3.14159265358979323846);
}

// Where the arms are looked for and measured from: past the core, whose light falls steeply
// across them.
double InnerOf(const TStar &Star)
{
    return std::max(8.0, 4 * Star.Fwhm);
}

bool MayHaveSpikes(const TStar &Star)
{
    return Star.IsStar && (Star.Saturated || Star.Peak > SpikeHeight * Star.Noise);
}

// The star's light ring by ring, a pixel wide, each channel's and the mean's, their medians: the
// spikes are few of a ring's samples. What the arms are measured above.
struct TRadial
{
    std::vector<double> Rings[4];

    double At(int C, double R) const
    {
        const std::vector<double> &Ring = Rings[C];
        const double U = std::clamp(R - 0.5, 0.0, double(Ring.size() - 1));
        const std::size_t Low = std::size_t(U), High = std::min(Low + 1, Ring.size() - 1);
        return Ring[Low] + (U - double(Low)) * (Ring[High] - Ring[Low]);
    }
};

// C from 0 to Channels - 1 a channel, Channels their mean.
double ValueOf(const TStarSamples &Samples, int C, int X, int Y)
{
    return C == Samples.Channels() ? Samples.Mean(X, Y) : Samples.Channel(C, X, Y);
}

TRadial RadialOf(const TStarSamples &Samples, const TStar &Star, int Rings)
{
    const int X1 = std::max(0, int(std::floor(Star.X - Rings))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Star.X + Rings)));
    const int Y1 = std::max(0, int(std::floor(Star.Y - Rings))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Rings)));
    TRadial Radial;
    std::vector<std::vector<double>> Values(static_cast<std::size_t>(Rings));
    for (int C = 0; C <= Samples.Channels(); ++C) {
        // A grey picture's mean is its one channel.
        if (C == 1 && Samples.Channels() == 1) {
            Radial.Rings[1] = Radial.Rings[0];
            break;
        }
        for (std::vector<double> &Ring : Values)
            Ring.clear();
        for (int Y = Y1; Y <= Y2; ++Y)
            for (int X = X1; X <= X2; ++X) {
                const int Ring = int(StarMaths::Distance(X - Star.X, Y - Star.Y));
                if (Ring < Rings && !Samples.Saturated(X, Y))
                    Values[std::size_t(Ring)].push_back(ValueOf(Samples, C, X, Y));
            }
        std::vector<double> &Medians = Radial.Rings[C];
        Medians.assign(std::size_t(Rings), 0);
        // The plateau's rings have no samples left: they take the first ring outside it.
        double Outer = 0;
        for (int Ring = Rings - 1; Ring >= 0; --Ring) {
            std::vector<double> &Ringed = Values[std::size_t(Ring)];
            if (!Ringed.empty())
                Outer = StarMaths::MedianOf(Ringed);
            Medians[std::size_t(Ring)] = Outer;
        }
    }
    return Radial;
}

// Which quarter turn (DX, DY) lies in, and where in it, 0 to 1, as DY / (DX + DY) in the
// first: no arc tangent, and a quarter turn's rotation keeps the place, so that four arms at
// right angles fall in one bin of each quarter.
struct TTurn
{
    int Quarter;
    double T;
};

TTurn TurnOf(double DX, double DY)
{
    if (DX > 0 && DY >= 0)
        return {0, DY / (DX + DY)};
    if (DX <= 0 && DY > 0)
        return {1, -DX / (DY - DX)};
    if (DX < 0 && DY <= 0)
        return {2, -DY / (-DX - DY)};
    return {3, DX / (DX - DY)};
}

struct TDirection
{
    double Cos, Sin;
};

TDirection DirectionOf(int Quarter, double T)
{
    double U = 1 - T, V = T;
    const double Norm = StarMaths::Distance(U, V);
    U /= Norm, V /= Norm;
    for (int Q = 0; Q < Quarter; ++Q) {
        const double Turned = -V;
        V = U, U = Turned;
    }
    return {U, V};
}

// The directions of the star's arms: the light of an annulus beyond its core less each ring's
// median, bin by bin of the angle. Four arms at right angles in any rotation, at the angle where
// the third brightest of them stands out most: a neighbour or a filament crossing the annulus
// lights one or two bins of it, never three at right angles. None when fewer than three arms
// stand out there.
std::vector<TDirection> ArmsOf(const TStarSamples &Samples, const TStar &Star, const TRadial &Radial)
{
    const double Inner = InnerOf(Star), Outer = Inner + AnnulusWidth;
    const int X1 = std::max(0, int(std::floor(Star.X - Outer))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Star.X + Outer)));
    const int Y1 = std::max(0, int(std::floor(Star.Y - Outer))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Outer)));
    const int Mean = Samples.Channels();
    // The annulus in narrower annuli as well as whole: a spike lights its bin in every one of
    // them, a neighbour in one or two.
    std::vector<double> Sums[Annuli + 1], Counts[Annuli + 1];
    for (int P = 0; P <= Annuli; ++P)
        Sums[P].assign(4 * Bins, 0), Counts[P].assign(4 * Bins, 0);
    std::vector<double> Deviations;
    for (int Y = Y1; Y <= Y2; ++Y)
        for (int X = X1; X <= X2; ++X) {
            const double DX = X - Star.X, DY = Y - Star.Y, R = StarMaths::Distance(DX, DY);
            if (R < Inner || R >= Outer || Samples.Saturated(X, Y))
                continue;
            const double Light = Samples.Mean(X, Y) - Radial.At(Mean, R);
            const TTurn Turn = TurnOf(DX, DY);
            const std::size_t Bin = std::size_t(Turn.Quarter * Bins + std::min(Bins - 1, int(Turn.T * Bins)));
            const int Annulus = std::min(Annuli - 1, int((R - Inner) * Annuli / AnnulusWidth));
            for (const int P : {Annulus, Annuli}) {
                Sums[P][Bin] += Light;
                Counts[P][Bin] += 1;
            }
            Deviations.push_back(std::fabs(Light));
        }
    if (Deviations.size() < 16 * Bins)
        return {};
    const double Spread = std::max(1.4826 * StarMaths::MedianOf(Deviations), 1e-9);
    // Each bin's light less the median of the bins a few degrees either side: a neighbour's
    // halo or a cloud lights a side of the annulus, a spike a degree or two.
    // Worked out only where asked for: a narrower annulus's bins only about an arm standing out
    // already.
    std::vector<double> Above[Annuli + 1], Nearby;
    std::vector<char> Known[Annuli + 1];
    for (int P = 0; P <= Annuli; ++P)
        Above[P].assign(4 * Bins, 0), Known[P].assign(4 * Bins, 0);
    const auto MeanOf = [&](int P, int Bin) {
        const std::size_t At = std::size_t((Bin + 4 * Bins) % (4 * Bins));
        return Counts[P][At] > 0 ? Sums[P][At] / Counts[P][At] : 0.0;
    };
    const auto AboveOf = [&](int P, std::size_t Bin) {
        if (!Known[P][Bin]) {
            Nearby.clear();
            for (int D = 3; D <= 10; ++D)
                for (const int Side : {-D, D})
                    Nearby.push_back(MeanOf(P, int(Bin) + Side));
            Above[P][Bin] = MeanOf(P, int(Bin)) - StarMaths::MedianOf(Nearby);
            Known[P][Bin] = 1;
        }
        return Above[P][Bin];
    };
    // Three bins together, across the quarters' edges: a spike's light falls in one or two.
    const auto Standout = [&](int P, int Bin) {
        double Sum = 0, Count = 0;
        for (int D = -1; D <= 1; ++D) {
            const std::size_t At = std::size_t((Bin + D + 4 * Bins) % (4 * Bins));
            Sum += AboveOf(P, At) * Counts[P][At], Count += Counts[P][At];
        }
        return Count > 0 ? Sum / (Spread * std::sqrt(Count)) : 0.0;
    };
    // How far an arm stands out over the whole annulus, nothing unless it stands out half as
    // far in all of the narrower annuli but one.
    const auto ArmAt = [&](int Bin) {
        const double Whole = Standout(Annuli, Bin);
        if (Whole <= Standing)
            return 0.0;
        int Held = 0;
        for (int P = 0; P < Annuli; ++P)
            Held += Standout(P, Bin) > Standing / 2;
        return Held >= Annuli - 1 ? Whole : 0.0;
    };
    int Best = -1;
    double BestThird = Standing;
    for (int Bin = 0; Bin < Bins; ++Bin) {
        double Arms[4];
        for (int Q = 0; Q < 4; ++Q)
            Arms[Q] = ArmAt(Q * Bins + Bin);
        std::sort(Arms, Arms + 4);
        if (Arms[1] > BestThird)
            Best = Bin, BestThird = Arms[1];
    }
    if (Best < 0)
        return {};
    // The angle between bins: the middle of the light of the four arms' five bins about it.
    double Weighted = 0, Total = 0;
    for (int D = -2; D <= 2; ++D)
        for (int Q = 0; Q < 4; ++Q) {
            const std::size_t At = std::size_t(Q * Bins + (Best + D + Bins) % Bins);
            const double Light = std::max(0.0, AboveOf(Annuli, At) * Counts[Annuli][At]);
            Weighted += Light * D, Total += Light;
        }
    const double T = (Best + 0.5 + (Total > 0 ? Weighted / Total : 0)) / Bins;
    std::vector<TDirection> Arms;
    for (int Q = 0; Q < 4; ++Q)
        if (ArmAt(Q * Bins + Best) > Standing)
            Arms.push_back(DirectionOf(Q, T));
    return Arms;
}

// What one segment of an arm holds: its light across per channel (the mean's last), how far
// off the arm its middle lies, its width, and the noise of the mean's light.
struct TSegment
{
    bool Seen = false;
    // Hidden under another star's plateau: the segment before it, again.
    bool Hidden = false;
    double Light[4] = {0, 0, 0, 0};
    double Beside[4] = {0, 0, 0, 0};
    double Centre = 0;
    double Width = 0;
    double Noise = 0;
};

TSegment SegmentAt(const TStarSamples &Samples, const TStar &Star, const TRadial &Radial, TDirection Arm, double Along)
{
    // The box about the segment's four corners.
    double Left = 1e300, Right = -1e300, Top = 1e300, Bottom = -1e300;
    for (const double A : {Along, Along + TSpike::Step})
        for (const double B : {-Strip, Strip}) {
            const double X = Star.X + A * Arm.Cos - B * Arm.Sin, Y = Star.Y + A * Arm.Sin + B * Arm.Cos;
            Left = std::min(Left, X), Right = std::max(Right, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
        }
    const int X1 = std::max(0, int(std::floor(Left))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Right)));
    const int Y1 = std::max(0, int(std::floor(Top))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Bottom)));
    const int Channels = Samples.Channels();
    struct TSample
    {
        double Across;
        double Light[4];
    };
    std::vector<TSample> On, Under;
    for (int Y = Y1; Y <= Y2; ++Y)
        for (int X = X1; X <= X2; ++X) {
            const double DX = X - Star.X, DY = Y - Star.Y;
            const double A = DX * Arm.Cos + DY * Arm.Sin, B = DY * Arm.Cos - DX * Arm.Sin;
            if (A < Along || A >= Along + TSpike::Step || std::fabs(B) >= Strip || Samples.Saturated(X, Y))
                continue;
            TSample S{B, {0, 0, 0, 0}};
            const double R = StarMaths::Distance(DX, DY);
            for (int C = 0; C <= Channels; ++C)
                S.Light[C] = ValueOf(Samples, C, X, Y) - Radial.At(C, R);
            (std::fabs(B) < Core ? On : Under).push_back(S);
        }
    TSegment Segment;
    if (On.size() < 8 || Under.size() < 8)
        return Segment;
    Segment.Seen = true;
    std::vector<double> Values;
    for (int C = 0; C <= Channels; ++C) {
        Values.clear();
        for (const TSample &S : Under)
            Values.push_back(S.Light[C]);
        const double Base = StarMaths::MedianOf(Values);
        Segment.Beside[C] = Base + Radial.At(C, Along + TSpike::Step / 2);
        double Sum = 0;
        for (TSample &S : On)
            Sum += S.Light[C] -= Base;
        Segment.Light[C] = 2 * Core * Sum / double(On.size());
        if (C == Channels) {
            for (double &V : Values)
                V = std::fabs(V - Base);
            Segment.Noise = 2 * Core * 1.4826 * StarMaths::MedianOf(Values) / std::sqrt(double(On.size()));
        }
    }
    // The arm's middle above the light under it in a line across, from each side's median: a
    // neighbour's halo beside the arm is brighter on one side, and a level between would pull
    // the middle towards it.
    double Sides[2] = {0, 0};
    bool Both = true;
    for (const int Side : {0, 1}) {
        Values.clear();
        for (const TSample &S : Under)
            if ((S.Across > 0) == (Side == 1))
                Values.push_back(S.Light[Channels]);
        Both = Both && !Values.empty();
        Sides[Side] = StarMaths::MedianOf(Values);
    }
    const double Tilt = Both ? (Sides[1] - Sides[0]) / (Core + Strip) : 0;
    double Sum = 0, First = 0, Second = 0;
    for (const TSample &S : On) {
        const double Light = S.Light[Channels] - Tilt * S.Across;
        Sum += Light, First += Light * S.Across, Second += Light * S.Across * S.Across;
    }
    if (Sum > 0) {
        Segment.Centre = First / Sum;
        Segment.Width = std::sqrt(std::max(0.0, Second / Sum - Segment.Centre * Segment.Centre));
    }
    return Segment;
}

// Each value the median of the Span about it: a star on the arm lights a segment or two.
std::vector<double> RunningMedian(const std::vector<double> &Values, int Span)
{
    std::vector<double> Out(Values.size()), Window;
    for (std::size_t I = 0; I < Values.size(); ++I) {
        Window.assign(Values.begin() + std::ptrdiff_t(I >= std::size_t(Span / 2) ? I - std::size_t(Span / 2) : 0),
                      Values.begin() + std::ptrdiff_t(std::min(Values.size(), I + std::size_t(Span / 2) + 1)));
        Out[I] = StarMaths::MedianOf(Window);
    }
    return Out;
}

// The noise of an arm's segments seen so far, their median.
double TypicalNoise(const std::vector<TSegment> &Segments)
{
    std::vector<double> Noises;
    for (const TSegment &Segment : Segments)
        if (!Segment.Hidden)
            Noises.push_back(Segment.Noise);
    return StarMaths::MedianOf(Noises);
}

// An arm out from the star's core, segment after segment, to the third segment in a row lost
// in the noise or the frame's edge. A degree off the arm's angle puts it out of the strip a few
// hundred pixels out: the segments' middles turn it, out to 100 pixels, then 300, then all.
TSpike TraceArm(const TStarSamples &Samples, const TStar &Star, int Index, const TRadial &Radial, TDirection Arm)
{
    const double From = InnerOf(Star);
    std::vector<TSegment> Segments;
    // Hidden segments in a row the arm runs on through at the most, 160 pixels: another bright
    // star's core and halo across it, not a cloud it runs into.
    constexpr int MostHidden = 40;
    bool Cut = false;
    for (const double Farthest : {100.0, 300.0, 1e9}) {
        Segments.clear();
        int Lost = 0, Hidden = 0;
        Cut = false;
        for (double Along = From; Along < Farthest && Lost < 3 && Hidden <= MostHidden; Along += TSpike::Step) {
            TSegment Segment = SegmentAt(Samples, Star, Radial, Arm, Along);
            if (!Segment.Seen) {
                // Another star's plateau on the arm hides a segment: the arm runs on through it
                // as it was. Only the frame's edge ends it.
                const double Middle = Along + TSpike::Step / 2;
                const double X = Star.X + Middle * Arm.Cos, Y = Star.Y + Middle * Arm.Sin;
                const bool Inside = X >= Strip && Y >= Strip && X <= Samples.Width() - 1 - Strip && Y <= Samples.Height() - 1 - Strip;
                if (!Inside || Segments.empty()) {
                    // The arm ran on through what hid it out to the edge.
                    Cut = Lost == 0;
                    Hidden = 0;
                    break;
                }
                Segment = Segments.back();
                Segment.Hidden = true;
                Segments.push_back(Segment);
                ++Hidden;
                continue;
            }
            if (Segments.size() >= 4 && Segment.Noise > 3 * TypicalNoise(Segments)) {
                // Another star's core or halo across the arm drowns it in its own light and
                // noise: the arm runs on through it as it was.
                Segment = Segments.back();
                Segment.Hidden = true;
                Segments.push_back(Segment);
                ++Hidden;
                continue;
            }
            Segments.push_back(Segment);
            Hidden = 0;
            Lost = Segment.Light[Samples.Channels()] > 3 * Segment.Noise ? 0 : Lost + 1;
        }
        // Neither the segments lost in the noise nor those hidden at its end are the arm's.
        if (Hidden > MostHidden)
            Cut = false;
        Segments.resize(Segments.size() - std::size_t(std::min<int>(Lost + Hidden, int(Segments.size()))));
        // The arm passes through the star's centre: the turn that best puts the segments'
        // middles on it, once more without the middles far off that turn (a star on the arm).
        const auto TurnOf = [&](double Previous, double Within) {
            double Moment = 0, Square = 0;
            for (std::size_t I = 0; I < Segments.size(); ++I) {
                const double Along = From + TSpike::Step * (double(I) + 0.5);
                if (!Segments[I].Hidden && std::fabs(Segments[I].Centre - Previous * Along) <= Within)
                    Moment += Segments[I].Centre * Along, Square += Along * Along;
            }
            return Square > 0 ? Moment / Square : Previous;
        };
        if (!Segments.empty()) {
            const double Turn = TurnOf(TurnOf(0, 1e300), 0.5);
            const double Cos = Arm.Cos - Turn * Arm.Sin, Sin = Arm.Sin + Turn * Arm.Cos, Norm = StarMaths::Distance(Cos, Sin);
            Arm = {Cos / Norm, Sin / Norm};
        }
    }
    TSpike Spike;
    Spike.Star = Index;
    Spike.Cos = Arm.Cos, Spike.Sin = Arm.Sin;
    Spike.From = From;
    // Too short to tell from a neighbour's light: no arm.
    if (Segments.size() < 4)
        return Spike;
    std::vector<double> Values(Segments.size());
    for (int C = 0; C < Samples.Channels(); ++C) {
        for (std::size_t I = 0; I < Segments.size(); ++I)
            Values[I] = std::max(0.0, Segments[I].Light[C]);
        Spike.Light[C] = RunningMedian(Values, 5);
        for (std::size_t I = 0; I < Segments.size(); ++I)
            Values[I] = Segments[I].Beside[C];
        Spike.Beside[C] = RunningMedian(Values, 5);
    }
    for (std::size_t I = 0; I < Segments.size(); ++I)
        Values[I] = Segments[I].Width;
    Spike.Width = RunningMedian(Values, 9);
    // A faint segment's width is mostly its noise, and the noise widens it: past the last
    // segment ten times its noise the arm keeps that one's width.
    std::size_t Sharp = 0;
    for (std::size_t I = 0; I < Segments.size(); ++I)
        if (Segments[I].Light[Samples.Channels()] > 10 * Segments[I].Noise)
            Sharp = I;
    for (std::size_t I = Sharp + 1; I < Spike.Width.size(); ++I)
        Spike.Width[I] = Spike.Width[Sharp];
    for (double &Width : Spike.Width)
        Width = std::clamp(Width, 0.5, 2.5);
    // An arm the frame's edge cuts is still bright there: it runs on as it was past the edge,
    // so that it fades out of the frame rather than short of its edge.
    if (Cut)
        for (int More = 0; More < 4; ++More) {
            for (int C = 0; C < Samples.Channels(); ++C) {
                Spike.Light[C].push_back(Spike.Light[C].back());
                Spike.Beside[C].push_back(Spike.Beside[C].back());
            }
            Spike.Width.push_back(Spike.Width.back());
        }
    return Spike;
}

// A star's arms are one pattern: each runs on for a few segments unless the frame's edge ends
// it, fades as it goes (a neighbour's spike or a filament crossing the star does not), and each
// starts as bright as the others within a factor of two. Arms that do not, a
// neighbour's light or a cluster's crowd taken for an arm, go, and with fewer than three left
// the star has none.
void KeepAgreeing(const TStarSamples &Samples, const TStar &Star, std::vector<TSpike> &Arms)
{
    constexpr std::size_t Fewest = 8;
    std::vector<double> Starts;
    const auto StartOf = [&](const TSpike &Spike) {
        // The first channel's light: an arm is as bright as the others in every channel.
        std::vector<double> First(Spike.Light[0].begin(),
                                  Spike.Light[0].begin() + std::ptrdiff_t(std::min<std::size_t>(4, Spike.Width.size())));
        return StarMaths::MedianOf(First);
    };
    for (const TSpike &Spike : Arms)
        Starts.push_back(StartOf(Spike));
    const double Typical = StarMaths::MedianOf(Starts);
    const double Edge = Strip + 2 * TSpike::Step;
    std::erase_if(Arms, [&](const TSpike &Spike) {
        const double X = Star.X + Spike.End() * Spike.Cos, Y = Star.Y + Spike.End() * Spike.Sin;
        const bool AtEdge = X < Edge || Y < Edge || X > Samples.Width() - 1 - Edge || Y > Samples.Height() - 1 - Edge;
        const double Start = StartOf(Spike);
        // Halves' medians: another star's halo across the arm lights a stretch of it.
        const std::vector<double> &Light = Spike.Light[0];
        const auto Half = Light.begin() + std::ptrdiff_t(Light.size() / 2);
        std::vector<double> Inner(Light.begin(), Half), Outer(Half, Half + (Half - Light.begin()));
        const bool Fading = StarMaths::MedianOf(Inner) > StarMaths::MedianOf(Outer);
        return (Spike.Width.size() < Fewest && !AtEdge) || Start > 2 * Typical || 2 * Start < Typical || !Fading;
    });
    if (Arms.size() < 3)
        Arms.clear();
}

} // namespace

double TSpike::HalfWidth() const
{
    return std::min(Strip, 4 * *std::max_element(Width.begin(), Width.end()));
}

double TSpike::LightAt(int C, double Along, double Across) const
{
    if (Along < From || Along > End())
        return 0;
    const double U = std::clamp((Along - From) / Step - 0.5, 0.0, double(Width.size() - 1));
    const std::size_t Low = std::size_t(U), High = std::min(Low + 1, Width.size() - 1);
    const double Fraction = U - double(Low);
    const double Here = Light[C][Low] + Fraction * (Light[C][High] - Light[C][Low]);
    const double Wide = Width[Low] + Fraction * (Width[High] - Width[Low]);
    const double Z = Across / Wide;
    return Here / (SquareRootOfTwoPi() * Wide) * StarMaths::Exp(-0.5 * Z * Z);
}

double TSpike::BesideAt(int C, double Along) const
{
    const double U = std::clamp((Along - From) / Step - 0.5, 0.0, double(Width.size() - 1));
    const std::size_t Low = std::size_t(U), High = std::min(Low + 1, Width.size() - 1);
    return Beside[C][Low] + (U - double(Low)) * (Beside[C][High] - Beside[C][Low]);
}

double TSpike::Weight(double Along, double Across) const
{
    const auto Fall = [](double T) { return T <= 0 ? 1.0 : T >= 1 ? 0.0 : 1 - T * T * (3 - 2 * T); };
    if (Along < From)
        return 0;
    const double Half = HalfWidth();
    return Fall((std::fabs(Across) - 0.6 * Half) / (0.4 * Half)) * Fall((Along - (End() - 2 * Step)) / (2 * Step));
}

std::vector<TSpike> MeasureSpikes(const TStarSamples &Samples, const std::vector<TStar> &Stars)
{
    std::vector<int> Bright;
    for (std::size_t I = 0; I < Stars.size(); ++I)
        if (MayHaveSpikes(Stars[I]))
            Bright.push_back(int(I));
    // Each star's arms are its own: the workers share the stars, each into its own slot.
    std::vector<std::vector<TSpike>> Arms(Bright.size());
    OnEveryCore([&](unsigned First, unsigned Workers) {
        for (std::size_t K = First; K < Bright.size(); K += Workers) {
            const TStar &Star = Stars[std::size_t(Bright[K])];
            // The rings out to the annulus for the angles; out to the halo's reach only for a
            // star that has arms to measure on it.
            const int Annulus = int(InnerOf(Star) + AnnulusWidth + 1);
            const std::vector<TDirection> Directions = ArmsOf(Samples, Star, RadialOf(Samples, Star, Annulus));
            if (Directions.empty())
                continue;
            const TRadial Radial = RadialOf(Samples, Star, int(std::clamp(Star.Reach, double(Annulus), 300.0)));
            for (const TDirection Arm : Directions) {
                TSpike Spike = TraceArm(Samples, Star, Bright[K], Radial, Arm);
                if (!Spike.Width.empty())
                    Arms[K].push_back(std::move(Spike));
            }
            KeepAgreeing(Samples, Star, Arms[K]);
        }
    });
    std::vector<TSpike> Spikes;
    for (std::vector<TSpike> &Own : Arms)
        for (TSpike &Spike : Own)
            Spikes.push_back(std::move(Spike));
    return Spikes;
}
