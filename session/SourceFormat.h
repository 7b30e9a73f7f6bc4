#pragma once

#include <QString>

// "BMP 24 bits", "FITS 16 bits", "FITS 32 bits flottants", "TIFF 16 bits": the format of the
// file at Path and its depth as its header gives them, or, for TIFF, PNG and JPEG, the bits a
// channel of the picture loaded.
QString SourceFormat(const QString &Path, bool FullDepth);
