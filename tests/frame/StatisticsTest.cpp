/*
 * Checks region statistics and the brightest-point search on frames filled from a formula, so each
 * expected number can be worked out by hand. FillFrame loads the values, then a test calls one
 * OTrame method and reads the outcome from the return value, the frame's Mean and StdDev, and the
 * arguments the method writes back.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace {

// A frame of the given size whose values come from a function, without any file.
void FillFrame(OTrame &Frame, int Width, int Height, const std::function<Extended(int, int)> &Value)
{
    PictureHolder Image;
    Frame.Assign(FrameValues(Width, Height, Value), 0, Bitmap24(Width, Height), Image);
}

} // namespace

struct RegionCase { const char *Name; TRect Asked; TRect Measured; };
const RegionCase RegionCases[] = {
    {"a single point means the whole frame", {5, 7, 5, 7}, {0, 0, 63, 47}},
    {"negative corner clamped", {-5, -5, 3, 2}, {0, 0, 3, 2}},
    {"right edge cut at LastX", {10, 10, 200, 20}, {10, 10, 63, 20}},
};

TEST(ComputeStatistics, WritesBackTheRegionMeasured)
{
    for (const RegionCase &C : RegionCases) {
        SCOPED_TRACE(C.Name);
        OTrame Frame;
        FillFrame(Frame, 64, 48, [](int X, int Y) { return Extended(X + Y); });
        // A copy, since the call overwrites its arguments with the region it measured and the
        // table is const.
        TRect R = C.Asked;
        const Extended Result = Frame.ComputeStatistics(R.X1, R.Y1, R.X2, R.Y2);
        EXPECT_EQ(R, C.Measured);
        EXPECT_EQ(Result, Frame.StdDev);
        // On the ramp X + Y the mean is the value at the rectangle's centre: (10 + 63 + 10 + 20) /
        // 2 = 51.5 for the last case.
        const Extended Mean = Extended(R.X1 + R.X2 + R.Y1 + R.Y2) / 2;
        EXPECT_EQ(Frame.Mean, RoundTo2Decimals(Mean));
    }
}

TEST(ComputeStatistics, PopulationDeviationRoundedToTwoDecimals)
{
    OTrame Pair;
    // Values 0 and 1 tell the divisors apart: the count gives 0.5, the count less one would give
    // 0.71.
    FillFrame(Pair, 2, 1, [](int X, int) { return Extended(X); });
    int X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
    EXPECT_EQ(Pair.ComputeStatistics(X1, Y1, X2, Y2), Extended(0.5));
    EXPECT_EQ(Pair.Mean, Extended(0.5));

    // Mean 1/200 is a true tie at the second decimal: it goes to the even 0.
    OTrame Sparse;
    FillFrame(Sparse, 20, 10, [](int X, int Y) { return Extended(X == 3 && Y == 4 ? 1 : 0); });
    X1 = 0, Y1 = 0, X2 = 19, Y2 = 9;
    Sparse.ComputeStatistics(X1, Y1, X2, Y2);
    EXPECT_EQ(Sparse.Mean, 0);
    EXPECT_EQ(Sparse.StdDev, Extended(0.07));
}

// The brightest value wins; among equals the one nearest the centre; then scan order.
struct BrightestCase
{
    const char *Name;
    std::vector<std::pair<int, int>> Brightest;
    TPointValue Corner1, Corner2;
    Extended ExpectedX, ExpectedY;
};
// The centre comes from the clamped corners: -3 to 2 becomes 0 to 2, so (2, 1) is nearest.
// Unclamped, the centre (-0.5, -0.5) would pick (0, 0).
const BrightestCase BrightestCases[] = {
    {"single brightest", {{4, 1}}, {0, 0}, {4, 4}, 4, 1},
    {"nearer the centre beats scan order", {{0, 0}, {3, 3}}, {0, 0}, {4, 4}, 3, 3},
    {"same distance: smaller column", {{1, 2}, {3, 2}}, {0, 0}, {4, 4}, 1, 2},
    {"same distance: smaller row", {{2, 1}, {2, 3}}, {0, 0}, {4, 4}, 2, 1},
    {"corners clamped, centre (1, 1)", {{0, 0}, {2, 1}}, {-3, -3}, {2, 2}, 2, 1},
    {"half-pixel centre (2.5, 2)", {{2, 2}, {3, 2}}, {0, 0}, {5, 4}, 2, 2},
};

TEST(FindBrightest, TiesGoToTheCentreThenToScanOrder)
{
    for (const BrightestCase &C : BrightestCases) {
        SCOPED_TRACE(C.Name);
        OTrame Frame;
        FillFrame(Frame, 8, 8, [&](int X, int Y) {
            for (const auto &[BX, BY] : C.Brightest)
                if (BX == X && BY == Y)
                    return Extended(200);
            // At most 14 / 3, so only the listed points compete at 200.
            return Extended(X + Y) / 3;
        });
        TPointValue Best{-9, -9, 0};
        Frame.FindBrightest(C.Corner1, C.Corner2, Best);
        EXPECT_EQ(Best.X, C.ExpectedX);
        EXPECT_EQ(Best.Y, C.ExpectedY);
        EXPECT_EQ(Best.Value, 200);
    }
}

TEST(FindBrightest, AnEmptyRectangleKeepsTheCallersPosition)
{
    OTrame Frame;
    FillFrame(Frame, 8, 8, [](int, int) { return Extended(1); });
    TPointValue Best{40, 30, 5};
    // The corners are not swapped when reversed: no pixel is visited, and only Value is
    // overwritten, with -1.
    Frame.FindBrightest({6, 6}, {3, 3}, Best);
    EXPECT_EQ(Best.X, 40);
    EXPECT_EQ(Best.Y, 30);
    EXPECT_EQ(Best.Value, -1);
}
