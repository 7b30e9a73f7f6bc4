#pragma once

// The exponential and the logarithm from additions, products and divisions only: the maths
// library picks a variant for the processor at run time (with or without fused multiply-add),
// and its last bits may differ from one to another. These give the same bits everywhere.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace StarMaths {

constexpr double Ln2 = 0.693147180559945309417232121458;

// 1 / n!, and 2 / (2n + 1): the series' coefficients, as constants (a product costs a
// fraction of a division).
constexpr double Factorials[] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720, 1.0 / 5040,
                                 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600};
constexpr double OddInverses[] = {2.0 / 1, 2.0 / 3, 2.0 / 5, 2.0 / 7, 2.0 / 9, 2.0 / 11, 2.0 / 13, 2.0 / 15,
                                  2.0 / 17, 2.0 / 19, 2.0 / 21, 2.0 / 23};

// 2^K, exactly, for K in -1022..1023: the exponent's bits set straight.
inline double PowerOfTwo(int K)
{
    return std::bit_cast<double>(std::uint64_t(K + 1023) << 52);
}

// e^X, relative error about 1e-15; 0 below -700.
inline double Exp(double X)
{
    if (X < -700)
        return 0;
    if (X > 700)
        return std::ldexp(Exp(X / 2), 0) * Exp(X / 2);
    const double K = std::nearbyint(X * (1 / Ln2));
    const double R = X - K * Ln2;
    // Taylor to the 12th power on |R| <= ln 2 / 2, by Horner.
    double Sum = Factorials[12];
    for (int N = 11; N >= 0; --N)
        Sum = Factorials[N] + Sum * R;
    return Sum * PowerOfTwo(int(K));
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
    double Sum = OddInverses[11];
    for (int N = 10; N >= 0; --N)
        Sum = OddInverses[N] + T2 * Sum;
    return T * Sum + E * Ln2;
}

inline double Pow(double Base, double Exponent)
{
    return Exp(Exponent * Log(Base));
}

// D^-Beta for D >= 1: by products and at most one square root when 2 Beta is a whole number
// (the profiles fitted with the frame's own exponent), by the series otherwise.
inline double InversePower(double D, double Beta)
{
    const double Twice = Beta * 2;
    if (Twice == std::floor(Twice) && Twice >= 1 && Twice <= 24) {
        const int Halves = int(Twice);
        double Product = Halves % 2 ? std::sqrt(D) : 1;
        for (int I = 0; I < Halves / 2; ++I)
            Product *= D;
        return 1 / Product;
    }
    return Exp(-Beta * Log(D));
}

// The square root is exact everywhere; the library's hypot need not be.
inline double Distance(double DX, double DY)
{
    return std::sqrt(DX * DX + DY * DY);
}

// The middle of Values once ordered (the upper of the two middles of an even count), Values
// reordered; 0 for none. Order alone decides it: no arithmetic, the same on every machine.
inline double MedianOf(std::vector<double> &Values)
{
    if (Values.empty())
        return 0;
    const auto Middle = Values.begin() + std::ptrdiff_t(Values.size() / 2);
    std::nth_element(Values.begin(), Middle, Values.end());
    return *Middle;
}

} // namespace StarMaths
