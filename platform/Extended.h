#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Pixel values, statistics and fractions are all held in the x87 80-bit real:
// a double anywhere in between changes results in real pictures.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must be the x87 extended real with a 64-bit significand");

// Halves go to the even neighbour (std::lround would send 2.5 to 3): rintl follows the
// current rounding mode, which the program never leaves, and compiles to one frndint where
// llrintl would be a library call.
inline std::int64_t RoundHalfEven(Extended Value)
{
    return static_cast<std::int64_t>(std::rintl(Value));
}

// The same whole number rintl gives, without the x87's slow rounding instruction: below 2^62 in
// size, a sum with 3 x 2^62 keeps no bit below the units, so the addition itself rounds to a
// whole number by the current mode, and taking 3 x 2^62 off again is exact. A zero comes back
// unsigned; anything larger, or no number, goes to rintl.
inline Extended RoundedToWhole(Extended Value)
{
    constexpr Extended Limit = 4611686018427387904.0L; // 2^62
    if (!(std::fabs(Value) < Limit))
        return std::rintl(Value);
    return (Value + 3 * Limit) - 3 * Limit;
}

// Two decimals the way the measurements have always stored them: through a double, a scale
// that is the double nearest 0.01, and an extended quotient rounded half to even.
inline Extended RoundTo2Decimals(Extended Value)
{
    const double Scale = 1.0 / (10.0 * 10.0);
    const Extended Quotient = Extended(static_cast<double>(Value)) / Extended(Scale);
    const std::int64_t Steps = RoundHalfEven(Quotient);
    return Extended(static_cast<double>(Extended(Steps) * Extended(Scale)));
}
