#pragma once

#include "TRect.h"

class OTrame;

// Whether a press at (X, Y) lies on the frame's picture, as every release must start.
bool IsOnFrame(const OTrame &Frame, int X, int Y);

// Whether a press released there drags a rectangle out: ordered and clipped to the frame, it
// has both a width and a height. Anything else is a click.
bool IsRectangle(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY);

// Where a press at (PressX, PressY) released at (ReleaseX, ReleaseY) is treated: the dragged
// rectangle, ordered and clipped to the frame, or, for a click or a drag with no width or no
// height, the box of Radius around the brightest pixel near it. The window and quivan-cli both
// take their rectangle from here, so the two cannot differ. The press lies on the picture.
TRect ReleaseBox(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY, int Radius);
