#pragma once

#include "clsTrame.h"

#include <QString>

// "BMP 24 bits", "FITS 16 bits", "FITS 32 bits flottants", "TIFF 16 bits": the format a load
// read and its depth as the load gave it (a bitmap's bits a pixel, a FITS file's BITPIX, the
// bits a channel of the others).
QString SourceFormat(const TLoadedFile &File);
