#pragma once

// The exponential and the logarithm from additions, products and divisions only: the maths
// library picks a variant for the processor at run time (with or without fused multiply-add),
// and its last bits may differ from one to another. These give the same bits everywhere.

#include <cmath>

namespace StarMaths {

constexpr double Ln2 = 0.693147180559945309417232121458;

// e^X, relative error about 1e-16; 0 below -700.
inline double Exp(double X)
{
    if (X < -700)
        return 0;
    const double K = std::nearbyint(X / Ln2);
    const double R = X - K * Ln2;
    // Taylor to the 14th power on |R| <= ln 2 / 2, by Horner.
    double Sum = 1;
    for (int N = 14; N >= 1; --N)
        Sum = 1 + Sum * R / N;
    return std::ldexp(Sum, int(K));
}

// ln X for X > 0: X = M 2^E with M in [sqrt(1/2), sqrt(2)), ln M = 2 atanh((M - 1) / (M + 1)).
inline double Log(double X)
{
    int E = 0;
    double M = std::frexp(X, &E);
    if (M < 0.70710678118654752440) {
        M *= 2;
        --E;
    }
    const double T = (M - 1) / (M + 1);
    const double T2 = T * T;
    double Sum = 0;
    for (int N = 41; N >= 1; N -= 2)
        Sum = 1.0 / N + T2 * Sum;
    return 2 * T * Sum + E * Ln2;
}

inline double Pow(double Base, double Exponent)
{
    return Exp(Exponent * Log(Base));
}

} // namespace StarMaths
