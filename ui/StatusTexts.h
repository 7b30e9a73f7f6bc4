#pragma once

#include "Extended.h"
#include "clsTrame.h"
#include "TRect.h"

#include <QString>

// The texts of the status line, numbers written the French way: a narrow no-break space
// between thousands, a decimal comma.

// "6000 x 4000, BMP 24 bits": the picture's size, then the file's format and depth as its
// load read them ("TIFF 16 bits" for a TIFF, PNG or JPEG loaded at full depth).
QString LoadedText(const TLoadedFile &File, int Width, int Height);
// The box of a click or a drag and how many of its pixels were rebuilt.
QString TreatedText(const TRect &Box, qint64 Rebuilt);
// The boxes treated by Auto and its level; when none passed, the brightest value beside it.
QString AutoText(int Boxes, Extended Level, int Factor, Extended Brightest, bool Stopped);
QString FactorText(int Factor);
// A count with its thousands apart; a real with at most two decimals, none ending in 0.
QString FrenchCount(qint64 Count);
QString FrenchReal(Extended Value);
QString ZoomText(int Step);
