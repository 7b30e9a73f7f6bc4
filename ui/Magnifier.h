#pragma once

#include "Bitmap24.h"

#include <QImage>
#include <QSize>

// The 30 x 30 pixels around (X, Y), right and bottom edges excluded, the pointer's pixel at
// (15, 15), enlarged to Size by pixel replication; black where the square reaches past the
// picture. A pure-blue line runs across row h / 2 + 1, then a pure-red one down column
// w / 2 + 2, so that they cross inside the pointer's pixel.
QImage Magnify(const Bitmap24 &Picture, int X, int Y, QSize Size);
