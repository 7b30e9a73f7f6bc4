#include "Release.h"

#include "Errors.h"
#include "Refusals.h"
#include "clsTrame.h"

#include <algorithm>
#include <cstdint>

namespace {

// The box of Radius around a column or row range, cut at the frame. In 64 bits so that no
// radius can wrap a bound round.
TRect Widen(const TRect &Box, int Radius, const OTrame &Frame)
{
    return {int(std::max<std::int64_t>(std::int64_t(Box.X1) - Radius, 0)),
            int(std::max<std::int64_t>(std::int64_t(Box.Y1) - Radius, 0)),
            int(std::min<std::int64_t>(std::int64_t(Box.X2) + Radius, Frame.LastX)),
            int(std::min<std::int64_t>(std::int64_t(Box.Y2) + Radius, Frame.LastY))};
}

} // namespace

TRect ReleaseBox(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY, int Radius)
{
    RequirePixels(Frame);
    RequireRadius(Radius);
    if (PressX < 0 || PressX > Frame.LastX || PressY < 0 || PressY > Frame.LastY)
        throw QuivanError(
            QStringLiteral("Point d'appui (PressX, PressY) = (%1, %2) hors de l'image").arg(PressX).arg(PressY));

    TRect Sel{std::min(PressX, ReleaseX), std::min(PressY, ReleaseY), std::max(PressX, ReleaseX),
              std::max(PressY, ReleaseY)};
    Sel = {std::max(Sel.X1, 0), std::max(Sel.Y1, 0), std::min(Sel.X2, Frame.LastX), std::min(Sel.Y2, Frame.LastY)};
    // A drag one column wide or one row high is a click, however long it is.
    if ((std::int64_t(Sel.X2) - Sel.X1) * (std::int64_t(Sel.Y2) - Sel.Y1) > 0)
        return Sel;

    const TRect Search = Widen(Sel, Radius, Frame);
    // The search box holds the press point, so Best always lands on one of its pixels.
    TPointValue Best{Extended(ReleaseX), Extended(ReleaseY), 0};
    Frame.FindBrightest({Extended(Search.X1), Extended(Search.Y1), 0}, {Extended(Search.X2), Extended(Search.Y2), 0},
                        Best);
    const int BestX = int(RoundHalfEven(Best.X));
    const int BestY = int(RoundHalfEven(Best.Y));
    return Widen({BestX, BestY, BestX, BestY}, Radius, Frame);
}
