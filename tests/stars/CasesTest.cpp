// Whole stars in the cases that matter, each on a small field of its own: a star cut by the
// frame's edge, a saturated plateau, two touching stars, a hot pixel, a colour frame, a
// picture of 8 bits a channel, crowded fields that could give entries no star stands for.
#include "StarField.h"
#include "StarSamples.h"
#include "Stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace {

TStarFieldOptions Small(int Channels = 1)
{
    TStarFieldOptions Options;
    Options.Width = 96;
    Options.Height = 80;
    Options.Nebula = 0;
    Options.Channels = Channels;
    return Options;
}

TTrueStar StarAt(double X, double Y, double Peak, double Fwhm = 3.5)
{
    TTrueStar Star;
    Star.X = X, Star.Y = Y, Star.Peak = Peak, Star.Fwhm = Fwhm;
    return Star;
}

int Nearest(const TStarCatalogue &Catalogue, double X, double Y)
{
    int Best = -1;
    double BestSquare = 2.0 * 2.0;
    for (std::size_t I = 0; I < Catalogue.Stars.size(); ++I) {
        const TStar &S = Catalogue.Stars[I];
        const double Square = (S.X - X) * (S.X - X) + (S.Y - Y) * (S.Y - Y);
        if (Square < BestSquare)
            Best = int(I), BestSquare = Square;
    }
    return Best;
}

// The light a star leaves in channel C within 3 FWHM of it, against the field without it.
double LightLeft(const TStarField &F, const PictureHolder &After, const TTrueStar &S, int C)
{
    double Light = 0, Left = 0;
    const double Share = F.Options.Channels == 1 ? 1 : 0.8 + 0.2 * C;
    const std::size_t Plane = std::size_t(F.Options.Width) * std::size_t(F.Options.Height);
    for (int Y = 0; Y < F.Options.Height; ++Y)
        for (int X = 0; X < F.Options.Width; ++X)
            if ((X - S.X) * (X - S.X) + (Y - S.Y) * (Y - S.Y) <= 9 * S.Fwhm * S.Fwhm) {
                const std::size_t At = std::size_t(C) * Plane + std::size_t(Y) * std::size_t(F.Options.Width) + std::size_t(X);
                Light += Share * F.StarLight(S, X, Y);
                Left += SampleOf(After, C, X, Y) - F.Truth[At];
            }
    return Left / Light;
}

TStarsDone TakeAllOut(PictureHolder &Picture, const TStarCatalogue &Catalogue)
{
    return ReduceWholeStars(Picture, Catalogue, EveryStar(Catalogue), 100, 65535);
}

} // namespace

// A star whose centre lies two pixels from the edge is found where it is and taken out.
TEST(WholeStarCases, StarAtTheEdge)
{
    const TTrueStar Star = StarAt(1.6, 40.2, 2000);
    const TStarField F = MakeStarField(Small(), {Star});
    PictureHolder Picture = F.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ASSERT_EQ(Catalogue.Stars.size(), 1u);
    EXPECT_NEAR(Catalogue.Stars[0].X, Star.X, 0.3);
    EXPECT_NEAR(Catalogue.Stars[0].Y, Star.Y, 0.3);
    TakeAllOut(Picture, Catalogue);
    EXPECT_LT(std::fabs(LightLeft(F, Picture, Star, 0)), 0.05);
}

// A plateau is one star at its centre, fitted from its unsaturated wings; taking it out leaves
// no plateau and no pit.
TEST(WholeStarCases, SaturatedPlateau)
{
    const TTrueStar Star = StarAt(48.3, 39.7, 150000, 4);
    const TStarField F = MakeStarField(Small(), {Star});
    PictureHolder Picture = F.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ASSERT_EQ(Catalogue.Stars.size(), 1u);
    const TStar &Found = Catalogue.Stars[0];
    EXPECT_TRUE(Found.Saturated);
    EXPECT_NEAR(Found.X, Star.X, 0.5);
    EXPECT_NEAR(Found.Y, Star.Y, 0.5);
    EXPECT_GT(Found.Peak, F.Options.Saturation);
    TakeAllOut(Picture, Catalogue);
    double Highest = 0, Lowest = 1e9;
    for (int Y = 30; Y < 50; ++Y)
        for (int X = 38; X < 58; ++X) {
            Highest = std::max(Highest, SampleOf(Picture, 0, X, Y) - F.Truth[std::size_t(Y) * 96 + std::size_t(X)]);
            Lowest = std::min(Lowest, SampleOf(Picture, 0, X, Y) - F.Truth[std::size_t(Y) * 96 + std::size_t(X)]);
        }
    EXPECT_LT(Highest, 0.05 * Star.Peak) << "the plateau is gone";
    EXPECT_GT(Lowest, -4 * F.Options.Noise) << "no pit dug";
}

// A plateau is the largest value when at least four samples reach it, whatever the samples'
// type and rule: values rising with the stored numbers, falling (a scale below zero), a number
// marked missing at the top, several numbers of one value, too few samples at the top. Taller
// than one band of rows, with the plateau in the last.
struct SaturationCase
{
    const char *Name;
    TDeepLayer::TSamples Samples;
    Extended Zero, Scale;
    std::optional<qint64> Blank;
    // Stored numbers: the sky's, the plateau's and how many samples have it, and one more
    // sample's (the missing one, or a value beside the plateau's).
    qint64 Sky, Top;
    int AtTop;
    qint64 Other;
    // The physical value taken for the plateau, none (infinite) when there is no plateau.
    double Saturation;
};

TEST(WholeStarCases, SaturationOfEveryKindOfSample)
{
    const SaturationCase Cases[] = {
        {"bytes", TSampleVector<quint8>(), 0, 1, {}, 40, 255, 5, 200, 255},
        {"unsigned words", TSampleVector<quint16>(), 0, 1, {}, 1000, 65535, 4, 60000, 65535},
        {"signed words about 32768", TSampleVector<qint16>(), 32768, 1, {}, -31000, 32767, 6, 30000, 65535},
        {"too few at the top", TSampleVector<qint16>(), 32768, 1, {}, -31000, 32767, 3, 30000, INFINITY},
        {"scale below zero", TSampleVector<qint16>(), 0, -1, {}, 500, -30000, 4, -20000, 30000},
        // The missing number is no value: the plateau is the highest of those that have one.
        {"missing number at the top", TSampleVector<qint16>(), 32768, 1, 32767, -31000, 30000, 4, 32767, 62768},
        // About 1e17 a double steps by 16: 1e17 + 32766 and + 32767 are one value, four samples.
        {"several numbers of one value", TSampleVector<qint16>(), 1e17L, 1, {}, -31000, 32767, 3, 32766, 1e17 + 32768},
    };
    constexpr int Width = 30, Height = 150;
    for (const SaturationCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        auto Layer = std::make_unique<TDeepLayer>();
        Layer->Width = Width, Layer->Height = Height;
        Layer->Rule.Zero = C.Zero, Layer->Rule.Scale = C.Scale, Layer->Rule.Blank = C.Blank;
        Layer->Samples = C.Samples;
        std::visit(
            [&](auto &Samples) {
                using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                Samples.assign(std::size_t(Width) * Height, Stored(C.Sky));
                for (int K = 0; K < C.AtTop; ++K)
                    Samples[std::size_t(140 * Width + 3 * K)] = Stored(C.Top);
                Samples[std::size_t(100 * Width + 7)] = Stored(C.Other);
                for (const Stored Value : Samples)
                    Layer->Rule.Add(Layer->Rule.Physical(Value), false);
            },
            Layer->Samples);
        PictureHolder Picture;
        Picture.Assign(Bitmap24(), std::move(Layer));
        EXPECT_EQ(TStarSamples(Picture).Saturation(0), C.Saturation);
    }
}

// The treatment writes whole stored numbers without the x87 where the rule allows it: every
// value must become the number the general rule gives, ties, ends of the range and values
// far beyond it, no number, included; an odd offset and a missing number take the general way.
TEST(WholeStarCases, TreatedSamplesTakeTheRulesNearestNumber)
{
    struct RuleCase
    {
        const char *Name;
        TDeepLayer::TSamples Samples;
        Extended Zero;
        std::optional<qint64> Blank;
    };
    const RuleCase Rules[] = {
        {"unsigned words", TSampleVector<quint16>(), 0, {}},
        {"signed words about 32768", TSampleVector<qint16>(), 32768, {}},
        {"signed words about -1000", TSampleVector<qint16>(), -1000, {}},
        {"an odd offset", TSampleVector<qint16>(), 32767, {}},
        {"a number marked missing", TSampleVector<qint16>(), 32768, -32768},
        {"bytes", TSampleVector<quint8>(), 0, {}},
    };
    std::vector<double> Values = {0.5,     1.5,      2.5,      -0.5,     -1.5,    32767.5, 32768.5, 65534.5, 65535.5,
                                  65536,   -32768.5, -0.0,     1e-300,   254.5,   255.5,   1e17,    -1e17,   3e15 + 0.5,
                                  INFINITY, -INFINITY, NAN, 4503599627370495.5, 2251799813685247.5};
    std::mt19937_64 Random(7);
    std::uniform_real_distribution<double> Spread(-70000, 70000);
    for (int K = 0; K < 2000; ++K)
        Values.push_back(Spread(Random));
    for (const RuleCase &R : Rules) {
        SCOPED_TRACE(R.Name);
        const auto LayerOf = [&] {
            auto Layer = std::make_unique<TDeepLayer>();
            Layer->Width = int(Values.size()), Layer->Height = 1;
            Layer->Rule.Zero = R.Zero, Layer->Rule.Blank = R.Blank;
            Layer->Samples = R.Samples;
            std::visit([&](auto &Samples) { Samples.resize(Values.size()); }, Layer->Samples);
            return Layer;
        };
        TDeepLayer Expected = *LayerOf();
        PictureHolder Picture;
        Picture.Assign(Bitmap24(), LayerOf());
        TPixelWriter Writer(Picture, 0);
        for (std::size_t I = 0; I < Values.size(); ++I) {
            Expected.SetPhysical(I, Extended(Values[I]));
            Writer.Set(int(I), 0, &Values[I]);
        }
        std::visit(
            [&](const auto &Samples) {
                using Stored = typename std::decay_t<decltype(Samples)>::value_type;
                const auto &Wanted = std::get<TSampleVector<Stored>>(Expected.Samples);
                for (std::size_t I = 0; I < Values.size(); ++I)
                    ASSERT_EQ(Samples[I], Wanted[I]) << "value " << Values[I];
            },
            Picture.Deep()->Samples);
    }
}

// Two stars of FWHM 3 whose centres lie 5 pixels apart, their cores touching, are two entries,
// each where it is.
TEST(WholeStarCases, TouchingStars)
{
    const TTrueStar Left = StarAt(44.2, 40.1, 1500, 3), Right = StarAt(49.1, 40.6, 900, 3);
    const TStarField F = MakeStarField(Small(), {Left, Right});
    const TStarCatalogue Catalogue = FindStars(F.Picture(), 5);
    EXPECT_EQ(Catalogue.Stars.size(), 2u);
    EXPECT_GE(Nearest(Catalogue, Left.X, Left.Y), 0);
    EXPECT_GE(Nearest(Catalogue, Right.X, Right.Y), 0);
    EXPECT_NE(Nearest(Catalogue, Left.X, Left.Y), Nearest(Catalogue, Right.X, Right.Y));
}

// A lone hot sample, however bright, is no star: not catalogued, never changed.
TEST(WholeStarCases, HotPixelIsNoStar)
{
    TStarField F = MakeStarField(Small(), {StarAt(30.2, 30.4, 800)});
    F.Observed[std::size_t(60) * 96 + 70] = 30000;
    PictureHolder Picture = F.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    EXPECT_EQ(Nearest(Catalogue, 70, 60), -1);
    EXPECT_EQ(Catalogue.Stars.size(), 1u);
    TakeAllOut(Picture, Catalogue);
    EXPECT_EQ(SampleOf(Picture, 0, 70, 60), 30000);
}

// On a frame of two stars and more hot samples than stars, the stars are the frame's own shape,
// the hot samples are not: each star is a star, and none of the hot samples is one.
TEST(WholeStarCases, TwoStarsAmongHotSamples)
{
    TStarField F = MakeStarField(Small(), {StarAt(24.3, 20.6, 900, 6), StarAt(70.4, 55.2, 400, 6)});
    // Each a sample and a little of its light in its four neighbours: round, and sharper than
    // the optics draw any star.
    for (int K = 0; K < 8; ++K) {
        const std::size_t At = std::size_t(72) * 96 + std::size_t(10 + 10 * K);
        F.Observed[At] += 3000 + 97 * K;
        for (const std::size_t Beside : {At - 1, At + 1, At - 96, At + 96})
            F.Observed[Beside] += 150 + 13 * K;
    }
    const TStarCatalogue Catalogue = FindStars(F.Picture(), 5);
    ASSERT_GE(Nearest(Catalogue, 24.3, 20.6), 0);
    ASSERT_GE(Nearest(Catalogue, 70.4, 55.2), 0);
    EXPECT_TRUE(Catalogue.Stars[std::size_t(Nearest(Catalogue, 24.3, 20.6))].IsStar);
    EXPECT_TRUE(Catalogue.Stars[std::size_t(Nearest(Catalogue, 70.4, 55.2))].IsStar);
    EXPECT_EQ(std::count_if(Catalogue.Stars.begin(), Catalogue.Stars.end(), [](const TStar &S) { return S.IsStar; }), 2);
}

// A bright star's reach is where its halo, which its fitted core knows nothing of, meets a
// quarter of the noise; a faint star's is its footprint's. The sky is measured in cells, which
// take in part of a halo as wide as they are: the reach falls short of the truth, never past it.
TEST(WholeStarCases, ReachFollowsTheHalo)
{
    TStarFieldOptions Options = Small();
    Options.Width = 400;
    Options.Height = 400;
    const TTrueStar Bright = StarAt(200.3, 199.6, 20000, 4), Faint = StarAt(60.2, 340.7, 200);
    TStarField F = MakeStarField(Options, {Bright, Faint});
    // The halo: 10 noise units at the centre, falling as (1 + r^2 / 25^2)^-1.5, a quarter of the
    // noise 82 pixels out.
    for (int Y = 0; Y < Options.Height; ++Y)
        for (int X = 0; X < Options.Width; ++X) {
            const double Squared = (X - Bright.X) * (X - Bright.X) + (Y - Bright.Y) * (Y - Bright.Y);
            F.Observed[std::size_t(Y) * std::size_t(Options.Width) + std::size_t(X)] +=
                std::round(10 * Options.Noise / std::pow(1 + Squared / 625, 1.5));
        }
    const TStarCatalogue Catalogue = FindStars(F.Picture(), 5);
    const int B = Nearest(Catalogue, Bright.X, Bright.Y), S = Nearest(Catalogue, Faint.X, Faint.Y);
    ASSERT_GE(B, 0);
    ASSERT_GE(S, 0);
    const double Truth = 25 * std::sqrt(std::pow(4 * 10.0, 2.0 / 3) - 1);
    EXPECT_GT(Catalogue.Stars[std::size_t(B)].Reach, 0.5 * Truth);
    EXPECT_LT(Catalogue.Stars[std::size_t(B)].Reach, 1.1 * Truth);
    EXPECT_GT(Catalogue.Stars[std::size_t(B)].Reach, 2 * Catalogue.Stars[std::size_t(B)].Radius);
    EXPECT_EQ(Catalogue.Stars[std::size_t(S)].Reach, Catalogue.Stars[std::size_t(S)].Radius);
}

// A colour frame is searched on the mean of its channels; each channel loses its own share of
// the star.
TEST(WholeStarCases, ColourChannelsEachTreated)
{
    const TTrueStar Star = StarAt(50.4, 38.8, 3000);
    const TStarField F = MakeStarField(Small(3), {Star});
    PictureHolder Picture = F.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ASSERT_EQ(Catalogue.Stars.size(), 1u);
    TakeAllOut(Picture, Catalogue);
    for (int C = 0; C < 3; ++C) {
        SCOPED_TRACE(C);
        EXPECT_LT(std::fabs(LightLeft(F, Picture, Star, C)), 0.05);
    }
}

// A picture of 8 bits a channel is worked on its bytes, and its bytes change only inside the
// star's footprint.
TEST(WholeStarCases, EightBitPicture)
{
    TStarFieldOptions Options = Small();
    Options.Sky = 40;
    Options.Noise = 2;
    Options.Gradient = 0;
    Options.Saturation = 255;
    const TTrueStar Star = StarAt(40.5, 35.5, 150, 4);
    const TStarField F = MakeStarField(Options, {Star});
    PictureHolder Deep = F.Picture();
    PictureHolder Picture;
    Bitmap24 Bytes(Options.Width, Options.Height);
    for (int Y = 0; Y < Options.Height; ++Y)
        for (int X = 0; X < Options.Width; ++X)
            std::fill_n(Bytes.Row(Y) + 3 * X, 3, std::uint8_t(F.Observed[std::size_t(Y) * std::size_t(Options.Width) + std::size_t(X)]));
    Picture.Assign(Bytes);
    const Bitmap24 Before = Picture.Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ASSERT_EQ(Catalogue.Stars.size(), 1u);
    const TStarsDone Done = TakeAllOut(Picture, Catalogue);
    EXPECT_GT(Done.LightTaken, 0.9);
    const std::vector<float> Mask = StarMask(Catalogue);
    int ChangedOutside = 0, ChangedInside = 0;
    for (int Y = 0; Y < Options.Height; ++Y)
        for (int X = 0; X < Options.Width; ++X) {
            const bool Changed = !std::equal(Before.Row(Y) + 3 * X, Before.Row(Y) + 3 * X + 3, Picture.Picture().Row(Y) + 3 * X);
            (Mask[std::size_t(Y) * std::size_t(Options.Width) + std::size_t(X)] > 0 ? ChangedInside : ChangedOutside) += Changed;
        }
    EXPECT_EQ(ChangedOutside, 0);
    EXPECT_GT(ChangedInside, 20);
    EXPECT_LT(std::fabs(LightLeft(F, Picture, Star, 0)), 0.1);
}

// Every entry of the catalogue stands for a star of the field: none from what a saturated star's
// fit leaves on its wings, none from a fit sunk into a wide, low profile below the sky.
TEST(WholeStarCases, NoEntryAwayFromTheStars)
{
    struct TCase
    {
        const char *Name;
        unsigned Seed;
        int Width, Height, Count;
        bool Saturated;   // one star in six far above saturation
    };
    const TCase Cases[] = {
        {"saturated stars' wings", 2, 400, 300, 120, true},
        {"saturated stars' wings", 7, 400, 300, 120, true},
        {"saturated stars' wings", 9, 400, 300, 120, true},
        {"fits sunk below the sky", 11, 512, 384, 300, false},
        {"fits sunk below the sky", 27, 512, 384, 300, false},
        {"fits sunk below the sky", 30, 512, 384, 300, false},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + ", seed " + std::to_string(Case.Seed));
        TStarFieldOptions Options;
        Options.Seed = Case.Seed;
        Options.Width = Case.Width, Options.Height = Case.Height;
        std::vector<TTrueStar> Stars = RandomStars(Options, Case.Count);
        if (Case.Saturated)
            for (std::size_t I = 0; I < Stars.size(); I += 6)
                Stars[I].Peak = Options.Saturation * (1.2 + 0.1 * double(I % 13));
        const TStarCatalogue Catalogue = FindStars(MakeStarField(Options, Stars).Picture(), 5);
        for (const TStar &S : Catalogue.Stars)
            EXPECT_TRUE(std::any_of(Stars.begin(), Stars.end(), [&](const TTrueStar &T) {
                return (S.X - T.X) * (S.X - T.X) + (S.Y - T.Y) * (S.Y - T.Y) <= 3 * 3;
            })) << "an entry at " << S.X << ", " << S.Y << " with no star within 3 pixels";
    }
}
