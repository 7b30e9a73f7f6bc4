#pragma once

#include "TRect.h"

class OTrame;

// Where a press at (PressX, PressY) released at (ReleaseX, ReleaseY) is treated: the dragged
// rectangle, ordered and clipped to the frame, or, for a click or a drag with no width or no
// height, the box of Radius around the brightest pixel near it. The window and quivan-cli both
// take their rectangle from here, so the two cannot differ. The press lies on the picture.
TRect ReleaseBox(const OTrame &Frame, int PressX, int PressY, int ReleaseX, int ReleaseY, int Radius);
