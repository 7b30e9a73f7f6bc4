// Whole stars on fields with a known truth: what the catalogue finds, and what the treatment
// leaves of the stars and of the sky around them.
#include "StarField.h"
#include "Stars.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <variant>
#include <vector>

namespace {

// A field of 1024 x 768 and 600 stars: a sky of 1000 with noise 10, a gradient and a glow.
const TStarField &Field()
{
    static const TStarField Made = [] {
        TStarFieldOptions Options;
        Options.Width = 1024;
        Options.Height = 768;
        return MakeStarField(Options, RandomStars(Options, 600));
    }();
    return Made;
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

struct TMeasures
{
    double LightLeft = 0;        // of all the stars, share left
    double MedianLeft = 0;       // the median star's share left
    double OffChange = 0;        // mean change off the footprints, noise units
    double Dug = 0;              // share of the stars' samples more than 3 noise below the truth
    double MedianWidthRatio = 0; // a bright star's FWHM found after over before
};

// Light is counted over each true star's own disc of 3 FWHM (8 for the bright ones), against
// the field without the stars; the footprints for "off" reach 5 FWHM (12 for the bright).
TMeasures Measure(const TStarField &F, const PictureHolder &After)
{
    const int W = F.Options.Width, H = F.Options.Height;
    std::vector<char> Near(std::size_t(W) * std::size_t(H));
    TMeasures M;
    std::vector<double> Left;
    double TotalLight = 0, TotalLeft = 0;
    qint64 StarSamples = 0, Dug = 0;
    for (const TTrueStar &S : F.Stars) {
        const bool Bright = S.Peak > 100 * F.Options.Noise;
        const double Disc = (Bright ? 8 : 3) * S.Fwhm, Reach = (Bright ? 12 : 5) * S.Fwhm;
        double Light = 0, Remaining = 0;
        for (int Y = std::max(0, int(S.Y - Reach)); Y <= std::min(H - 1, int(S.Y + Reach)); ++Y)
            for (int X = std::max(0, int(S.X - Reach)); X <= std::min(W - 1, int(S.X + Reach)); ++X) {
                const double R2 = (X - S.X) * (X - S.X) + (Y - S.Y) * (Y - S.Y);
                Near[std::size_t(Y) * std::size_t(W) + std::size_t(X)] = 1;
                if (R2 > Disc * Disc)
                    continue;
                const std::size_t At = std::size_t(Y) * std::size_t(W) + std::size_t(X);
                const double Star = F.StarLight(S, X, Y);
                const double Now = SampleOf(After, 0, X, Y) - F.Truth[At];
                Light += Star;
                Remaining += Now;
                ++StarSamples;
                Dug += SampleOf(After, 0, X, Y) < F.Truth[At] - 3 * F.Options.Noise;
            }
        if (S.Peak > 10 * F.Options.Noise && S.Peak < F.Options.Saturation / 2)
            Left.push_back(Remaining / Light);
        TotalLight += Light;
        TotalLeft += Remaining;
    }
    double Off = 0;
    qint64 OffCount = 0;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            if (!Near[std::size_t(Y) * std::size_t(W) + std::size_t(X)]) {
                Off += SampleOf(After, 0, X, Y) - F.Observed[std::size_t(Y) * std::size_t(W) + std::size_t(X)];
                ++OffCount;
            }
    M.LightLeft = TotalLeft / TotalLight;
    M.MedianLeft = Median(Left);
    M.OffChange = Off / double(std::max<qint64>(OffCount, 1)) / F.Options.Noise;
    M.Dug = double(Dug) / double(std::max<qint64>(StarSamples, 1));
    return M;
}

// A bright star's FWHM as found after the treatment, over the one found before.
double MedianWidthRatio(const TStarCatalogue &Before, const TStarCatalogue &After, double Noise)
{
    std::vector<double> Ratios;
    for (const TStar &B : Before.Stars)
        if (B.IsStar && !B.Saturated && B.Peak > 50 * Noise)
            for (const TStar &A : After.Stars)
                if ((A.X - B.X) * (A.X - B.X) + (A.Y - B.Y) * (A.Y - B.Y) <= 1)
                    Ratios.push_back(A.Fwhm / B.Fwhm);
    return Median(Ratios);
}

TMeasures Reduced(int Strength)
{
    PictureHolder Picture = Field().Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ReduceWholeStars(Picture, Catalogue, EveryStar(Catalogue), Strength, 65535);
    TMeasures M = Measure(Field(), Picture);
    M.MedianWidthRatio = MedianWidthRatio(Catalogue, FindStars(Picture, 5), Field().Options.Noise);
    std::printf("strength %d: light left %.4f, median star %.4f, off-footprint change %.5f noise, dug %.5f, "
                "width after/before %.3f\n",
                Strength, M.LightLeft, M.MedianLeft, M.OffChange, M.Dug, M.MedianWidthRatio);
    return M;
}

} // namespace

TEST(WholeStars, FullStrengthLeavesTheSky)
{
    const TMeasures M = Reduced(100);
    EXPECT_LE(M.LightLeft, 0.05);
    EXPECT_LE(M.MedianLeft, 0.05);
    EXPECT_LE(std::fabs(M.OffChange), 0.01);
    EXPECT_LE(M.Dug, 0.002);
}

TEST(WholeStars, HalfStrengthLeavesSmallerStars)
{
    const TMeasures M = Reduced(50);
    EXPECT_GE(M.MedianLeft, 0.40);
    EXPECT_LE(M.MedianLeft, 0.60);
    EXPECT_LT(M.MedianWidthRatio, 0.9);
}

// At least 99 % of the stars whose peak stands above 10 noise units are found within 1.5
// pixels, and at most 1 % of the entries are no star of the field.
TEST(WholeStars, CatalogueFindsTheStars)
{
    const TStarField &F = Field();
    const TStarCatalogue Catalogue = FindStars(F.Picture(), 5);
    const auto Near = [](const TStar &S, const TTrueStar &T) {
        return (S.X - T.X) * (S.X - T.X) + (S.Y - T.Y) * (S.Y - T.Y) <= 1.5 * 1.5;
    };
    int Bright = 0, Found = 0;
    for (const TTrueStar &T : F.Stars)
        if (T.Peak > 10 * F.Options.Noise) {
            ++Bright;
            Found += std::any_of(Catalogue.Stars.begin(), Catalogue.Stars.end(), [&](const TStar &S) { return Near(S, T); });
        }
    int Spurious = 0;
    for (const TStar &S : Catalogue.Stars)
        Spurious += std::none_of(F.Stars.begin(), F.Stars.end(), [&](const TTrueStar &T) {
            return (S.X - T.X) * (S.X - T.X) + (S.Y - T.Y) * (S.Y - T.Y) <= 3 * 3;
        });
    std::printf("found %d of %d stars above 10 noise units; %d of %zu entries no star\n", Found, Bright, Spurious,
                Catalogue.Stars.size());
    EXPECT_GE(Found, 0.99 * Bright);
    EXPECT_LE(Spurious, 0.01 * double(Catalogue.Stars.size()));
}


// Off every footprint the treatment changes no sample, bit for bit, while on them it does.
TEST(WholeStars, NothingChangesOffTheFootprints)
{
    const PictureHolder Before = Field().Picture();
    PictureHolder After = Field().Picture();
    const TStarCatalogue Catalogue = FindStars(After, 5);
    ReduceWholeStars(After, Catalogue, EveryStar(Catalogue), 100, 65535);
    const std::vector<float> Mask = StarMask(Catalogue);
    const auto &Old = std::get<TSampleVector<quint16>>(Before.Deep()->Samples);
    const auto &New = std::get<TSampleVector<quint16>>(After.Deep()->Samples);
    ASSERT_EQ(Mask.size(), Old.size());
    qint64 Off = 0, ChangedOff = 0, ChangedOn = 0;
    for (std::size_t I = 0; I < Old.size(); ++I) {
        if (Mask[I] == 0) {
            ++Off;
            ChangedOff += Old[I] != New[I];
        } else {
            ChangedOn += Old[I] != New[I];
        }
    }
    EXPECT_EQ(ChangedOff, 0);
    EXPECT_GT(Off, qint64(Old.size() / 2));
    EXPECT_GT(ChangedOn, 0);
}

// The catalogue and the treated samples of the field, to the last bit, as kept here: the same
// on every processor (the suite runs again on an emulated one of another kind) and with any
// number of cores. The digest proves that sameness and nothing more: what the finder and the
// treatment do is tested by its effect above, and the digest is pinned again whenever they
// change.
TEST(WholeStars, SameBytesOnEveryProcessor)
{
    PictureHolder Picture = Field().Picture();
    const TStarCatalogue Catalogue = FindStars(Picture, 5);
    ReduceWholeStars(Picture, Catalogue, EveryStar(Catalogue), 60, 65535);
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    for (const TStar &S : Catalogue.Stars)
        for (const double Value : {S.X, S.Y, S.Flux, S.Fwhm, S.Peak, S.Sky, S.Radius})
            Hash.addData(QByteArrayView(reinterpret_cast<const char *>(&Value), sizeof Value));
    const auto &Samples = std::get<TSampleVector<quint16>>(Picture.Deep()->Samples);
    Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Samples.data()), qsizetype(Samples.size() * 2)));
    Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Picture.Picture().Row(0)),
                                qsizetype(Picture.Picture().Row(1) - Picture.Picture().Row(0)) * Picture.Height()));
    EXPECT_EQ(Hash.result().toHex().toStdString(), "53e37c1319aac31f90eb6c61e55ff79dad53d960");
}
