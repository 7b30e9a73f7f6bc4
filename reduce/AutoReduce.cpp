#include "Refusals.h"
#include "clsTrame.h"

#include <algorithm>
#include <cstdint>

// The boxes are treated in place one after the other, so a failure part-way leaves the boxes
// already treated in the picture.
void OTrame::AutoReduce(PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                        const AutoRowDone &RowDone)
{
    RequireTreatable(*this, Image);
    RequireFraction(Fraction);
    RequireRadius(Radius);

    int X1 = 0;
    int Y1 = 0;
    int X2 = LastX;
    int Y2 = LastY;
    ComputeStatistics(X1, Y1, X2, Y2);
    const Extended Level = Mean + Extended(StdDevFactor) * StdDev;
    int Boxes = 0;

    // The axes differ on purpose: columns stop below LastX - 1, rows below LastY. In 64 bits
    // so that a huge radius ends the grid instead of wrapping round.
    for (std::int64_t Y = 0;; Y += Radius) {
        for (std::int64_t X = 0;; X += Radius) {
            if (Data[int(X)][int(Y)] > Level) {
                ReduceStars(Image, int(std::max<std::int64_t>(X - Radius - 1, 0)),
                            int(std::max<std::int64_t>(Y - Radius - 1, 0)),
                            int(std::min<std::int64_t>(X + Radius + 1, LastX)),
                            int(std::min<std::int64_t>(Y + Radius + 1, LastY)), Fraction);
                ++Boxes;
            }
            if (X + Radius >= LastX - 1)
                break;
        }
        if (RowDone && !RowDone(int(Y), Boxes))
            return;
        if (Y + Radius >= LastY)
            break;
    }
}
