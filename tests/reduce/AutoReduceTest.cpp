/*
 * Runs AutoReduce on small frames whose level and grid can be worked out by hand. A frame value
 * and its picture are loaded separately, then a ChangeLog collects the areas the picture reports
 * as changed, which shows what was treated and in which order. The same log, with Mean, StdDev and
 * the picture, shows that a refused call left no trace.
 */
#include "ReduceFixtures.h"

#include "AutoReduce.h"
#include "Errors.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

struct Point
{
    int X;
    int Y;
};

// Bright probes on a dark frame; each treated box is seen through the area the picture
// reports as changed, one report per box.
struct GridCase
{
    const char *Name;
    int W;
    int H;
    // Both the grid step and, plus one, the reach of a box on each side. With radius 4 on 10 x 10,
    // point (4, 8) covers columns -1 to 9 and rows 3 to 13, cut to {0, 3, 9, 9}.
    int Radius;
    int Factor;
    // Some probes lie where the grid does not go, such as column 8 in the first case: they must
    // add no box.
    std::vector<Point> Probes;
    // In visiting order: along a row first, then down.
    std::vector<TRect> Boxes;
};

// The factor is 0 for one column because four bright values in seven give a mean of 571 and a
// deviation of 495: one deviation more would put the level above 1000. With the huge radius,
// Radius + 1 exceeds an int, yet the box must still be the whole frame.
const GridCase GridCases[] = {
    {"10 x 10, radius 4: columns 0 and 4, rows 0, 4 and 8", 10, 10, 4, 1,
     {{0, 0}, {4, 0}, {8, 0}, {0, 4}, {4, 4}, {8, 4}, {0, 8}, {4, 8}, {8, 8}},
     {{0, 0, 5, 5}, {0, 0, 9, 5}, {0, 0, 5, 9}, {0, 0, 9, 9}, {0, 3, 5, 9}, {0, 3, 9, 9}}},
    {"a radius past both ends visits the origin only", 10, 10, 9, 1,
     {{0, 0}, {9, 0}, {0, 9}, {9, 9}},
     {{0, 0, 9, 9}}},
    {"a huge radius visits the origin only", 10, 10, std::numeric_limits<int>::max(), 1,
     {{0, 0}, {9, 9}},
     {{0, 0, 9, 9}}},
    {"two columns: column 0 on every row", 2, 10, 3, 1,
     {{0, 0}, {0, 3}, {0, 6}, {0, 9}, {1, 3}},
     {{0, 0, 1, 4}, {0, 0, 1, 7}, {0, 2, 1, 9}}},
    {"one column", 1, 7, 2, 0,
     {{0, 0}, {0, 2}, {0, 4}, {0, 6}},
     {{0, 0, 0, 3}, {0, 0, 0, 5}, {0, 1, 0, 6}}},
    {"boxes cut at every side", 30, 20, 6, 1,
     {{0, 0}, {24, 6}, {6, 18}},
     {{0, 0, 7, 7}, {17, 0, 29, 13}, {0, 11, 13, 19}}},
};

TEST(AutoReduce, TreatsABoxAroundEachBrightGridPoint)
{
    for (const GridCase &C : GridCases) {
        SCOPED_TRACE(C.Name);
        std::vector<Extended> Values(std::size_t(C.W) * C.H, 0);
        for (const Point &P : C.Probes)
            Values[std::size_t(P.Y) * C.W + P.X] = 1000;
        LoadedFrame Loaded;
        LoadValues(Loaded, SolidPicture(C.W, C.H, 0x204060), Values);
        ChangeLog Log(Loaded.Image);

        AutoReduce(Loaded.Frame, Loaded.Image, C.Radius, 0.1L, C.Factor);

        // Fatal on a mismatch, so the loop below cannot index past the end of Areas.
        ASSERT_EQ(Log.Areas.size(), C.Boxes.size());
        for (std::size_t I = 0; I < C.Boxes.size(); ++I)
            EXPECT_EQ(Log.Areas[I], C.Boxes[I]) << "box " << I;
    }
}

// With no spread the level is the mean itself: equal to every value of a uniform integer
// frame, so nothing passes; below every value at 85 1/3, whose mean is stored as 85.33.
struct LevelCase
{
    const char *Name;
    Extended Value;
    Extended Mean;
    std::size_t Boxes;
};

// Six is the grid of radius 4 on 10 x 10: two columns by three rows.
const LevelCase LevelCases[] = {
    {"uniform 85: a value equal to the level does not pass", 85, 85, 0},
    {"uniform 85 1/3: every grid point passes", 256 / Extended(3), Extended(85.33), 6},
};

TEST(AutoReduce, LevelIsTheMeanPlusFactorDeviations)
{
    for (const LevelCase &C : LevelCases) {
        SCOPED_TRACE(C.Name);
        const Bitmap24 Picture = SolidPicture(10, 10, 0x102030);
        LoadedFrame Loaded;
        LoadUniform(Loaded, Picture, C.Value);
        ChangeLog Log(Loaded.Image);

        AutoReduce(Loaded.Frame, Loaded.Image, 4, 0.1L, 5);

        EXPECT_EQ(Loaded.Frame.Mean, C.Mean);
        EXPECT_EQ(Loaded.Frame.StdDev, 0);
        EXPECT_EQ(Log.Areas.size(), C.Boxes);
        // Holds for the treated case too: boxes are reported, but a flat picture keeps its colour.
        EXPECT_EQ(Loaded.Image.Picture(), Picture);
    }
}

struct RefusalCase
{
    const char *Name;
    int Radius;
    Extended Fraction;
    const char *Named;
    TReduceOptions Options;
};

const RefusalCase RefusalCases[] = {
    {"radius 0", 0, 0.1L, "Rayon (Radius) inférieur à 1 : 0"},
    {"negative radius", -3, 0.1L, "Rayon (Radius) inférieur à 1 : -3"},
    {"fraction above 1", 8, 1.5L, "Fraction hors de l'intervalle 0 à 1 : 1.5"},
    {"strength 0", 8, 0.1L, "Force (Strength) hors de l'intervalle 1 à 100 : 0", {TTarget::Bright, 0}},
};

// Refused before the measurement: Mean and StdDev stay as they were.
TEST(AutoReduce, RefusesWhatNoSliderGivesAndChangesNothing)
{
    for (const RefusalCase &C : RefusalCases) {
        SCOPED_TRACE(C.Name);
        std::vector<Extended> Values(100, 0);
        // Makes a missed refusal visible: measured, this frame has mean 10 and deviation 99.5, and
        // the origin passes the level.
        Values[0] = 1000;
        const Bitmap24 Picture = SolidPicture(10, 10, 0x102030);
        LoadedFrame Loaded;
        LoadValues(Loaded, Picture, Values);
        ChangeLog Log(Loaded.Image);
        const QString Message = RefusalOf([&] { AutoReduce(Loaded.Frame, Loaded.Image, C.Radius, C.Fraction, 1, {}, C.Options); });
        EXPECT_TRUE(Message.contains(QString::fromUtf8(C.Named))) << Message.toStdString();
        EXPECT_EQ(Loaded.Frame.Mean, 0);
        EXPECT_EQ(Loaded.Frame.StdDev, 0);
        EXPECT_TRUE(Log.Areas.empty());
        EXPECT_EQ(Loaded.Image.Picture(), Picture);
    }
}

TEST(AutoReduce, RefusesAFrameWithoutPixels)
{
    LoadedFrame Empty;
    // Radius and fraction are acceptable here, so the refusal can only come from the empty frame.
    EXPECT_THROW(AutoReduce(Empty.Frame, Empty.Image, 8, 0.1L, 5), QuivanError);
}

} // namespace
