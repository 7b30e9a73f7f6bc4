// Every star found taken out at full strength, on skies drawn with nothing the treatment
// assumes, against the same sky drawn without its stars: how much of the stars' light stays, how
// many of their samples are dug below the sky, how far the sky left under them lies from the
// truth, and that nothing off the stars moves.
#include "SkyField.h"
#include "StarField.h"
#include "Stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct TTakenOut
{
    TSkyKind Kind;
    // The most share of the stars' light left in any channel; the most share of the stars'
    // samples more than 3 noise units below the sky without them, in any channel; the most root
    // mean square, in noise units, of the sky left under the stars (smoothed over 3 x 3 samples)
    // less the truth; the most share of the samples far from every star that moved (where the
    // catalogue takes a knot of cloud for a star); the most share of a bright star's light left
    // where its halo and spikes stand above the noise. The field's side.
    double Left;
    double Pits;
    double Sky;
    double Moved;
    double BrightLeft = 0;
    int Side = 512;
};

void PrintTo(const TTakenOut &Row, std::ostream *Out)
{
    *Out << NameOf(Row.Kind);
}

// Today's figures, a little above what the treatment leaves now: they guard against a step
// back and are meant to fall as it improves.
// In a crowd, the stars the catalogue cannot part keep their light, and the sky under the
// others is theirs. The stretched nebula's stars are dug into
// more than its linear self's, and at 8 bits keep more of their light: where they stand now.
// The bright stars' footprints run along their spikes and a little wider than where the spikes
// fall to a quarter of the noise, which the far samples count as moved. Their field is drawn at
// its full side: six bright stars, whose arms cross each other's halos.
const TTakenOut Table[] = {
    {TSkyKind::Plain, 0.03, 0.001, 0.5, 0},
    {TSkyKind::Bright, 0.02, 0.001, 0.7, 0.003, 0.03, 1024},
    {TSkyKind::Nebula, 0.03, 0.018, 1.25, 0.002},
    {TSkyKind::Crowded, 0.13, 0.006, 6.7, 0},
    {TSkyKind::Colour, 0.01, 0.007, 0.65, 0},
    {TSkyKind::SaturatedColour, 0.01, 0.005, 0.85, 0},
    {TSkyKind::Stretched16, 0.02, 0.035, 1.3, 0.004},
    {TSkyKind::Stretched8, 0.09, 0.022, 1.05, 0.002},
};

// How far a star's light reaches, by its height in noise units: a little farther than where it
// falls to the noise.
double ReachOf(double Height)
{
    return std::min(60.0, 4 + 1.5 * std::cbrt(std::max(Height, 1.0)));
}

class TakenOut : public testing::TestWithParam<TTakenOut>
{
};

TEST_P(TakenOut, StarsGoAndTheSkyStays)
{
    const TTakenOut &Row = GetParam();
    const TSkyField F = MakeSkyField(Row.Kind, Row.Side);
    PictureHolder Picture = F.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ReduceWholeStars(Picture, Catalogue, EveryStar(Catalogue), 100, 65535);
    const int Side = F.Side;
    const std::size_t Plane = std::size_t(Side) * std::size_t(Side);
    // Which samples are a star's and which are far from every star: a bright star's reach its
    // halo and spikes out to the noise, a quarter of it for the nearness.
    std::vector<char> OnStar(Plane), NearStar(Plane);
    for (const std::vector<double> &Halo : F.Halos)
        for (std::size_t At = 0; At < Plane; ++At) {
            OnStar[At] = OnStar[At] || Halo[At] >= F.Noise[At];
            NearStar[At] = NearStar[At] || Halo[At] >= 0.25 * F.Noise[At];
        }
    for (const TSkyStar &S : F.Stars) {
        const double Reach = ReachOf(S.Height);
        for (int Y = std::max(0, int(S.Y - 3 * Reach)); Y <= std::min(Side - 1, int(S.Y + 3 * Reach)); ++Y)
            for (int X = std::max(0, int(S.X - 3 * Reach)); X <= std::min(Side - 1, int(S.X + 3 * Reach)); ++X) {
                const double D = std::sqrt((X - S.X) * (X - S.X) + (Y - S.Y) * (Y - S.Y));
                const std::size_t At = std::size_t(Y) * std::size_t(Side) + std::size_t(X);
                OnStar[At] = OnStar[At] || (S.Height >= 5 && D <= Reach);
                NearStar[At] = NearStar[At] || D <= 3 * Reach;
            }
    }
    double WorstLeft = 0, WorstPits = 0, WorstSky = 0, WorstBright = 0;
    int Far = 0, Moved = 0;
    for (int C = 0; C < F.Channels; ++C) {
        const auto Truth = [&](int X, int Y) { return F.Starless[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(Side) + std::size_t(X)]; };
        const auto Seen = [&](int X, int Y) { return F.Observed[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(Side) + std::size_t(X)]; };
        const auto After = [&](int X, int Y) { return SampleOf(Picture, C, X, Y); };
        const auto Noise = [&](int X, int Y) {
            return F.Noise[std::size_t(C) * Plane + std::size_t(Y) * std::size_t(Side) + std::size_t(X)];
        };
        double Light = 0, Kept = 0, Squares = 0;
        int Samples = 0, Pits = 0;
        for (int Y = 1; Y + 1 < Side; ++Y)
            for (int X = 1; X + 1 < Side; ++X) {
                const std::size_t At = std::size_t(Y) * std::size_t(Side) + std::size_t(X);
                if (!NearStar[At]) {
                    ++Far;
                    Moved += After(X, Y) != Seen(X, Y);
                }
                if (!OnStar[At])
                    continue;
                ++Samples;
                Light += Seen(X, Y) - Truth(X, Y);
                Kept += After(X, Y) - Truth(X, Y);
                Pits += After(X, Y) < Truth(X, Y) - 3 * Noise(X, Y);
                double Smoothed = 0;
                for (int DY = -1; DY <= 1; ++DY)
                    for (int DX = -1; DX <= 1; ++DX)
                        Smoothed += After(X + DX, Y + DY) - Truth(X + DX, Y + DY);
                Squares += (Smoothed / 9 / Noise(X, Y)) * (Smoothed / 9 / Noise(X, Y));
            }
        const double Left = Kept / Light, PitShare = double(Pits) / Samples, Sky = std::sqrt(Squares / Samples);
        std::printf("%-16s channel %d  light left %5.1f %%  pits %6.3f %%  sky under the stars %5.2f\n", NameOf(Row.Kind), C,
                    100 * Left, 100 * PitShare, Sky);
        WorstLeft = std::max(WorstLeft, Left);
        WorstPits = std::max(WorstPits, PitShare);
        WorstSky = std::max(WorstSky, Sky);
        for (std::size_t K = 0; K < F.Halos.size(); ++K) {
            double Own = 0, OwnKept = 0;
            for (std::size_t At = 0; At < Plane; ++At)
                if (F.Halos[K][At] >= F.Noise[At]) {
                    const int X = int(At % std::size_t(Side)), Y = int(At / std::size_t(Side));
                    Own += Seen(X, Y) - Truth(X, Y);
                    OwnKept += After(X, Y) - Truth(X, Y);
                }
            std::printf("%-16s channel %d  bright star %zu: light left %5.1f %%\n", NameOf(Row.Kind), C, K, 100 * OwnKept / Own);
            WorstBright = std::max(WorstBright, OwnKept / Own);
        }
    }
    std::printf("%-16s moved %6.3f %%\n", NameOf(Row.Kind), 100.0 * Moved / std::max(Far, 1));
    EXPECT_LE(WorstLeft, Row.Left);
    EXPECT_LE(WorstPits, Row.Pits);
    EXPECT_LE(WorstSky, Row.Sky);
    EXPECT_LE(double(Moved) / std::max(Far, 1), Row.Moved);
    EXPECT_LE(WorstBright, Row.BrightLeft);
}

INSTANTIATE_TEST_SUITE_P(Fields, TakenOut, testing::ValuesIn(Table), [](const testing::TestParamInfo<TTakenOut> &Info) {
    std::string Name = NameOf(Info.param.Kind);
    std::replace(Name.begin(), Name.end(), '-', '_');
    return Name;
});

} // namespace
