// Each stage of the search alone, on small scenes whose truth is known: the peaks found, the
// measures of a fit, the peaks only a first fit uncovers, and what each fit is judged to be.
#include "Classification.h"
#include "Deblending.h"
#include "Detection.h"
#include "Measurement.h"
#include "Sky.h"
#include "SkyField.h"
#include "StarSamples.h"
#include "StarField.h"
#include "Stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double Noise = 10;

double Away(double X, double Y, double TX, double TY)
{
    return std::sqrt((X - TX) * (X - TX) + (Y - TY) * (Y - TY));
}

// A scene's samples, its sky and its peaks, as the search makes them.
struct TSearched
{
    explicit TSearched(const TSkyField &Field)
        : Picture(Field.Picture()), Samples(Picture), Sky(Samples), Peaks(FindPeaks(Samples, Sky, 5))
    {
    }
    PictureHolder Picture;
    TStarSamples Samples;
    TSky Sky;
    std::vector<TCandidate> Peaks;
};

// The first fits as the search makes them: each peak alone, then each on what its neighbours'
// fits leave.
std::vector<TFitted> FitTwice(const TSearched &S)
{
    const TPeakGrid Grid(S.Peaks);
    std::vector<TFitted> Alone(S.Peaks.size()), Fitted(S.Peaks.size());
    FitEach(S.Samples, S.Sky, S.Peaks, Grid, {2.5, false, nullptr}, {}, Alone);
    FitEach(S.Samples, S.Sky, S.Peaks, Grid, {2.5, false, &Alone}, {}, Fitted);
    return Fitted;
}

struct TPeakCase
{
    const char *Name;
    std::function<double(int X, int Y)> Background;
    std::vector<TSceneStar> Stars;
};

void PrintTo(const TPeakCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// A front: 300 ADU more past x = 60, risen over a little more than half a pixel.
double Front(int X, int)
{
    return 300 / (1 + std::exp(-(X - 60.3) / 0.15));
}

// A filament: a ridge 2 pixels wide and 150 ADU high along a slanting line.
double Filament(int X, int Y)
{
    const double Off = (Y - 0.4 * X - 30) / 1.077;
    return 150 * std::exp(-Off * Off / 2);
}

const std::vector<TSceneStar> FieldStars = {
    {20.3, 20.7, 8, 2.6, 2.2}, {60.6, 22.2, 40, 3.2, 3.0}, {100.1, 30.5, 400, 3.8, 3.8},
    {30.8, 95.4, 15, 3.0, 2.5}, {95.5, 100.9, 120, 2.8, 3.4},
};

const TPeakCase PeakCases[] = {
    {"a_sky_leaning_across", [](int X, int Y) { return 0.4 * X + 0.2 * Y; }, FieldStars},
    {"a_front", Front, {{40.2, 40.4, 12, 3, 2.5}, {80.6, 60.3, 12, 3, 2.5}, {61.1, 100.2, 40, 3, 3}}},
    {"a_filament", Filament, {{50.4, 50.2, 15, 3, 2.5}, {90.3, 40.6, 12, 3, 2.5}}},
    {"a_glow_of_cloud", [](int X, int Y) { return 400 * std::exp(-((X - 64) * (X - 64) + (Y - 64) * (Y - 64)) / 800.0); },
     FieldStars},
};

class StarPeaks : public testing::TestWithParam<TPeakCase>
{
};

// One peak for each star, at its place, and none on the sky's slope, the front's edge or the
// filament, however far they stand above their surroundings.
TEST_P(StarPeaks, OnePeakAStarAndNoneElse)
{
    const TPeakCase &Case = GetParam();
    const TSearched S(MakeScene(128, Case.Stars, Case.Background));
    for (const TSceneStar &Star : Case.Stars) {
        int Near = 0;
        for (const TCandidate &P : S.Peaks)
            Near += Away(P.X, P.Y, Star.X, Star.Y) <= 1.5;
        EXPECT_EQ(Near, 1) << "star at " << Star.X << "," << Star.Y;
    }
    for (const TCandidate &P : S.Peaks) {
        bool OfAStar = false;
        for (const TSceneStar &Star : Case.Stars)
            OfAStar = OfAStar || Away(P.X, P.Y, Star.X, Star.Y) <= 1.5;
        EXPECT_TRUE(OfAStar) << "peak at " << P.X << "," << P.Y << " of strength " << P.Strength;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, StarPeaks, testing::ValuesIn(PeakCases),
                         [](const testing::TestParamInfo<TPeakCase> &Info) { return std::string(Info.param.Name); });

// Stars drawn with exponents and widths of their own, integrated over their pixels: the fit's
// Moffat of the frame's exponent finds each one's place to a tenth of a pixel, its width and
// height to within the profiles' differences, and the sky under it.
TEST(StarMeasures, EachFitFindsItsStar)
{
    const std::vector<TSceneStar> Stars = {
        {30.3, 30.6, 30, 2.6, 2.2}, {90.7, 30.2, 200, 3.4, 3.0}, {30.5, 90.9, 80, 4.0, 3.8}, {90.1, 90.4, 500, 3.0, 2.5},
    };
    const TSearched S(MakeScene(128, Stars, [](int X, int) { return 0.3 * X; }));
    const std::vector<TFitted> Fitted = FitTwice(S);
    for (const TSceneStar &Star : Stars) {
        SCOPED_TRACE(testing::Message() << "star at " << Star.X << "," << Star.Y);
        const TFitted *Fit = nullptr;
        for (const TFitted &F : Fitted)
            if (F.Kept && Away(F.Star.X, F.Star.Y, Star.X, Star.Y) <= 1.5)
                Fit = &F;
        ASSERT_NE(Fit, nullptr);
        EXPECT_LE(Away(Fit->Star.X, Fit->Star.Y, Star.X, Star.Y), 0.1);
        EXPECT_NEAR(Fit->Star.Fwhm, Star.Fwhm, 0.12 * Star.Fwhm);
        EXPECT_NEAR(Fit->Star.Peak, Star.Height * Noise, 0.12 * Star.Height * Noise + Noise);
        EXPECT_NEAR(Fit->Star.Sky, 1000 + 0.3 * Star.X, 1.5 * Noise);
        EXPECT_GT(Fit->Star.Roundness, 0.85);
    }
}

// The brightest star of a frame, its top clipped over a plateau twenty samples across: its flat
// top's peak lies on the plateau's edge, yet its fit stands on the star's centre.
TEST(StarMeasures, AWidePlateauIsFittedOnItsCentre)
{
    const TSceneStar Giant{128.3, 120.6, 1e7, 3.0, 2.5};
    const TSearched S(MakeScene(256, {Giant}));
    int OnIt = 0;
    for (const TFitted &F : FitTwice(S))
        if (F.Kept && Away(F.Star.X, F.Star.Y, Giant.X, Giant.Y) <= 1.5) {
            ++OnIt;
            EXPECT_TRUE(F.Star.Saturated);
            EXPECT_LE(Away(F.Star.X, F.Star.Y, Giant.X, Giant.Y), 0.25);
        }
    EXPECT_GE(OnIt, 1);
}

// A faint star on a bright one's wing stands out as no peak of its own until the bright one's
// fit is taken off; then it does, and nothing else does.
TEST(HiddenStars, AFaintStarOnABrightOnesWing)
{
    const TSceneStar Bright{60.2, 60.4, 2000, 3.2, 2.5}, Faint{64.6, 62.3, 25, 3.0, 2.5};
    const TSearched S(MakeScene(128, {Bright, Faint}));
    for (const TCandidate &P : S.Peaks)
        ASSERT_GT(Away(P.X, P.Y, Faint.X, Faint.Y), 1.5) << "the faint star is a peak of the first search already";
    const std::vector<TCandidate> Hidden = HiddenPeaks(S.Samples, S.Sky, 5, S.Peaks, FitTwice(S));
    ASSERT_EQ(Hidden.size(), 1u);
    EXPECT_LE(Away(Hidden[0].X, Hidden[0].Y, Faint.X, Faint.Y), 1.5);
}

struct TBlend
{
    const char *Name;
    TSceneStar Bright, Companion;
};

void PrintTo(const TBlend &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

struct TStructureCase
{
    const char *Name;
    std::function<double(int X, int Y)> Background;
    TSceneStar Faint;
};

void PrintTo(const TStructureCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// A fainter companion about a FWHM from a brighter star: the first search sees one peak, and
// what the bright star's fit leaves shows the companion, and nothing else.
const TBlend Blends[] = {
    {"a_twentieth_as_bright_a_fwhm_off", {60.2, 60.4, 2000, 3.2, 2.5}, {62.76, 62.15, 100, 3.0, 2.5}},
    {"an_eighth_as_bright_on_a_wide_star", {60.2, 60.4, 800, 4.0, 2.5}, {63.09, 62.38, 100, 3.0, 2.5}},
    {"a_quarter_as_bright_within_a_fwhm", {60.2, 60.4, 400, 3.0, 2.5}, {62.51, 61.98, 100, 3.0, 2.5}},
};

class BlendedStars : public testing::TestWithParam<TBlend>
{
};

TEST_P(BlendedStars, TheCompanionStandsOutOnceTheFitIsTakenOff)
{
    const TBlend &Case = GetParam();
    const TSearched S(MakeScene(128, {Case.Bright, Case.Companion}));
    for (const TCandidate &P : S.Peaks)
        ASSERT_GT(Away(P.X, P.Y, Case.Companion.X, Case.Companion.Y), 1.5) << "the companion is a peak of its own already";
    const std::vector<TCandidate> Hidden = HiddenPeaks(S.Samples, S.Sky, 5, S.Peaks, FitTwice(S));
    ASSERT_EQ(Hidden.size(), 1u);
    EXPECT_LE(Away(Hidden[0].X, Hidden[0].Y, Case.Companion.X, Case.Companion.Y), 1.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendedStars, testing::ValuesIn(Blends),
                         [](const testing::TestParamInfo<TBlend> &Info) { return std::string(Info.param.Name); });

// Faint stars near a front or a filament, where a free shape is drawn out to the structure
// beside it: each must still be catalogued as a star, in its place, among four brighter stars
// that set the frame's width, and the structure must give no star of its own.
const TStructureCase StructureCases[] = {
    {"five_samples_below_a_front", Front, {55.4, 64.3, 9, 3.2, 2.5}},
    {"six_samples_above_a_front", Front, {66.6, 40.7, 9, 3.2, 2.5}},
    {"six_samples_beside_a_filament", Filament, {49.4, 56.6, 9, 3.2, 2.5}},
};

class StarsOnStructure : public testing::TestWithParam<TStructureCase>
{
};

TEST_P(StarsOnStructure, AFaintStarIsFoundAndTheStructureIsNot)
{
    const TStructureCase &Case = GetParam();
    std::vector<TSceneStar> Stars = {Case.Faint};
    for (const double X : {20.5, 100.2})
        for (const double Y : {20.3, 105.6})
            Stars.push_back({X, Y, 60, 3.2, 2.5});
    const TStarCatalogue Catalogue = FindStars(MakeScene(128, Stars, Case.Background).Picture(), 5);
    int Found = 0;
    for (const TStar &S : Catalogue.Stars) {
        if (!S.IsStar)
            continue;
        bool OfAStar = false;
        for (const TSceneStar &T : Stars)
            OfAStar = OfAStar || Away(S.X, S.Y, T.X, T.Y) <= 1.5;
        EXPECT_TRUE(OfAStar) << "a star at " << S.X << "," << S.Y;
        Found += Away(S.X, S.Y, Case.Faint.X, Case.Faint.Y) <= 1;
    }
    EXPECT_EQ(Found, 1);
}

INSTANTIATE_TEST_SUITE_P(Scenes, StarsOnStructure, testing::ValuesIn(StructureCases),
                         [](const testing::TestParamInfo<TStructureCase> &Info) { return std::string(Info.param.Name); });

enum class TJudged { Dropped, Star, NoStar };

struct TJudgement
{
    const char *Name;
    // Changes a round star of FWHM 3, 50 noise units high, well fitted, into the case.
    std::function<void(TFitted &)> Make;
    TJudged Expected;
};

void PrintTo(const TJudgement &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

TFitted RoundStar(double X)
{
    TFitted F;
    F.Kept = true;
    F.Star.X = X, F.Star.Y = 20;
    F.Star.Fwhm = 3, F.Star.Roundness = 1;
    F.Star.Noise = Noise, F.Star.Peak = 50 * Noise;
    F.Residual = Noise;
    return F;
}

const TJudgement Judgements[] = {
    {"a_star_of_the_frame", [](TFitted &) {}, TJudged::Star},
    {"a_hot_sample", [](TFitted &F) { F.Star.Fwhm = 0.7; }, TJudged::Dropped},
    {"much_sharper_than_the_frame", [](TFitted &F) { F.Star.Fwhm = 1.1; }, TJudged::Dropped},
    {"fitted_just_under_the_threshold", [](TFitted &F) { F.Star.Peak = 4.5 * Noise; }, TJudged::Star},
    {"fitted_well_under_the_threshold", [](TFitted &F) { F.Star.Peak = 3.5 * Noise; }, TJudged::Dropped},
    {"run_off_its_peak", [](TFitted &F) { F.MovedBy = 3.5; }, TJudged::Dropped},
    {"a_knot_three_times_as_wide", [](TFitted &F) { F.Star.Fwhm = 9; }, TJudged::NoStar},
    {"drawn_out", [](TFitted &F) { F.Star.Roundness = 0.4; }, TJudged::NoStar},
    {"badly_fitted", [](TFitted &F) { F.Residual = 10 * Noise; }, TJudged::NoStar},
    {"saturated_and_sharp", [](TFitted &F) { F.Star.Saturated = true, F.Star.Fwhm = 0.7; }, TJudged::Star},
    {"saturated_and_four_times_as_wide", [](TFitted &F) { F.Star.Saturated = true, F.Star.Fwhm = 12; }, TJudged::Star},
    {"a_clipped_knot_six_times_as_wide", [](TFitted &F) { F.Star.Saturated = true, F.Star.Fwhm = 18; }, TJudged::NoStar},
    {"saturated_blend_drawn_out_and_wide", [](TFitted &F) { F.Star.Saturated = true, F.Star.Fwhm = 12, F.Star.Roundness = 0.6; }, TJudged::NoStar},
};

class StarJudgement : public testing::TestWithParam<TJudgement>
{
};

// A case among five stars of the frame, which set its typical width.
TEST_P(StarJudgement, EachFitIsJudgedForItsReason)
{
    std::vector<TFitted> Fitted;
    for (int I = 0; I < 5; ++I)
        Fitted.push_back(RoundStar(20 + 20 * I));
    Fitted.push_back(RoundStar(200));
    GetParam().Make(Fitted.back());
    Classify(Fitted, 5);
    const TFitted &F = Fitted.back();
    const TJudged Judged = !F.Kept ? TJudged::Dropped : F.Star.IsStar ? TJudged::Star : TJudged::NoStar;
    EXPECT_EQ(int(Judged), int(GetParam().Expected));
    for (std::size_t I = 0; I + 1 < Fitted.size(); ++I)
        EXPECT_TRUE(Fitted[I].Kept && Fitted[I].Star.IsStar);
}

INSTANTIATE_TEST_SUITE_P(Cases, StarJudgement, testing::ValuesIn(Judgements),
                         [](const testing::TestParamInfo<TJudgement> &Info) { return std::string(Info.param.Name); });

// On a plate the brightest stars are wider than the faint ones: the brightest of all, wider
// still, is a star; a source as wide, no higher than the faint stars, is a knot.
TEST(StarJudgement, TheBrightestStarsSetTheWidthOfTheBright)
{
    std::vector<TFitted> Fitted;
    for (int I = 0; I < 10; ++I) {
        Fitted.push_back(RoundStar(20 + 20 * I));
        Fitted.back().Star.Fwhm = 2, Fitted.back().Star.Peak = 30 * Noise;
    }
    for (int I = 0; I < 6; ++I) {
        Fitted.push_back(RoundStar(300 + 20 * I));
        Fitted.back().Star.Fwhm = 4, Fitted.back().Star.Peak = 1500 * Noise;
        Fitted.back().Residual = 10 * Noise;
    }
    for (const double Height : {2000.0, 40.0}) {
        Fitted.push_back(RoundStar(500 + Height / 10));
        Fitted.back().Star.Fwhm = 6.5, Fitted.back().Star.Peak = Height * Noise;
    }
    Classify(Fitted, 5);
    EXPECT_TRUE(Fitted[Fitted.size() - 2].Star.IsStar);
    EXPECT_FALSE(Fitted.back().Star.IsStar);
}


struct TRefitCase
{
    const char *Name;
    // Changes a refit of the frame's shape, 8 noise units high, that leaves the noise, into the
    // case.
    std::function<void(TFitted &)> Make;
    bool Taken;
};

void PrintTo(const TRefitCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

const TRefitCase RefitCases[] = {
    {"a_star_of_the_frames_shape", [](TFitted &) {}, true},
    {"leaves_more_than_the_noise", [](TFitted &F) { F.Residual = 1.5 * Noise; }, false},
    {"a_shape_of_its_own_fits_much_better", [](TFitted &F) { F.ShapeGain = 12; }, false},
    {"moved_off_its_peak", [](TFitted &F) { F.MovedBy = 1.6; }, false},
    {"fitted_well_under_the_threshold", [](TFitted &F) { F.Star.Peak = 3.5 * Noise; }, false},
    {"no_fit", [](TFitted &F) { F.Kept = false; }, false},
};

class FramesShape : public testing::TestWithParam<TRefitCase>
{
};

// A peak whose own fit was drawn out to a knot takes its refit only when that fit is a star's;
// a peak that is a star already keeps its own fit whatever the refit says.
TEST_P(FramesShape, ARefitTakesThePeaksPlaceOnlyAsAStar)
{
    std::vector<TFitted> Fitted = {RoundStar(20), RoundStar(40)};
    Fitted[1].Star.Fwhm = 9, Fitted[1].Star.Roundness = 0.3, Fitted[1].Star.IsStar = false;
    std::vector<TFitted> Refitted = {RoundStar(20.5), RoundStar(40.5)};
    for (TFitted &R : Refitted) {
        R.Star.Peak = 8 * Noise;
        R.ShapeGain = 1;
    }
    GetParam().Make(Refitted[1]);
    TakeStarsOfTheFramesShape(Fitted, Refitted, 5);
    EXPECT_EQ(Fitted[0].Star.X, 20);
    EXPECT_EQ(Fitted[1].Star.X, GetParam().Taken ? 40.5 : 40);
    EXPECT_EQ(Fitted[1].Star.IsStar, GetParam().Taken);
}

INSTANTIATE_TEST_SUITE_P(Cases, FramesShape, testing::ValuesIn(RefitCases),
                         [](const testing::TestParamInfo<TRefitCase> &Info) { return std::string(Info.param.Name); });

// Two fits of one source within half a FWHM (a flat top's two peaks): one entry, the higher.
TEST(StarJudgement, OneEntryASource)
{
    std::vector<TFitted> Fitted = {RoundStar(20), RoundStar(21.2), RoundStar(40)};
    Fitted[1].Star.Peak = 60 * Noise;
    const std::vector<TStar> Stars = WithoutDuplicates(Fitted);
    ASSERT_EQ(Stars.size(), 2u);
    EXPECT_EQ(Stars[0].X, 21.2);
    EXPECT_EQ(Stars[1].X, 40);
}

// A saturated star's spikes, drawn as what stands on the sky about it: four arms at right
// angles, 0.8 pixels wide, fading over 150 pixels.
std::function<double(int, int)> SpikesAt(double X0, double Y0, double Turn)
{
    return [=](int X, int Y) {
        double Light = 0;
        for (int K = 0; K < 4; ++K) {
            const double Angle = Turn + K * 1.57079632679489661923;
            const double Along = (X - X0) * std::cos(Angle) + (Y - Y0) * std::sin(Angle);
            const double Across = (Y - Y0) * std::cos(Angle) - (X - X0) * std::sin(Angle);
            if (Along > 0)
                Light += 1500 * std::exp(-Along / 150 - 0.5 * (Across / 0.8) * (Across / 0.8));
        }
        return Light;
    };
}

struct TSpikeCase
{
    const char *Name;
    std::vector<TSceneStar> Stars;
    std::function<double(int, int)> Background;
    // The arms' turn from the columns, radians, when the star has them.
    bool Spiked;
    double Turn;
};

void PrintTo(const TSpikeCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

const TSceneStar Saturated{128.3, 127.6, 20000, 3.5, 2.5};

const TSpikeCase SpikeCases[] = {
    {"four arms a little turned", {Saturated}, SpikesAt(128.3, 127.6, 0.3), true, 0.3},
    {"four arms at the diagonals", {Saturated}, SpikesAt(128.3, 127.6, 0.785398), true, 0.785398},
    {"none", {Saturated}, {}, false, 0},
    {"a filament through it",
     {Saturated},
     [](int X, int Y) {
         const double Across = (Y - 127.6) * 0.8 - (X - 128.3) * 0.6;
         return 150 * std::exp(-0.5 * (Across / 1.5) * (Across / 1.5));
     },
     false, 0},
    {"a bright neighbour beside it", {Saturated, {150.2, 140.7, 2000, 3.2, 2.5}}, {}, false, 0},
};

class StarSpikes : public testing::TestWithParam<TSpikeCase>
{
};

// The arms along their angles to a hundredth of a degree, their width, and the mask along
// them and not beside them; none for a star without, whatever crosses the light about it.
TEST_P(StarSpikes, FoundAlongTheirAnglesAndNoneElse)
{
    const TSpikeCase &Case = GetParam();
    const TStarCatalogue Catalogue = FindStars(MakeScene(256, Case.Stars, Case.Background).Picture(), 5);
    if (!Case.Spiked) {
        EXPECT_TRUE(Catalogue.Spikes.empty());
        return;
    }
    ASSERT_EQ(Catalogue.Spikes.size(), 4u);
    const std::vector<float> Mask = StarMask(Catalogue);
    for (int K = 0; K < 4; ++K) {
        const double Angle = Case.Turn + K * 1.57079632679489661923;
        const auto Found = std::find_if(Catalogue.Spikes.begin(), Catalogue.Spikes.end(), [&](const TSpike &S) {
            return S.Cos * std::cos(Angle) + S.Sin * std::sin(Angle) > 0.99;
        });
        ASSERT_NE(Found, Catalogue.Spikes.end()) << "arm " << K;
        EXPECT_NEAR(Found->Cos * std::sin(Angle) - Found->Sin * std::cos(Angle), 0, 2e-4) << "arm " << K;
        EXPECT_NEAR(Found->Width[Found->Width.size() / 4], 0.8, 0.15) << "arm " << K;
        // 90 pixels out: on the arm, and a quarter of the way to the next.
        for (const auto [Turn, Weight] : {std::pair{0.0, 1.0f}, std::pair{0.4, 0.0f}}) {
            const int X = int(std::lround(Saturated.X + 90 * std::cos(Angle + Turn)));
            const int Y = int(std::lround(Saturated.Y + 90 * std::sin(Angle + Turn)));
            EXPECT_EQ(Mask[std::size_t(Y) * 256 + std::size_t(X)], Weight) << "arm " << K << " turned " << Turn;
        }
    }
}

struct TArmLeft
{
    int Strength;
    // The mean left along the arm's first and last thirds, above the sky, in noise units: at
    // least, or at most.
    double NearAtLeast, NearAtMost, FarAtMost;
};

// Taken out, an arm leaves the sky along its whole length; below full strength a shorter arm
// stays, and fades out before its end.
TEST(StarSpikes, TakenOutAlongTheirLength)
{
    const TArmLeft Cases[] = {{100, -0.6, 0.6, 0.5}, {50, 3, 1e9, 0.5}};
    const double Turn = 0.3;
    for (const TArmLeft &Case : Cases) {
        SCOPED_TRACE(Case.Strength);
        const TSkyField F = MakeScene(256, {Saturated}, SpikesAt(Saturated.X, Saturated.Y, Turn));
        PictureHolder Picture = F.Picture();
        const TStarCatalogue Catalogue = FindStars(Picture, 5);
        ReduceWholeStars(Picture, Catalogue, EveryStar(Catalogue), Case.Strength, 65535);
        // The arm that runs farthest in the frame, along its first and last thirds.
        const auto Arm = std::max_element(Catalogue.Spikes.begin(), Catalogue.Spikes.end(),
                                          [](const TSpike &L, const TSpike &R) { return L.End() < R.End(); });
        ASSERT_NE(Arm, Catalogue.Spikes.end());
        double Near = 0, Far = 0;
        int InNear = 0, InFar = 0;
        for (int Y = 0; Y < 256; ++Y)
            for (int X = 0; X < 256; ++X) {
                const double DX = X - Saturated.X, DY = Y - Saturated.Y;
                const double Along = DX * Arm->Cos + DY * Arm->Sin, Across = DY * Arm->Cos - DX * Arm->Sin;
                if (std::fabs(Across) > 1.5 || Along < Arm->From)
                    continue;
                const double Left = (SampleOf(Picture, 0, X, Y) - 1000) / Noise;
                if (Along < Arm->From + (Arm->End() - Arm->From) / 3)
                    Near += Left, ++InNear;
                else if (Along > Arm->End() - (Arm->End() - Arm->From) / 3)
                    Far += Left, ++InFar;
            }
        EXPECT_GE(Near / InNear, Case.NearAtLeast);
        EXPECT_LE(Near / InNear, Case.NearAtMost);
        EXPECT_LE(std::fabs(Far / InFar), Case.FarAtMost);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StarSpikes, testing::ValuesIn(SpikeCases), [](const testing::TestParamInfo<TSpikeCase> &Info) {
    std::string Name = Info.param.Name;
    std::replace(Name.begin(), Name.end(), ' ', '_');
    return Name;
});

} // namespace
