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
// perhaps reordered; 0 for none. Order alone decides it: no arithmetic, the same on every
// machine. Without a value that is no number or minus zero, values that compare equal are the
// same bits, and any way to the middle finds the same one: each round keeps the values below a
// pivot and those above it apart, with no branch on the comparisons, and drops those equal to
// it, of which a sky's whole numbers have many. A value that is no number has no place: there
// the order the values come in decides, as the standard selection takes them.
inline double MedianOf(std::vector<double> &Values)
{
    if (Values.empty())
        return 0;
    const auto Middle = Values.begin() + std::ptrdiff_t(Values.size() / 2);
    bool Unordered = false;
    for (const double V : Values)
        Unordered |= V != V || std::bit_cast<std::uint64_t>(V) == std::uint64_t(1) << 63;
    if (Unordered) {
        std::nth_element(Values.begin(), Middle, Values.end());
        return *Middle;
    }
    // Values themselves are left as they are, for a caller that reads them again.
    std::size_t Count = Values.size(), Wanted = Count / 2;
    std::vector<double> Work(2 * Count);
    double *First = Work.data(), *Above = First + Count;
    std::copy_n(Values.data(), Count, First);
    // A few values sort as fast as they part.
    while (Count > 16) {
        const double A = First[0], B = First[Count / 2], C = First[Count - 1];
        const double Pivot = std::max(std::min(A, B), std::min(std::max(A, B), C));
        std::size_t Below = 0, Over = 0;
        for (std::size_t I = 0; I < Count; ++I) {
            const double V = First[I];
            First[Below] = V;
            Above[Over] = V;
            Below += V < Pivot;
            Over += V > Pivot;
        }
        if (Wanted < Below) {
            Count = Below;
        } else if (Wanted < Count - Over) {
            return Pivot;
        } else {
            Wanted -= Count - Over;
            Count = Over;
            std::copy_n(Above, Count, First);
        }
    }
    std::sort(First, First + Count);
    return First[Wanted];
}

} // namespace StarMaths
