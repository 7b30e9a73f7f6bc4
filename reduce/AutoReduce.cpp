#include "AutoReduce.h"

#include "Refusals.h"
#include "ReduceStars.h"
#include "clsTrame.h"

#include <cstdint>

Extended AutoLevel(const OTrame &Frame, int StdDevFactor)
{
    return Frame.Mean + Extended(StdDevFactor) * Frame.StdDev;
}

// The boxes are treated in place one after the other, so a failure part-way leaves the boxes
// already treated in the picture.
void AutoReduce(OTrame &Frame, PictureHolder &Image, int Radius, Extended Fraction, int StdDevFactor,
                const AutoRowDone &RowDone, const TReduceOptions &Options)
{
    RequireTreatable(Frame, Image);
    RequireFraction(Fraction);
    RequireRadius(Radius);
    RequireOptions(Options);

    int X1 = 0;
    int Y1 = 0;
    int X2 = Frame.LastX;
    int Y2 = Frame.LastY;
    Frame.ComputeStatistics(X1, Y1, X2, Y2);
    const Extended Level = AutoLevel(Frame, StdDevFactor);
    int Boxes = 0;

    // The axes differ on purpose: columns stop below LastX - 1, rows below LastY. In 64 bits
    // so that a huge radius ends the grid instead of wrapping round.
    for (std::int64_t Y = 0;; Y += Radius) {
        for (std::int64_t X = 0;; X += Radius) {
            // One wider than a click's box (Radius): grid points lie Radius apart, so the boxes
            // of neighbours overlap and a star between two grid points is treated whole.
            if (Frame.Data[int(X)][int(Y)] > Level) {
                const TRect Box = Frame.BoxAround({int(X), int(Y), int(X), int(Y)}, std::int64_t(Radius) + 1);
                ReduceStars(Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction, Options);
                ++Boxes;
            }
            if (X + Radius >= Frame.LastX - 1)
                break;
        }
        if (RowDone && !RowDone(int(Y), Boxes))
            return;
        if (Y + Radius >= Frame.LastY)
            break;
    }
}
