// Taking a share of each star's light out, and the mask of what that touches.
#include "Footprint.h"
#include "Sky.h"
#include "StarSamples.h"
#include "Stars.h"
#include "Workers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// Rows treated at a time: each star adds its part of the change into the band's sums, in the
// catalogue's order, then every touched sample of the band is written once. A band's sums stay
// in the processor's cache between the two.
constexpr int BandRows = 16;

struct TBox
{
    int X1, Y1, X2, Y2;
};

TBox BoxOf(const TStar &Star, int Width, int Height)
{
    const double R = Star.Radius;
    return {std::max(0, int(std::floor(Star.X - R))), std::max(0, int(std::floor(Star.Y - R))),
            std::min(Width - 1, int(std::ceil(Star.X + R))), std::min(Height - 1, int(std::ceil(Star.Y + R)))};
}

// Where a spike's arm lies along a row DY from its star's centre: the columns from Star.X + Low
// to Star.X + High, the arm along its length and within its half width across. False where the
// row misses it.
bool ArmChord(const TSpike &Spike, double DY, double &Low, double &High)
{
    Low = -1e300, High = 1e300;
    // Along = DX Cos + DY Sin within From and End; Across = DY Cos - DX Sin within the half
    // width: each bounds DX, unless the arm runs along the row or across it.
    const double Half = Spike.HalfWidth();
    const auto Bound = [&](double Slope, double Offset, double Least, double Most) {
        if (std::fabs(Slope) < 1e-12)
            return Offset >= Least && Offset <= Most;
        double A = (Least - Offset) / Slope, B = (Most - Offset) / Slope;
        if (A > B)
            std::swap(A, B);
        Low = std::max(Low, A), High = std::min(High, B);
        return true;
    };
    return Bound(Spike.Cos, DY * Spike.Sin, Spike.From, Spike.End()) && Bound(-Spike.Sin, DY * Spike.Cos, -Half, Half)
           && Low <= High;
}

// The box about a spike's arm.
TBox ArmBox(const TSpike &Spike, const TStar &Star, int Width, int Height)
{
    double Left = 1e300, Right = -1e300, Top = 1e300, Bottom = -1e300;
    const double Half = Spike.HalfWidth();
    for (const double A : {Spike.From, Spike.End()})
        for (const double B : {-Half, Half}) {
            const double X = Star.X + A * Spike.Cos - B * Spike.Sin, Y = Star.Y + A * Spike.Sin + B * Spike.Cos;
            Left = std::min(Left, X), Right = std::max(Right, X), Top = std::min(Top, Y), Bottom = std::max(Bottom, Y);
        }
    return {std::max(0, int(std::floor(Left))), std::max(0, int(std::floor(Top))), std::min(Width - 1, int(std::ceil(Right))),
            std::min(Height - 1, int(std::ceil(Bottom)))};
}

// A star whose light its profile cannot hold: a saturated one, whose fit leaves its plateau
// out and whose halo reaches past the profile's footprint. Its light is measured on it, ring by
// ring, out to its reach. An unsaturated star's rings in a cluster's glow would take the glow
// for its halo: its profile holds its light.
bool HasHalo(const TStar &Star)
{
    return Star.Saturated;
}

// How far past its profile's footprint a halo is taken at the most: a saturated star in a
// cluster's core would take the cluster's glow for its halo out to the reach's farthest ring.
constexpr double HaloShare = 3;

// A star that throws spikes stands far above any cluster's glow, and its halo runs on past its
// reach: the sky its reach was measured on, cells far wider than a star, holds the halo's wing.
// Its halo is taken out to twice its reach, and up to twice as far past its footprint.
constexpr double SpikedHaloShare = 2 * HaloShare;

// The catalogue's spikes of star Own, from First to Last.
std::pair<std::size_t, std::size_t> SpikesOf(const TStarCatalogue &Catalogue, int Own)
{
    const auto Star = [](const TSpike &Spike, int I) { return Spike.Star < I; };
    const auto First = std::lower_bound(Catalogue.Spikes.begin(), Catalogue.Spikes.end(), Own, Star);
    const auto Last = std::lower_bound(First, Catalogue.Spikes.end(), Own + 1, Star);
    return {std::size_t(First - Catalogue.Spikes.begin()), std::size_t(Last - Catalogue.Spikes.begin())};
}

bool HasSpikes(const TStarCatalogue &Catalogue, int I)
{
    const auto [First, Last] = SpikesOf(Catalogue, I);
    return First < Last;
}

// How far a star with a halo is taken: out to its reach.
double TreatedRadius(const TStarCatalogue &Catalogue, int I)
{
    const TStar &Star = Catalogue.Stars[std::size_t(I)];
    if (HasSpikes(Catalogue, I))
        return std::clamp(2 * Star.Reach, Star.Radius, SpikedHaloShare * Star.Radius);
    return std::clamp(Star.Reach, Star.Radius, HaloShare * Star.Radius);
}

// Star I as the treatment takes it.
TStar AsTreated(const TStarCatalogue &Catalogue, int I)
{
    TStar Treated = Catalogue.Stars[std::size_t(I)];
    if (HasHalo(Treated))
        Treated.Radius = TreatedRadius(Catalogue, I);
    return Treated;
}

// The star's quadratic form Q at (X, Y): its profile is Height (1 + Q / Narrowing)^-Beta, the
// star itself at 1, a narrower one of the same height below.
double FormAt(const TStar &Star, double X, double Y)
{
    const double DX = X - Star.X, DY = Y - Star.Y;
    return Star.A * DX * DX + 2 * Star.B * DX * DY + Star.C * DY * DY;
}

struct TTakenStar;

// The sky a star stands on, channel by channel: a plane through the samples of a ring just
// beyond where its light falls to three noise units, its own light taken off, those more than
// three deviations from the ring's median left out. The sky's cells are far wider than a star:
// on a cloud, a filament or a front they may lie noise units above or below what the star
// hides, and every sample taken to them would be a pit or a flat disc.
class TStarSky
{
public:
    double At(int C, double X, double Y) const
    {
        return FLevel[C] + FSlopeX[C] * (X - FX) + FSlopeY[C] * (Y - FY);
    }


    // Halos: the stars whose halos are measured already, whose light is taken off the ring as
    // measured; none yet when null.
    static TStarSky Around(const TStarSamples &Samples, const TStarCatalogue &Catalogue, int Own,
                           const std::vector<TTakenStar> *Halos);

private:
    double FX = 0, FY = 0;
    double FLevel[3] = {0, 0, 0}, FSlopeX[3] = {0, 0, 0}, FSlopeY[3] = {0, 0, 0};
};

// Star I's light at (X, Y) in channel C: its halo as measured when it has one, its profile's
// otherwise.
double LightAt(const TStarCatalogue &Catalogue, const std::vector<TTakenStar> *Halos, int I, int C, int X, int Y);

// The catalogue's stars other than Own whose light reaches within Reach of Own's centre. The
// catalogue runs down the rows: only those within the widest footprint's rows are looked at.
std::vector<int> NeighboursOf(const TStarCatalogue &Catalogue, int Own, double Reach)
{
    const TStar &Star = Catalogue.Stars[std::size_t(Own)];
    // No profile's footprint passes 80 samples, no halo's three times that, six for a star
    // with spikes: a frame without any looks no farther. The catalogue runs down the rounded
    // rows: for rows from 0, a row rounds below R exactly where it lies below R - 0.5.
    const double Widest = (Catalogue.Spikes.empty() ? HaloShare : SpikedHaloShare) * 80;
    const double Top = double(std::lround(Star.Y - Reach - Widest)) - 0.5;
    const double Bottom = double(std::lround(Star.Y + Reach + Widest)) + 0.5;
    const auto From = std::lower_bound(Catalogue.Stars.begin(), Catalogue.Stars.end(), Top,
                                       [](const TStar &S, double Row) { return S.Y < Row; });
    std::vector<int> Near;
    for (auto S = From; S != Catalogue.Stars.end() && S->Y < Bottom; ++S) {
        if (&*S == &Star || !S->IsStar)
            continue;
        const double Far = Reach + (HasHalo(*S) ? TreatedRadius(Catalogue, int(S - Catalogue.Stars.begin())) : S->Radius);
        if (std::fabs(S->X - Star.X) <= Far && std::fabs(S->Y - Star.Y) <= Far)
            Near.push_back(int(S - Catalogue.Stars.begin()));
    }
    return Near;
}

// A sample of the ring about a star, less the light of the star and its neighbours, and where
// it lies from the star's centre.
struct TRingSample
{
    double DX, DY, Value;
};

// The 3 x 3 determinant, by its first row.
double Determinant(const double M[3][3])
{
    return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
           + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
}

// The plane through the ring's samples within three deviations of its median, by least squares:
// its level at the star's centre and its slopes across it. False where too few samples, or
// samples on too narrow an arc, fix no plane.
bool PlaneThrough(const std::vector<TRingSample> &Ring, double Median, double Spread, double Plane[3])
{
    double N = 0, SX = 0, SY = 0, SXX = 0, SXY = 0, SYY = 0, SV = 0, SXV = 0, SYV = 0;
    for (const TRingSample &R : Ring) {
        if (std::fabs(R.Value - Median) > 3 * Spread)
            continue;
        N += 1, SX += R.DX, SY += R.DY, SXX += R.DX * R.DX, SXY += R.DX * R.DY, SYY += R.DY * R.DY;
        SV += R.Value, SXV += R.DX * R.Value, SYV += R.DY * R.Value;
    }
    const double M[3][3] = {{N, SX, SY}, {SX, SXX, SXY}, {SY, SXY, SYY}};
    const double Det = Determinant(M);
    if (N < 12 || std::fabs(Det) < 1e-9 * N * SXX * SYY)
        return false;
    // Cramer's rule: each unknown's column of M replaced by the right-hand side.
    const double B[3] = {SV, SXV, SYV};
    for (int K = 0; K < 3; ++K) {
        double Column[3][3];
        for (int I = 0; I < 3; ++I)
            for (int J = 0; J < 3; ++J)
                Column[I][J] = J == K ? B[I] : M[I][J];
        Plane[K] = Determinant(Column) / Det;
    }
    return true;
}

TStarSky TStarSky::Around(const TStarSamples &Samples, const TStarCatalogue &Catalogue, int Own,
                          const std::vector<TTakenStar> *Halos)
{
    const TStar &Star = Catalogue.Stars[std::size_t(Own)];
    TStarSky Plane;
    Plane.FX = Star.X, Plane.FY = Star.Y;
    const double Inner = (HasHalo(Star) ? std::max(AsTreated(Catalogue, Own).Radius, Footprint::ReachTo(Star, 3 * Star.Noise, 1))
                                        : Footprint::ReachTo(Star, 3 * Star.Noise, 1)) + 1;
    const double Outer = Inner + 4;
    const int X1 = std::max(0, int(std::floor(Star.X - Outer))), X2 = std::min(Samples.Width() - 1, int(std::ceil(Star.X + Outer)));
    const int Y1 = std::max(0, int(std::floor(Star.Y - Outer))), Y2 = std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Outer)));
    const std::vector<int> Near = NeighboursOf(Catalogue, Own, Outer);
    std::vector<TRingSample> Ring;
    std::vector<double> Values;
    for (int C = 0; C < Samples.Channels(); ++C) {
        Ring.clear();
        for (int Y = Y1; Y <= Y2; ++Y) {
            // The row's two arcs, a sample or two wider than the ring on each side, and the
            // ring's own test on each of their samples: the hole is most of the box.
            const double Rise = (Y - Star.Y) * (Y - Star.Y);
            const double Half = std::sqrt(std::max(0.0, Outer * Outer - Rise)), Hole = std::sqrt(std::max(0.0, Inner * Inner - Rise));
            const int From = std::max(X1, int(std::floor(Star.X - Half))), To = std::min(X2, int(std::ceil(Star.X + Half)));
            const int Left = std::min(To, int(std::ceil(Star.X - Hole)) + 1), Right = std::max(From, int(std::floor(Star.X + Hole)) - 1);
            for (const auto [First, Last] : {std::pair{From, Left}, std::pair{std::max(Left + 1, Right), To}})
                for (int X = First; X <= Last; ++X) {
                    const double DX = X - Star.X, DY = Y - Star.Y, Square = DX * DX + DY * DY;
                    if (Square < Inner * Inner || Square > Outer * Outer || Samples.Saturated(X, Y))
                        continue;
                    double Light = LightOf(Star, Star.ChannelPeak[C], X, Y);
                    for (const int Other : Near)
                        Light += LightAt(Catalogue, Halos, Other, C, X, Y);
                    Ring.push_back({DX, DY, Samples.Channel(C, X, Y) - Light});
                }
        }
        // Too few to say: the cells' sky, moved by the fitted difference between the channel's
        // sky and the mean's.
        if (Ring.size() < 12) {
            Plane.FLevel[C] = Catalogue.Sky->Level(Star.X, Star.Y) + (Star.ChannelSky[C] - Star.Sky);
            continue;
        }
        Values.clear();
        for (const TRingSample &R : Ring)
            Values.push_back(R.Value);
        const double Median = StarMaths::MedianOf(Values);
        for (std::size_t I = 0; I < Ring.size(); ++I)
            Values[I] = std::fabs(Ring[I].Value - Median);
        const double Spread = 1.4826 * StarMaths::MedianOf(Values);
        double Fitted[3];
        if (PlaneThrough(Ring, Median, Spread, Fitted))
            Plane.FLevel[C] = Fitted[0], Plane.FSlopeX[C] = Fitted[1], Plane.FSlopeY[C] = Fitted[2];
        else
            Plane.FLevel[C] = Median;
    }
    return Plane;
}

// A chosen star as the treatment takes it: its footprint, the sky it stands on, and for a star
// with a halo its light above that sky ring by ring, a pixel wide, from its centre out, in
// each channel.
struct TTakenStar
{
    TStar Star;
    TStarSky Sky;
    std::vector<double> Halo[3];
    // Its spikes: the catalogue's from First to Last.
    std::size_t FirstSpike = 0, LastSpike = 0;

    // For a bright star without a halo, what its samples hold ring by ring above its profile,
    // in each channel, where that stands clearly above the noise: the profile has the frame's
    // exponent, and the star its own.
    std::vector<double> Residual[3];

    double HaloAt(int C, double R) const { return RingAt(Halo[C], R); }
    double ResidualAt(int C, double R) const { return R < double(Residual[C].size()) ? RingAt(Residual[C], R) : 0; }

private:
    // Rings' values at R from the centre, between the rings' middles.
    static double RingAt(const std::vector<double> &Rings, double R)
    {
        const double U = std::clamp(R - 0.5, 0.0, double(Rings.size() - 1));
        const std::size_t Low = std::min(std::size_t(U), Rings.size() - 1), High = std::min(Low + 1, Rings.size() - 1);
        return Rings[Low] + (U - double(Low)) * (Rings[High] - Rings[Low]);
    }
};

double LightAt(const TStarCatalogue &Catalogue, const std::vector<TTakenStar> *Halos, int I, int C, int X, int Y)
{
    if (!Halos || (*Halos)[std::size_t(I)].Halo[0].empty()) {
        const TStar &Star = Catalogue.Stars[std::size_t(I)];
        return LightOf(Star, Star.ChannelPeak[C], X, Y);
    }
    const TTakenStar &Taken = (*Halos)[std::size_t(I)];
    const double R = StarMaths::Distance(X - Taken.Star.X, Y - Taken.Star.Y);
    return R <= Taken.Star.Radius ? Taken.HaloAt(C, R) : 0;
}

// The box of a star's rings, a pixel wide from its centre out to its footprint, and the light
// its neighbours put in it, a channel at a time: each neighbour's over its own footprint, its
// halo as Halos holds it when it has one (none when null).
struct TRingBox
{
    TRingBox(const TStarSamples &Samples, const TStarCatalogue &Catalogue, int Own, const TStar &Star)
        : Rings(std::max(1, int(std::ceil(Star.Radius)))),
          X1(std::max(0, int(std::floor(Star.X - Rings)))), X2(std::min(Samples.Width() - 1, int(std::ceil(Star.X + Rings)))),
          Y1(std::max(0, int(std::floor(Star.Y - Rings)))), Y2(std::min(Samples.Height() - 1, int(std::ceil(Star.Y + Rings)))),
          Columns(std::size_t(X2 - X1 + 1)), Near(NeighboursOf(Catalogue, Own, Rings)), Others(Columns * std::size_t(Y2 - Y1 + 1))
    {
    }

    void TakeNeighbours(const TStarCatalogue &Catalogue, const std::vector<TTakenStar> *Halos, int C)
    {
        std::fill(Others.begin(), Others.end(), 0.0);
        for (const int I : Near) {
            const TStar &Listed = Catalogue.Stars[std::size_t(I)];
            const bool Haloed = Halos && !(*Halos)[std::size_t(I)].Halo[0].empty();
            const int R = int(std::ceil(Haloed ? (*Halos)[std::size_t(I)].Star.Radius : Listed.Radius));
            for (int Y = std::max(Y1, int(Listed.Y) - R); Y <= std::min(Y2, int(Listed.Y) + R + 1); ++Y)
                for (int X = std::max(X1, int(Listed.X) - R); X <= std::min(X2, int(Listed.X) + R + 1); ++X)
                    Others[std::size_t(Y - Y1) * Columns + std::size_t(X - X1)] += LightAt(Catalogue, Halos, I, C, X, Y);
        }
    }

    double Neighbours(int X, int Y) const { return Others[std::size_t(Y - Y1) * Columns + std::size_t(X - X1)]; }

    const int Rings, X1, X2, Y1, Y2;
    const std::size_t Columns;
    const std::vector<int> Near;
    std::vector<double> Others;
};

// The median of each ring's samples less the sky and its neighbours' light, saturated ones
// left out: a spike, a hot sample, a neighbour fitted badly are few of a ring's samples. A ring
// with too few samples left (the plateau) takes the fitted profile's light, and no ring adds
// light.
void MeasureHalo(const TStarSamples &Samples, const TStarCatalogue &Catalogue, int Own, TTakenStar &Taken)
{
    const TStar &Star = Taken.Star;
    TRingBox Box(Samples, Catalogue, Own, Star);
    const int Rings = Box.Rings;
    for (int C = 0; C < Samples.Channels(); ++C) {
        Box.TakeNeighbours(Catalogue, nullptr, C);
        std::vector<std::vector<double>> Values(static_cast<std::size_t>(Rings));
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X) {
                const double DX = X - Star.X, DY = Y - Star.Y;
                const int Ring = int(std::sqrt(DX * DX + DY * DY));
                if (Ring < Rings && !Samples.Saturated(X, Y))
                    Values[std::size_t(Ring)].push_back(Samples.Channel(C, X, Y) - Taken.Sky.At(C, X, Y) - Box.Neighbours(X, Y));
            }
        std::vector<double> &Halo = Taken.Halo[C];
        Halo.resize(std::size_t(Rings));
        for (int Ring = 0; Ring < Rings; ++Ring) {
            std::vector<double> &Ringed = Values[std::size_t(Ring)];
            const double Modelled = LightOf(Star, Star.ChannelPeak[C], Star.X + Ring + 0.5, Star.Y);
            Halo[std::size_t(Ring)] = std::max(0.0, Ringed.size() < 4 ? Modelled : StarMaths::MedianOf(Ringed));
        }
        // Never rising outwards: a ring about the plateau keeps only its fainter samples, and
        // below 100 the smaller star kept, the halo drawn in, would put more light there than
        // the star had.
        for (int Ring = Rings - 2; Ring >= 0; --Ring)
            Halo[std::size_t(Ring)] = std::max(Halo[std::size_t(Ring)], Halo[std::size_t(Ring) + 1]);
    }
}

// A star this high above the noise keeps a ring where its own exponent parts from the frame's.
constexpr double ResidualHeight = 300;
// Where the two exponents part the star's light stands a little above its profile; much more
// than this share of it is a neighbour's light or a cluster's glow.
constexpr double ResidualShare = 0.5;

// Each ring's median of the star's samples less its sky, its profile and its neighbours' light
// (their halos as measured), saturated ones left out; nothing where a ring's median lies within
// three of its errors of nothing, which would only move the noise about.
void MeasureResidual(const TStarSamples &Samples, const TStarCatalogue &Catalogue, const std::vector<TTakenStar> &Takens,
                     int Own, TTakenStar &Taken)
{
    const TStar &Star = Taken.Star;
    TRingBox Box(Samples, Catalogue, Own, Star);
    const int Rings = Box.Rings;
    const double Noise = Star.Noise * std::sqrt(double(Samples.Channels()));
    std::vector<std::vector<double>> Values(static_cast<std::size_t>(Rings));
    for (int C = 0; C < Samples.Channels(); ++C) {
        Box.TakeNeighbours(Catalogue, &Takens, C);
        for (std::vector<double> &Ringed : Values)
            Ringed.clear();
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X) {
                const int Ring = int(StarMaths::Distance(X - Star.X, Y - Star.Y));
                if (Ring < Rings && !Samples.Saturated(X, Y))
                    Values[std::size_t(Ring)].push_back(Samples.Channel(C, X, Y) - Taken.Sky.At(C, X, Y)
                                                        - LightOf(Star, Star.ChannelPeak[C], X, Y) - Box.Neighbours(X, Y));
            }
        std::vector<double> &Residual = Taken.Residual[C];
        Residual.assign(std::size_t(Rings), 0);
        for (int Ring = 0; Ring < Rings; ++Ring) {
            std::vector<double> &Ringed = Values[std::size_t(Ring)];
            if (Ringed.size() < 4)
                continue;
            const double Median = StarMaths::MedianOf(Ringed);
            const double Modelled = LightOf(Star, Star.ChannelPeak[C], Star.X + Ring + 0.5, Star.Y);
            if (Median > 3 * 1.2533 * Noise / std::sqrt(double(Ringed.size())))
                Residual[std::size_t(Ring)] = std::min(Median, ResidualShare * Modelled);
        }
    }
}

class TBand
{
public:
    TBand(int Width, int Rows, int Channels)
        : FWidth(Width), FRows(Rows), FChannels(Channels),
          FChange(std::size_t(Rows) * std::size_t(Width) * std::size_t(Channels)), FKept(FChange.size()),
          FWeight(std::size_t(Rows) * std::size_t(Width)), FDominant(std::size_t(Rows) * std::size_t(Width), -1), FChords(std::size_t(Rows))
    {
    }

    // Moves the band to start at row Top, every sum back to nothing where the stars left some.
    void MoveTo(int Top)
    {
        for (int Y = FTop; Y < FTop + FRows; ++Y) {
            // A sample in two chords is cleared twice: no harm, and no sorting for it.
            for (const TSpan &Span : FChords[std::size_t(Y - FTop)]) {
                const std::size_t From = Pixel(Span.From, Y), To = Pixel(Span.To, Y) + 1;
                std::fill(FChange.begin() + std::ptrdiff_t(From * std::size_t(FChannels)),
                          FChange.begin() + std::ptrdiff_t(To * std::size_t(FChannels)), 0.0);
                std::fill(FKept.begin() + std::ptrdiff_t(From * std::size_t(FChannels)),
                          FKept.begin() + std::ptrdiff_t(To * std::size_t(FChannels)), 0.0);
                std::fill(FWeight.begin() + std::ptrdiff_t(From), FWeight.begin() + std::ptrdiff_t(To), 0.0f);
                std::fill(FDominant.begin() + std::ptrdiff_t(From), FDominant.begin() + std::ptrdiff_t(To), -1);
            }
            FChords[std::size_t(Y - FTop)].clear();
        }
        FTop = Top;
    }

    // Adds star Index's part: the profile it loses, the narrower one it keeps.
    void Add(const TTakenStar &Taken, int Index, const TBox &Box, double Narrowing)
    {
        // A copy the loops can keep in registers: a sum written below might otherwise be one of
        // the star's own fields, read again after every write.
        const TStar Star = Taken.Star;
        const bool Halo = !Taken.Halo[0].empty(), Residual = !Taken.Residual[0].empty();
        // A narrower star keeps the same light at 1 / sqrt(Narrowing) of the radius.
        const double Shrink = Narrowing > 0 ? 1 / std::sqrt(Narrowing) : 0;
        for (int Y = std::max(Box.Y1, FTop); Y <= std::min(Box.Y2, FTop + Rows() - 1); ++Y) {
            // The footprint's chord along this row, a sample wider on each side than its
            // weight reaches.
            const double Rise = (Y - Star.Y) * (Y - Star.Y), Half = std::sqrt(std::max(0.0, Star.Radius * Star.Radius - Rise));
            const int From = std::max(Box.X1, int(std::floor(Star.X - Half)) - 1);
            const int To = std::min(Box.X2, int(std::ceil(Star.X + Half)) + 1);
            if (From <= To)
                FChords[std::size_t(Y - FTop)].push_back({From, To});
            for (int X = From; X <= To; ++X) {
                const double W = Footprint::Weight(Star, X, Y);
                if (W <= 0)
                    continue;
                const std::size_t At = Pixel(X, Y);
                if (Halo) {
                    const double R = StarMaths::Distance(X - Star.X, Y - Star.Y);
                    for (int C = 0; C < FChannels; ++C) {
                        const double Kept = Narrowing > 0 ? Taken.HaloAt(C, R * Shrink) : 0;
                        FChange[At * std::size_t(FChannels) + std::size_t(C)] += W * (Kept - Taken.HaloAt(C, R));
                        FKept[At * std::size_t(FChannels) + std::size_t(C)] += W * Kept;
                    }
                } else {
                    const double Q = FormAt(Star, X, Y);
                    const double Whole = StarMaths::InversePower(1 + Q, Star.Beta);
                    const double Narrow = Narrowing > 0 ? StarMaths::InversePower(1 + Q / Narrowing, Star.Beta) : 0;
                    const double R = Residual ? StarMaths::Distance(X - Star.X, Y - Star.Y) : 0;
                    for (int C = 0; C < FChannels; ++C) {
                        double Kept = Narrowing > 0 ? Star.ChannelPeak[C] * Narrow : 0, Lost = Star.ChannelPeak[C] * Whole;
                        if (Residual) {
                            Kept += Narrowing > 0 ? Taken.ResidualAt(C, R * Shrink) : 0;
                            Lost += Taken.ResidualAt(C, R);
                        }
                        FChange[At * std::size_t(FChannels) + std::size_t(C)] += W * (Kept - Lost);
                        FKept[At * std::size_t(FChannels) + std::size_t(C)] += W * Kept;
                    }
                }
                // A star's disc rules the samples it shares with an arm of the same weight (a
                // star's core on the arm): its sky is measured about it, the arm's far away.
                if (W > FWeight[At] || (OnArm(At) && W >= FWeight[At])) {
                    FWeight[At] = W;
                    FDominant[At] = Index;
                }
            }
        }
    }

    // Adds the catalogue's spike Index: the arm its star loses, the shorter one a narrower star
    // keeps.
    // The kept arm fades to nothing at its end: an arm the frame's edge cut short would end
    // bright, a bar in the sky.
    void AddSpike(const TSpike &Spike, const TStar &Star, std::size_t Index, const TBox &Box, double Narrowing)
    {
        const double Shrink = Narrowing > 0 ? 1 / std::sqrt(Narrowing) : 0;
        for (int Y = std::max(Box.Y1, FTop); Y <= std::min(Box.Y2, FTop + Rows() - 1); ++Y) {
            const double DY = Y - Star.Y;
            double Low = 0, High = 0;
            if (!ArmChord(Spike, DY, Low, High))
                continue;
            const int From = std::max(Box.X1, int(std::ceil(Star.X + Low))), To = std::min(Box.X2, int(std::floor(Star.X + High)));
            if (From > To)
                continue;
            FChords[std::size_t(Y - FTop)].push_back({From, To});
            for (int X = From; X <= To; ++X) {
                const double DX = X - Star.X;
                const double Along = DX * Spike.Cos + DY * Spike.Sin, Across = DY * Spike.Cos - DX * Spike.Sin;
                const double W = Spike.Weight(Along, Across);
                if (W <= 0)
                    continue;
                const std::size_t At = Pixel(X, Y);
                for (int C = 0; C < FChannels; ++C) {
                    const double Kept = Narrowing > 0 ? Spike.LightAt(C, Along * Shrink, Across) * std::max(0.0, 1 - Along * Shrink / Spike.End()) : 0;
                    FChange[At * std::size_t(FChannels) + std::size_t(C)] += W * (Kept - Spike.LightAt(C, Along, Across));
                    FKept[At * std::size_t(FChannels) + std::size_t(C)] += W * Kept;
                }
                if (W > FWeight[At]) {
                    FWeight[At] = float(W);
                    FDominant[At] = -2 - int(Index);
                }
            }
        }
    }

    // Columns From to To of a row.
    struct TSpan
    {
        int From;
        int To;
    };
    // The columns of row Y the stars added reach, left to right, each once: the stretches of
    // their footprints' chords, joined where they meet.
    const std::vector<TSpan> &ReachOf(int Y)
    {
        std::vector<TSpan> &Chords = FChords[std::size_t(Y - FTop)];
        std::sort(Chords.begin(), Chords.end(), [](const TSpan &L, const TSpan &R) { return L.From < R.From; });
        std::size_t Joined = 0;
        for (const TSpan &Chord : Chords)
            if (Joined > 0 && Chord.From <= Chords[Joined - 1].To + 1)
                Chords[Joined - 1].To = std::max(Chords[Joined - 1].To, Chord.To);
            else
                Chords[Joined++] = Chord;
        Chords.resize(Joined);
        return Chords;
    }
    int Rows() const { return FRows; }
    std::size_t Pixel(int X, int Y) const { return std::size_t(Y - FTop) * std::size_t(FWidth) + std::size_t(X); }
    double Weight(std::size_t At) const { return FWeight[At]; }
    int Dominant(std::size_t At) const { return FDominant[At]; }
    // Whether a spike's arm weighs most there, rather than a star's disc, and which.
    bool OnArm(std::size_t At) const { return FDominant[At] < -1; }
    std::size_t Arm(std::size_t At) const { return std::size_t(-2 - FDominant[At]); }
    double Change(std::size_t At, int C) const { return FChange[At * std::size_t(FChannels) + std::size_t(C)]; }
    double Kept(std::size_t At, int C) const { return FKept[At * std::size_t(FChannels) + std::size_t(C)]; }

private:
    int FWidth;
    int FRows;
    int FTop = 0;
    int FChannels;
    std::vector<double> FChange;
    std::vector<double> FKept;
    std::vector<float> FWeight;
    // The star weighing most at each sample, -1 for none; -2 - I where it is the catalogue's
    // spike I.
    std::vector<int> FDominant;
    // Each row's chords, as the stars added them.
    std::vector<std::vector<TSpan>> FChords;
};

// A deviate of the noise for sample (X, Y) of channel C, near normal with a unit deviation (the
// sum of four uniforms): made from the place alone, the same on every machine, at every
// strength and whatever the cores.
double Grain(int X, int Y, int C)
{
    std::uint64_t Key = (std::uint64_t(std::uint32_t(X)) << 32 | std::uint32_t(Y)) * 0x9E3779B97F4A7C15ull
                        + std::uint64_t(C + 1) * 0xD1B54A32D192ED03ull;
    double Sum = 0;
    for (int I = 0; I < 4; ++I) {
        Key ^= Key >> 31;
        Key *= 0xBF58476D1CE4E5B9ull;
        Key ^= Key >> 29;
        Sum += double(Key >> 11) * 0x1.0p-53;
    }
    return (Sum - 2) * std::sqrt(3.0);
}

// A sample's new value: its star's light taken off, the star kept added. Where a star's light
// is far above the noise (a saturated plateau, a bright core), its fit cannot be trusted to the
// noise: the sample becomes its sky and the star kept, with a grain of the noise (a patch
// without one would show as flat as it is), no higher than it was. Where light was
// taken, what is left stays within three noise units above that sky and star, and two below,
// unless it already lay below: light taken twice (a blend, a star's wing fitted as a star of
// its own) never digs a pit, and the sky, measured about the star, may lie a noise unit from
// the one it hides. Noise: the star's noise in a channel.
double NewValue(const TStarSamples &Samples, const TStarSky &Under, const TBand &Band, std::size_t At, const TStar &Star,
                double Noise, int C, int X, int Y)
{
    const double Old = Samples.Channel(C, X, Y);
    const double Target = Under.At(C, X, Y) + Band.Kept(At, C);
    const double Removed = Band.Kept(At, C) - Band.Change(At, C);
    double New = Old + Band.Change(At, C);
    if ((Star.Saturated && Samples.Saturated(X, Y)) || Removed > 30 * Noise)
        New = std::min(Old, Old + Band.Weight(At) * (Target + Noise * Grain(X, Y, C) - Old));
    else if (Removed > 3 * Noise && !HasHalo(Star))
        New = std::min(New, std::max(Target + 3 * Noise, std::min(Old, Target)));
    return std::max(New, std::min(Old, Target - 2 * Noise));
}

// A sample's new value where an arm weighs most: an arm runs far past the ring its star's sky
// was measured on, and its light is measured above what lies beside it. Taken off as measured,
// but never more than two noise units under what lies beside it, unless it lay there already.
double ArmValue(const TStarSamples &Samples, const TSpike &Arm, const TStar &Star, const TBand &Band, std::size_t At,
                double Noise, int C, int X, int Y)
{
    const double Old = Samples.Channel(C, X, Y);
    const double DX = X - Star.X, DY = Y - Star.Y;
    const double Beside = Arm.BesideAt(C, DX * Arm.Cos + DY * Arm.Sin);
    return std::max(Old + Band.Change(At, C), std::min(Old, Beside - 2 * Noise));
}

// What a worker keeps from one band to the next: the band's sums.
struct TBandWork
{
    TBandWork(int Width, int Rows, int Channels) : Band(Width, Rows, Channels) {}
    TBand Band;
};

// The rows from Top of one band: each chosen star reaching them adds its part, then every
// touched sample is written once. The light taken and the area changed are summed here and
// handed back at the end: slots of neighbouring bands share a cache line between workers.
void TreatBand(TPixelWriter &Writer, const TStarSamples &Samples, const TStarCatalogue &Catalogue,
               const std::vector<TTakenStar> &Takens, const std::vector<int> &Chosen, const std::vector<TBox> &Boxes, int Top,
               TBandWork &Work,
               double Narrowing, double &TakenHere, TRect &ChangedHere)
{
    double Taken = 0;
    TRect Changed{0, 0, -1, -1};
    const int Channels = Samples.Channels();
    // A channel's noise over the mean's.
    const double ChannelSpread = std::sqrt(double(Channels));
    const int Bottom = std::min(Samples.Height(), Top + BandRows);
    TBand &Band = Work.Band;
    Band.MoveTo(Top);
    for (std::size_t K = 0; K < Chosen.size(); ++K) {
        const TTakenStar &Star = Takens[std::size_t(Chosen[K])];
        if (Boxes[K].Y2 >= Top && Boxes[K].Y1 < Bottom)
            Band.Add(Star, Chosen[K], Boxes[K], Narrowing);
        for (std::size_t I = Star.FirstSpike; I < Star.LastSpike; ++I) {
            const TSpike &Spike = Catalogue.Spikes[I];
            const TBox Arm = ArmBox(Spike, Star.Star, Samples.Width(), Samples.Height());
            if (Arm.Y2 >= Top && Arm.Y1 < Bottom)
                Band.AddSpike(Spike, Star.Star, I, Arm, Narrowing);
        }
    }
    double Values[3] = {0, 0, 0};
    for (int Y = Top; Y < Bottom; ++Y)
        for (const TBand::TSpan &Span : Band.ReachOf(Y)) {
            // The stretch's first and last samples changed, into the area changed once.
            int First = Span.To + 1, Last = Span.From - 1;
            for (int X = Span.From; X <= Span.To; ++X) {
                const std::size_t At = Band.Pixel(X, Y);
                if (Band.Weight(At) <= 0)
                    continue;
                const TSpike *Arm = Band.OnArm(At) ? &Catalogue.Spikes[Band.Arm(At)] : nullptr;
                const int Own = Arm ? Arm->Star : Band.Dominant(At);
                const TStar &Star = Catalogue.Stars[std::size_t(Own)];
                bool Differs = false;
                for (int C = 0; C < Channels; ++C) {
                    Values[C] = Arm ? ArmValue(Samples, *Arm, Star, Band, At, Star.Noise * ChannelSpread, C, X, Y)
                                    : NewValue(Samples, Takens[std::size_t(Own)].Sky, Band, At, Star,
                                               Star.Noise * ChannelSpread, C, X, Y);
                    const double Old = Samples.Channel(C, X, Y);
                    Differs = Differs || Values[C] != Old;
                    Taken += Channels == 1 ? Old - Values[C] : (Old - Values[C]) / Channels;
                }
                if (!Differs)
                    continue;
                Writer.Set(X, Y, Values);
                First = std::min(First, X);
                Last = X;
            }
            if (First <= Last)
                Changed = Changed.IsEmpty() ? TRect{First, Y, Last, Y}
                                            : TRect{std::min(Changed.X1, First), std::min(Changed.Y1, Y),
                                                    std::max(Changed.X2, Last), std::max(Changed.Y2, Y)};
        }
    TakenHere = Taken;
    ChangedHere = Changed;
}

} // namespace

struct TStarsTaken
{
    std::vector<TTakenStar> Stars;
};

std::shared_ptr<const TStarsTaken> TakeStars(const PictureHolder &Picture, const TStarCatalogue &Catalogue,
                                             const std::vector<int> &Chosen)
{
    auto Taken = std::make_shared<TStarsTaken>();
    if (Chosen.empty() || Picture.Width() == 0 || !Catalogue.Sky)
        return Taken;
    const TStarSamples Samples(Picture, Catalogue.Saturation);
    // Each in its own slot: the stars with halos first, then the others, on skies the halos are
    // taken off.
    std::vector<TTakenStar> &Takens = Taken->Stars;
    Takens.resize(Catalogue.Stars.size());
    for (const bool Halos : {true, false})
        OnEveryCore([&](unsigned First, unsigned Workers) {
            for (std::size_t K = First; K < Chosen.size(); K += Workers) {
                const TStar &Star = Catalogue.Stars[std::size_t(Chosen[K])];
                if (HasHalo(Star) != Halos)
                    continue;
                TTakenStar &One = Takens[std::size_t(Chosen[K])];
                One.Star = AsTreated(Catalogue, Chosen[K]);
                const auto [FirstSpike, LastSpike] = SpikesOf(Catalogue, Chosen[K]);
                One.FirstSpike = FirstSpike, One.LastSpike = LastSpike;
                One.Sky = TStarSky::Around(Samples, Catalogue, Chosen[K], Halos ? nullptr : &Takens);
                if (Halos)
                    MeasureHalo(Samples, Catalogue, Chosen[K], One);
                else if (Star.Peak > ResidualHeight * Star.Noise)
                    MeasureResidual(Samples, Catalogue, Takens, Chosen[K], One);
            }
        });
    return Taken;
}

TStarsDone ReduceWholeStars(PictureHolder &Picture, const TStarCatalogue &Catalogue, const std::vector<int> &Chosen,
                            int Strength, double DisplayMax)
{
    return ReduceWholeStars(Picture, Catalogue, Chosen, Strength, DisplayMax, *TakeStars(Picture, Catalogue, Chosen));
}

TStarsDone ReduceWholeStars(PictureHolder &Picture, const TStarCatalogue &Catalogue, const std::vector<int> &Chosen,
                            int Strength, double DisplayMax, const TStarsTaken &Measured)
{
    TStarsDone Done;
    if (Chosen.empty() || Picture.Width() == 0 || !Catalogue.Sky)
        return Done;
    const TStarSamples Samples(Picture, Catalogue.Saturation);
    TPixelWriter Writer(Picture, DisplayMax);
    const int Width = Samples.Width(), Height = Samples.Height(), Channels = Samples.Channels();
    // The kept star's quadratic form is divided by 1 - S: its light, (1 - S) of the star's.
    const double Narrowing = 1 - std::clamp(Strength, 1, 100) / 100.0;
    const std::vector<TTakenStar> &Takens = Measured.Stars;
    std::vector<TBox> Boxes;
    double Light = 0;
    for (const int I : Chosen) {
        Boxes.push_back(BoxOf(Takens[std::size_t(I)].Star, Width, Height));
        Light += Catalogue.Stars[std::size_t(I)].Flux;
    }
    // Each band's rows are its own: the workers share the bands, each band's light taken and
    // changed area in a slot of its own, summed in the bands' order.
    const int Bands = (Height + BandRows - 1) / BandRows;
    std::vector<double> TakenIn(static_cast<std::size_t>(Bands), 0.0);
    std::vector<TRect> ChangedIn(static_cast<std::size_t>(Bands), TRect{0, 0, -1, -1});
    OnEveryCore([&](unsigned First, unsigned Workers) {
        TBandWork Work(Width, std::min(BandRows, Height), Channels);
        for (int Index = int(First); Index < Bands; Index += int(Workers))
            TreatBand(Writer, Samples, Catalogue, Takens, Chosen, Boxes, Index * BandRows, Work, Narrowing,
                      TakenIn[std::size_t(Index)], ChangedIn[std::size_t(Index)]);
    });
    double Taken = 0;
    for (int Index = 0; Index < Bands; ++Index) {
        Taken += TakenIn[std::size_t(Index)];
        const TRect &Area = ChangedIn[std::size_t(Index)];
        if (!Area.IsEmpty())
            Done.Changed = Done.Changed.IsEmpty() ? Area
                                                  : TRect{std::min(Done.Changed.X1, Area.X1), std::min(Done.Changed.Y1, Area.Y1),
                                                          std::max(Done.Changed.X2, Area.X2), std::max(Done.Changed.Y2, Area.Y2)};
    }
    Done.Stars = int(Chosen.size());
    Done.LightTaken = Light > 0 ? std::clamp(Taken / Light, 0.0, 1.0) : 0;
    if (!Done.Changed.IsEmpty())
        Picture.Changed(Done.Changed);
    return Done;
}

qint64 StarTreatmentBytes(qint64 Width, int Channels, unsigned Workers)
{
    // A band's change and kept light (a double each a sample), its weights and dominant stars
    // (four bytes each a pixel), and the sky along a row.
    const qint64 Band = BandRows * Width * (2 * qint64(sizeof(double)) * Channels + 4 + 4) + Width * qint64(sizeof(double));
    return qint64(Workers) * Band;
}

std::vector<float> StarMask(const TStarCatalogue &Catalogue)
{
    std::vector<float> Mask(std::size_t(Catalogue.Width) * std::size_t(Catalogue.Height));
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        if (!Catalogue.Stars[I].IsStar)
            continue;
        const TStar Star = AsTreated(Catalogue, int(I));
        const TBox Box = BoxOf(Star, Catalogue.Width, Catalogue.Height);
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X) {
                float &Cell = Mask[std::size_t(Y) * std::size_t(Catalogue.Width) + std::size_t(X)];
                Cell = std::max(Cell, float(Footprint::Weight(Star, X, Y)));
            }
    }
    for (const TSpike &Spike : Catalogue.Spikes) {
        const TStar &Star = Catalogue.Stars[std::size_t(Spike.Star)];
        const TBox Box = ArmBox(Spike, Star, Catalogue.Width, Catalogue.Height);
        for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
            for (int X = Box.X1; X <= Box.X2; ++X) {
                const double DX = X - Star.X, DY = Y - Star.Y;
                float &Cell = Mask[std::size_t(Y) * std::size_t(Catalogue.Width) + std::size_t(X)];
                Cell = std::max(Cell, float(Spike.Weight(DX * Spike.Cos + DY * Spike.Sin, DY * Spike.Cos - DX * Spike.Sin)));
            }
    }
    return Mask;
}
