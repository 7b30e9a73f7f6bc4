#pragma once

#include <QtGlobal>

#include <cmath>

// A well-mixed hash of a pixel's place: noise that is the same on every run and needs no
// generator carried along.
inline quint32 Mix(quint32 Value)
{
    Value ^= Value >> 16;
    Value *= 0x7FEB352Du;
    Value ^= Value >> 15;
    Value *= 0x846CA68Bu;
    return Value ^ (Value >> 16);
}

// The cosine of a fraction of a turn, by its series: no library function, the same bits on
// every machine. The sine is Turn(Fraction - 0.25).
inline double Turn(double Fraction)
{
    const double A = 2 * 3.14159265358979323846 * (Fraction - std::floor(Fraction + 0.5));
    double Cos = 1, Term = 1;
    for (int N = 2; N < 30; N += 2) {
        Term *= -A * A / ((N - 1) * N);
        Cos += Term;
    }
    return Cos;
}
