#pragma once

#include <utility>

// A rectangle of pixels, every bound inclusive: column X1..X2, row Y1..Y2.
struct TRect
{
    int X1 = 0;
    int Y1 = 0;
    int X2 = 0;
    int Y2 = 0;

    bool IsEmpty() const { return X1 > X2 || Y1 > Y2; }
    bool operator==(const TRect &) const = default;
};

// Exchanges two corners' coordinates, to put a rectangle's corners in order.
inline void SwapInt(int &A, int &B)
{
    std::swap(A, B);
}
