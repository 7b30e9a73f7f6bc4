#pragma once

#include "FitsCodec.h"
#include "PictureHolder.h"

#include <QByteArray>
#include <QString>

// Writes the picture in the format Path's extension names: TIFF and PNG at 16 bits a channel
// for a full-depth picture (8 for the others), FITS (see WriteFitsFile); any other name is a
// 24-bit BMP. Always beside Path and renamed over it; CannotCreateFile otherwise.
void WritePictureFile(const PictureHolder &Image, const QString &Path);
