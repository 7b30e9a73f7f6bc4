// The median the search takes of rings and cells: the same value the standard selection
// leaves in the middle, bit for bit, whatever the values' order and however many are equal,
// and the values themselves all still there afterwards.
#include "Maths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

// A sky's whole numbers about a level, a few stars' samples far above: deterministic, so that
// a failure shows the same values again.
std::vector<double> SkyLike(int Count, int Spread, int Stars)
{
    std::vector<double> Values;
    std::uint32_t State = 12345;
    for (int I = 0; I < Count; ++I) {
        State = State * 1664525u + 1013904223u;
        Values.push_back(1000 + double(int(State >> 16) % (2 * Spread + 1) - Spread) + (I < Stars ? 5000.0 * (I + 1) : 0));
    }
    return Values;
}

std::vector<double> Repeated(int Count, double Value) { return std::vector<double>(std::size_t(Count), Value); }

std::vector<double> Rising(int Count, double Step)
{
    std::vector<double> Values;
    for (int I = 0; I < Count; ++I)
        Values.push_back(-Count / 2.0 * Step + I * Step);
    return Values;
}

struct TMedianCase
{
    const char *Name;
    std::function<std::vector<double>()> Make;
};

const double NaN = std::numeric_limits<double>::quiet_NaN();

const TMedianCase MedianCases[] = {
    {"one value", [] { return std::vector<double>{3.5}; }},
    {"an even count takes the upper middle", [] { return std::vector<double>{4, 1, 3, 2}; }},
    {"every value the same", [] { return Repeated(500, 17); }},
    {"two values, many of each", [] { std::vector<double> V = Repeated(301, 2); std::fill_n(V.begin(), 150, 9.0); return V; }},
    {"a sky's whole numbers, narrow", [] { return SkyLike(400, 2, 0); }},
    {"a sky's whole numbers with stars", [] { return SkyLike(731, 30, 40); }},
    {"already in order", [] { return Rising(257, 0.25); }},
    {"in reverse order", [] { std::vector<double> V = Rising(1000, 3); std::reverse(V.begin(), V.end()); return V; }},
    {"below and above nothing", [] { std::vector<double> V = Rising(99, 1e-300); V.push_back(-1e300); return V; }},
    {"minus zero beside zero", [] { std::vector<double> V = Repeated(40, 0.0); std::fill_n(V.begin(), 25, -0.0); return V; }},
    {"a value that is no number", [] { std::vector<double> V = SkyLike(60, 5, 3); V[17] = NaN; return V; }},
};

std::uint64_t Bits(double V) { return std::bit_cast<std::uint64_t>(V); }

TEST(StarMedian, TheStandardSelectionsMiddleAndEveryValueKept)
{
    for (const TMedianCase &C : MedianCases) {
        SCOPED_TRACE(C.Name);
        std::vector<double> Values = C.Make(), Standard = Values;
        std::nth_element(Standard.begin(), Standard.begin() + std::ptrdiff_t(Standard.size() / 2), Standard.end());
        const double Expected = Standard[Standard.size() / 2];
        std::vector<double> Before = Values;
        EXPECT_EQ(Bits(StarMaths::MedianOf(Values)), Bits(Expected));
        const auto ByBits = [](double L, double R) { return Bits(L) < Bits(R); };
        std::sort(Before.begin(), Before.end(), ByBits);
        std::sort(Values.begin(), Values.end(), ByBits);
        EXPECT_TRUE(std::equal(Before.begin(), Before.end(), Values.begin(), Values.end(),
                               [](double L, double R) { return Bits(L) == Bits(R); }));
    }
    std::vector<double> None;
    EXPECT_EQ(StarMaths::MedianOf(None), 0);
}

} // namespace
