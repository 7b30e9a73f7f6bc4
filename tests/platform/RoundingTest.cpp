#include "Extended.h"

#include <gtest/gtest.h>

struct RoundCase { const char *Name; Extended Value; std::int64_t Expected; };
const RoundCase RoundCases[] = {
    {"half down to even", 0.5L, 0},
    {"half up to even", 1.5L, 2},
    {"127.5 to 128", 127.5L, 128},
    {"2.5 to 2, not 3", 2.5L, 2},
    {"negative half", -2.5L, -2},
    {"just above half", 2.5L + 1e-15L, 3},
};

TEST(RoundHalfEven, TiesGoToEvenNeighbour)
{
    for (const RoundCase &C : RoundCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(RoundHalfEven(C.Value), C.Expected);
    }
}

struct TwoDecimalsCase { const char *Name; Extended Value; Extended Expected; };
const TwoDecimalsCase TwoDecimalsCases[] = {
    // The double nearest 0.005 is exactly half the scale: a true tie, which goes to 0.
    {"1/200 ties to 0", 1.0L / 200, 0},
    {"one half", 0.5L, Extended(0.5)},
    {"two thirds", 2.0L / 3, Extended(0.67)},
    {"85 1/3", 256.0L / 3, Extended(85.33)},
    {"square root of 0.005", 0.07071067811865475244L, Extended(0.07)},
};

TEST(RoundTo2Decimals, StoresTheNearestDoubleOfTheRoundedValue)
{
    for (const TwoDecimalsCase &C : TwoDecimalsCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(RoundTo2Decimals(C.Value), C.Expected);
    }
}
