#include "ReduceFixtures.h"

#include "Errors.h"
#include "ReduceStars.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr unsigned White = 0xFFFFFF;
constexpr unsigned Black = 0x000000;

// The rectangle spans the whole height of a picture one column wider on each side. Only
// `Visited` is black, so a pixel that the fill rewrites takes some white from a neighbour
// and shows: the marks tell which samples were at or below the threshold.
struct ThresholdCase
{
    const char *Name;
    int W;
    int H;
    int Visited;
    std::vector<Extended> Values;
    Extended Fraction;
    const char *Treated;
};

const ThresholdCase ThresholdCases[] = {
    {"fraction 0 takes the smallest", 3, 3, 1, {5, 6, 7, 3, 4, 9, 8, 10, 11}, 0, "X.."},
    {"fraction 1 takes the largest", 3, 3, 1, {5, 6, 7, 3, 4, 9, 8, 10, 11}, 1, "XXX"},
    {"median of 9 is index 4", 3, 3, 1, {10, 20, 30, 40, 50, 60, 70, 80, 90}, 0.5L, "XX."},
    {"half of 16 is index round(7.5) = 8", 8, 2, 0,
     {6, 7, 8, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 14, 15, 16}, 0.5L, "XXXX...."},
    {"two pixels, half: the smaller one, visited", 1, 2, 0, {6, 9}, 0.5L, "X"},
    {"two pixels, half: the smaller one, not visited", 1, 2, 0, {9, 6}, 0.5L, "."},
    {"the threshold is rounded down from 7.4", 1, 2, 0, {7.4L, 7.6L}, 0.5L, "."},
    {"the threshold is rounded up from 7.6", 1, 2, 0, {7.6L, 7.4L}, 1, "X"},
    {"85 1/3 everywhere: threshold 85, nothing", 3, 3, 1, std::vector<Extended>(9, 256 / Extended(3)), 0.1L, "..."},
    {"85 2/3 everywhere: threshold 86, all", 3, 3, 1, std::vector<Extended>(9, 257 / Extended(3)), 0.1L, "XXX"},
    {"85 everywhere: threshold 85, all", 3, 3, 1, std::vector<Extended>(9, 85), 0.1L, "XXX"},
};

TEST(ReduceStars, TreatsTheSamplesAtOrBelowTheThreshold)
{
    for (const ThresholdCase &C : ThresholdCases) {
        SCOPED_TRACE(C.Name);
        const int Width = C.W + 2;
        Bitmap24 Picture = SolidPicture(Width, C.H, White);
        std::vector<Extended> Values(std::size_t(Width) * C.H, 0);
        for (int Y = 0; Y < C.H; ++Y)
            for (int X = 0; X < C.W; ++X)
                Values[std::size_t(Y) * Width + X + 1] = C.Values.at(std::size_t(Y) * C.W + X);
        for (int X = 1; X <= C.W; ++X)
            Picture.Row(C.Visited)[3 * X] = Picture.Row(C.Visited)[3 * X + 1] = Picture.Row(C.Visited)[3 * X + 2] = 0;
        LoadedFrame Loaded;
        LoadValues(Loaded, Picture, Values);

        ReduceStars(Loaded.Frame, Loaded.Image, 1, 0, C.W, C.H - 1, C.Fraction);

        for (int Y = 0; Y < C.H; ++Y)
            EXPECT_EQ(ChangedInRow(Picture, Loaded.Image.Picture(), Y, 0, Width - 1),
                      Y == C.Visited ? "." + std::string(C.Treated) + "." : std::string(Width, '.'))
                << "row " << Y;
    }
}

// Uniform values: every visited pixel qualifies and takes the mean of its outer and vertical
// neighbours. Red comes in from the left, blue from the right, halving at each step; the right
// part passes over the centre column last. Three rows: nothing is smoothed.
struct CentreCase
{
    const char *Name;
    int X1;
    int X2;
    std::vector<unsigned> Row;
};

const CentreCase CentreCases[] = {
    {"11.5 goes to 12", 10, 13, {0x800000, 0x400000, 0x000040, 0x000080}},
    {"12.5 goes to 12", 11, 14, {0x800000, 0x000020, 0x000040, 0x000080}},
};

TEST(ReduceStars, CentreColumnHalvesToEven)
{
    for (const CentreCase &C : CentreCases) {
        SCOPED_TRACE(C.Name);
        Bitmap24 Picture = SolidPicture(20, 3, Black);
        Picture.Row(1)[3 * (C.X1 - 1) + 2] = 255;
        Picture.Row(1)[3 * (C.X2 + 1)] = 255;
        LoadedFrame Loaded;
        LoadUniform(Loaded, Picture, 40);

        ReduceStars(Loaded.Frame, Loaded.Image, C.X1, 0, C.X2, 2, 0.1L);

        for (int X = C.X1; X <= C.X2; ++X)
            EXPECT_EQ(ColourAt(Loaded.Image.Picture(), X, 1), C.Row[X - C.X1]) << "column " << X;
    }
}

// One pixel (1, 1) in a 3 x 3 picture, visited last by the bottom half from the right: outer
// (2, 1), vertical (1, 2), inner (0, 1), whose frame value E decides between two and three
// neighbours. The pixel above has the vertical colour too, for the top half's visit.
struct MeanCase
{
    const char *Name;
    unsigned Outer;
    unsigned Vertical;
    unsigned Inner;
    Extended E;
    unsigned Expected;
};

const MeanCase MeanCases[] = {
    {"100 and 101 give 100", 0x646464, 0x656565, 0x0B0B0B, 10, 0x646464},
    {"101 and 102 give 102", 0x656565, 0x666666, 0x0B0B0B, 10, 0x666666},
    {"each byte on its own", 0x102030, 0x305070, 0x0B0B0B, 10, 0x203850},
    {"a darker inner value keeps two", 0x646464, 0x656565, 0x0B0B0B, 9, 0x646464},
    {"a brighter inner value brings it in", 0x646464, 0x656565, 0x0B0B0B, 10.5L, 0x474747},
};

TEST(ReduceStars, MeanOfTwoOrThreeNeighbours)
{
    for (const MeanCase &C : MeanCases) {
        SCOPED_TRACE(C.Name);
        Bitmap24 Picture = MakePicture(3, 3, {0, C.Vertical, 0, C.Inner, 0, C.Outer, 0, C.Vertical, 0});
        LoadedFrame Loaded;
        LoadValues(Loaded, Picture, {10, 10, 10, C.E, 10, 10, 10, 10, 10});

        ReduceStars(Loaded.Frame, Loaded.Image, 1, 0, 1, 2, 0.5L);

        EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 1, 1), C.Expected);
    }
}

// H = 2: one row is visited, chosen by the parity of Y1. The rectangle's rows are black and
// the columns beside it white, so the visited row lights up.
struct ShortCase
{
    const char *Name;
    int Y1;
    int Y2;
    int Visited;
};

const ShortCase ShortCases[] = {
    {"Y1 = 0 even: row Y1", 0, 1, 0},
    {"Y1 = 1 odd: row Y2", 1, 2, 2},
    {"Y1 = 2 even: row Y1", 2, 3, 2},
    {"Y1 = 3 odd: row Y2, the last", 3, 4, 4},
    {"one row high: none", 2, 2, -1},
};

TEST(ReduceStars, RowsVisitedInAShortRectangle)
{
    for (const ShortCase &C : ShortCases) {
        SCOPED_TRACE(C.Name);
        Bitmap24 Picture = SolidPicture(4, 5, White);
        for (int Y = C.Y1; Y <= C.Y2; ++Y)
            for (int Byte = 3; Byte < 9; ++Byte)
                Picture.Row(Y)[Byte] = 0;
        LoadedFrame Loaded;
        LoadUniform(Loaded, Picture, 7);

        ReduceStars(Loaded.Frame, Loaded.Image, 1, C.Y1, 2, C.Y2, 0.1L);

        for (int Y = 0; Y < 5; ++Y)
            EXPECT_EQ(ChangedInRow(Picture, Loaded.Image.Picture(), Y, 0, 3), Y == C.Visited ? ".XX." : "....")
                << "row " << Y;
    }
}

// A one-column rectangle on a black 9 x 9 picture: its middle pixel is visited twice and ends
// with the mean of the white pixel on its right and black above, 128. Smoothed, with only the
// white neighbour lit, it becomes round((255 + 3 x 128) / 11) = 58. A pixel in the first or
// last column is left alone, its side neighbour lying outside the picture.
struct BorderCase
{
    const char *Name;
    TRect Rect;
    int WhiteX;
    int WhiteY;
    int X;
    int Y;
    unsigned Grey;
};

const BorderCase BorderCases[] = {
    {"column 1 is smoothed", {1, 3, 1, 5}, 2, 4, 1, 4, 58},
    {"column LastX - 2 is smoothed", {6, 3, 6, 5}, 7, 4, 6, 4, 58},
    {"column LastX - 1 keeps its fill", {7, 3, 7, 5}, 8, 4, 7, 4, 128},
    {"column LastX is left alone", {8, 3, 8, 5}, 7, 4, 8, 4, 0},
    {"column 0 is left alone", {0, 3, 0, 5}, 1, 4, 0, 4, 0},
    {"row 1 is smoothed", {4, 0, 4, 2}, 5, 1, 4, 1, 58},
    {"row LastY - 2 is smoothed", {4, 5, 4, 7}, 5, 6, 4, 6, 58},
    {"row LastY - 1 keeps its fill", {4, 6, 4, 8}, 5, 7, 4, 7, 128},
    {"row 0 keeps its fill", {4, 0, 4, 1}, 5, 0, 4, 0, 128},
    {"row LastY keeps its fill", {4, 7, 4, 8}, 5, 8, 4, 8, 128},
};

TEST(ReduceStars, SmoothingStopsShortOfThePictureBorder)
{
    for (const BorderCase &C : BorderCases) {
        SCOPED_TRACE(C.Name);
        Bitmap24 Picture = SolidPicture(9, 9, Black);
        std::uint8_t *WhitePixel = Picture.Row(C.WhiteY) + 3 * C.WhiteX;
        WhitePixel[0] = WhitePixel[1] = WhitePixel[2] = 255;
        LoadedFrame Loaded;
        LoadUniform(Loaded, Picture, 3);

        ReduceStars(Loaded.Frame, Loaded.Image, C.Rect.X1, C.Rect.Y1, C.Rect.X2, C.Rect.Y2, 0.1L);

        Bitmap24 Expected = Picture;
        std::uint8_t *Pixel = Expected.Row(C.Y) + 3 * C.X;
        Pixel[0] = Pixel[1] = Pixel[2] = std::uint8_t(C.Grey);
        EXPECT_EQ(Loaded.Image.Picture(), Expected) << FirstDifference(Expected, Loaded.Image.Picture());
    }
}

// Fill of row 4: (3, 4) gets 0, then (4, 4) twice, last 128 from the white on its right.
// Smoothed from the filled picture: (3, 4) = round(128 / 11) = 12 and (4, 4) =
// round((255 + 3 x 128) / 11) = 58. Writing (3, 4) back at once would give (4, 4) 59.
TEST(ReduceStars, SmoothingReadsTheFilledPictureOnly)
{
    Bitmap24 Picture = SolidPicture(9, 9, Black);
    std::uint8_t *WhitePixel = Picture.Row(4) + 3 * 5;
    WhitePixel[0] = WhitePixel[1] = WhitePixel[2] = 255;
    LoadedFrame Loaded;
    LoadUniform(Loaded, Picture, 3);

    ReduceStars(Loaded.Frame, Loaded.Image, 3, 3, 4, 5, 0.1L);

    EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 3, 4), 0x0C0C0Cu);
    EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 4, 4), 0x3A3A3Au);
}

// Two columns and six rows of equal values: every visited pixel qualifies, so the treated list
// holds (H - 1) x (W + 1) = 15 entries for 12 samples. Everything inside lights up.
TEST(ReduceStars, TallNarrowRectangleTreatsMorePixelsThanItHolds)
{
    Bitmap24 Picture = SolidPicture(4, 8, White);
    for (int Y = 2; Y <= 5; ++Y)
        for (int Byte = 3; Byte < 9; ++Byte)
            Picture.Row(Y)[Byte] = 0;
    LoadedFrame Loaded;
    LoadUniform(Loaded, Picture, 85);

    ReduceStars(Loaded.Frame, Loaded.Image, 1, 1, 2, 6, 0.5L);

    for (int Y = 2; Y <= 5; ++Y)
        EXPECT_EQ(ChangedInRow(Picture, Loaded.Image.Picture(), Y, 1, 2), "XX") << "row " << Y;
}

// The picture is edited where it lies and only the clipped rectangle is reported, so a viewer
// repaints that much and no whole copy is made.
TEST(ReduceStars, EditsInPlaceAndReportsTheClippedRectangle)
{
    LoadedFrame Loaded;
    LoadUniform(Loaded, SolidPicture(12, 10, 0x336699), 5);
    const std::uint8_t *Bytes = Loaded.Image.Picture().Bits();
    ChangeLog Log(Loaded.Image);

    ReduceStars(Loaded.Frame, Loaded.Image, -4, 6, 30, 40, 0.1L);

    EXPECT_EQ(Loaded.Image.Picture().Bits(), Bytes);
    ASSERT_EQ(Log.Areas.size(), 1u);
    EXPECT_EQ(Log.Areas[0], (TRect{0, 6, 11, 9}));
}

struct RefusalCase
{
    const char *Name;
    TRect Rect;
    Extended Fraction;
    const char *Named;
    TReduceOptions Options;
};

const RefusalCase RefusalCases[] = {
    {"right of the picture", {12, 2, 20, 5}, 0.1L, "X1 = 12 au-delà de la dernière colonne (11)"},
    {"below the picture", {2, 10, 5, 20}, 0.1L, "Y1 = 10 au-delà de la dernière ligne (9)"},
    {"corners reversed", {5, 2, 4, 5}, 0.1L, "X2 = 4 avant la colonne 5"},
    {"left of the picture", {-9, 2, -1, 5}, 0.1L, "X2 = -1 avant la colonne 0"},
    {"rows reversed", {2, 5, 5, 4}, 0.1L, "Y2 = 4 avant la ligne 5"},
    {"fraction below 0", {2, 2, 5, 5}, -0.01L, "Fraction hors de l'intervalle 0 à 1 : -0.01"},
    {"fraction above 1", {2, 2, 5, 5}, 1.01L, "Fraction hors de l'intervalle 0 à 1 : 1.01"},
    {"fraction not a number", {2, 2, 5, 5}, std::numeric_limits<Extended>::quiet_NaN(), "Fraction hors de l'intervalle 0 à 1 : nan"},
    {"strength 0", {2, 2, 5, 5}, 0.1L, "Force (Strength) hors de l'intervalle 1 à 100 : 0", {TTarget::Bright, 0}},
    {"strength 101", {2, 2, 5, 5}, 0.1L, "Force (Strength) hors de l'intervalle 1 à 100 : 101", {TTarget::Dark, 101}},
    {"unknown target", {2, 2, 5, 5}, 0.1L, "Cible (Target) inconnue : 2", {TTarget(2), 50}},
};

TEST(ReduceStars, RefusesWhatNoCallerMeansAndLeavesThePicture)
{
    for (const RefusalCase &C : RefusalCases) {
        SCOPED_TRACE(C.Name);
        const Bitmap24 Picture = MakePicture(12, 10, std::vector<unsigned>(120, 0x808080));
        LoadedFrame Loaded;
        LoadUniform(Loaded, Picture, 1);
        ChangeLog Log(Loaded.Image);
        const QString Message = RefusalOf(
            [&] { ReduceStars(Loaded.Frame, Loaded.Image, C.Rect.X1, C.Rect.Y1, C.Rect.X2, C.Rect.Y2, C.Fraction, C.Options); });
        EXPECT_TRUE(Message.contains(QString::fromUtf8(C.Named))) << Message.toStdString();
        EXPECT_EQ(Loaded.Image.Picture(), Picture);
        EXPECT_TRUE(Log.Areas.empty());
    }
}

TEST(ReduceStars, RefusesAFrameWithoutPixelsOrAPictureOfAnotherSize)
{
    LoadedFrame Empty;
    Empty.Image.Assign(SolidPicture(4, 4, White));
    EXPECT_THROW(ReduceStars(Empty.Frame, Empty.Image, 0, 0, 3, 3, 0.1L), QuivanError);

    LoadedFrame Loaded;
    LoadUniform(Loaded, SolidPicture(4, 4, White), 1);
    Loaded.Image.Assign(SolidPicture(3, 4, White));
    EXPECT_THROW(ReduceStars(Loaded.Frame, Loaded.Image, 0, 0, 3, 3, 0.1L), QuivanError);
    EXPECT_EQ(Loaded.Image.Picture(), SolidPicture(3, 4, White));
}

} // namespace
