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

// The fast form must give rintl's whole number for every value: ties on both sides, the last
// fraction an extended real holds, the edges of its range, and what it leaves to rintl.
TEST(RoundedToWhole, GivesWhatRintlGives)
{
    const Extended TwoTo62 = 4611686018427387904.0L;
    const Extended Ulp = std::numeric_limits<Extended>::epsilon();
    const Extended Values[] = {0.5L, 1.5L, 2.5L, -0.5L, -1.5L, -2.5L, 32767.5L, -32768.5L, 65535.49999L,
                               1 - Ulp / 2, 1 + Ulp, 0.5L - Ulp / 4, -(0.5L + Ulp / 2), 1e-4000L,
                               TwoTo62 - 0.5L, TwoTo62 - 1.5L, -(TwoTo62 - 0.5L), TwoTo62, TwoTo62 + 1, -TwoTo62,
                               1e30L, -1e30L, std::numeric_limits<Extended>::infinity()};
    for (const Extended Value : Values) {
        SCOPED_TRACE(static_cast<double>(Value));
        // A zero may lose its sign: compared as values.
        EXPECT_EQ(RoundedToWhole(Value), std::rintl(Value));
    }
    EXPECT_TRUE(std::isnan(RoundedToWhole(std::numeric_limits<Extended>::quiet_NaN())));
}
