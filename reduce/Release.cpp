/*
 * Turns a press and a release into the box a treatment works on. Dragged orders and clips the two
 * corners, then HasArea separates a rectangle, returned as it is, from a click, which leads to a
 * search for the brightest pixel. IsRectangle runs the same two helpers, so it agrees with the
 * branch ReleaseBox takes.
 */
#include "Release.h"

#include "Errors.h"
#include "Refusals.h"
#include "clsTrame.h"

#include <algorithm>
#include <cstdint>

namespace {

TRect Dragged(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY)
{
    return Frame.ClipToFrame({std::min(PressX, ReleaseX), std::min(PressY, ReleaseY), std::max(PressX, ReleaseX),
                              std::max(PressY, ReleaseY)});
}

// A drag one column wide or one row high is a click, however long it is.
bool HasArea(const TRect &Sel)
{
    // Widened before subtracting, so neither difference nor product overflows an int. Columns 10
    // to 10 over rows 5 to 90 give 0 * 85 = 0, a click.
    return (std::int64_t(Sel.X2) - Sel.X1) * (std::int64_t(Sel.Y2) - Sel.Y1) > 0;
}

} // namespace

bool IsRectangle(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY)
{
    return HasArea(Dragged(Frame, PressX, PressY, ReleaseX, ReleaseY));
}

bool IsOnFrame(const OTrame &Frame, int X, int Y)
{
    return X >= 0 && X <= Frame.LastX && Y >= 0 && Y <= Frame.LastY;
}

TRect ReleaseBox(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY, int Radius)
{
    RequirePixels(Frame);
    RequireRadius(Radius);
    // Only the press is checked: a release outside the frame is left to the clip in Dragged.
    if (PressX < 0 || PressX > Frame.LastX)
        throw QuivanError(QStringLiteral("Point d'appui hors de l'image : PressX = %1 hors de 0 à %2")
                              .arg(PressX)
                              .arg(Frame.LastX));
    if (PressY < 0 || PressY > Frame.LastY)
        throw QuivanError(QStringLiteral("Point d'appui hors de l'image : PressY = %1 hors de 0 à %2")
                              .arg(PressY)
                              .arg(Frame.LastY));

    const TRect Sel = Dragged(Frame, PressX, PressY, ReleaseX, ReleaseY);
    if (HasArea(Sel))
        return Sel;

    // Grown from the whole selection, so a long thin drag is searched along its length.
    const TRect Search = Frame.BoxAround(Sel, Radius);
    // The search box holds the press point, so Best always lands on one of its pixels.
    TPointValue Best{Extended(ReleaseX), Extended(ReleaseY), 0};
    Frame.FindBrightest({Extended(Search.X1), Extended(Search.Y1), 0}, {Extended(Search.X2), Extended(Search.Y2), 0},
                        Best);
    const int BestX = int(RoundHalfEven(Best.X));
    const int BestY = int(RoundHalfEven(Best.Y));
    return Frame.BoxAround({BestX, BestY, BestX, BestY}, Radius);
}
