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

// Two decimals the way the measurements have always stored them: through a double, a scale
// that is the double nearest 0.01, and an extended quotient rounded half to even.
inline Extended RoundTo2Decimals(Extended Value)
{
    const double Scale = 1.0 / (10.0 * 10.0);
    const Extended Quotient = Extended(static_cast<double>(Value)) / Extended(Scale);
    const std::int64_t Steps = RoundHalfEven(Quotient);
    return Extended(static_cast<double>(Extended(Steps) * Extended(Scale)));
}
