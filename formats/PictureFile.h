#pragma once

#include "FitsCodec.h"
#include "PictureHolder.h"

#include <QByteArray>
#include <QString>

// Writes the picture in the format Path's extension names: TIFF and PNG at 16 bits a channel
// for a full-depth picture (8 for the others), FITS (see WriteFitsFile) with History, the steps
// that made the picture, as HISTORY cards; any other name is a 24-bit BMP. Always beside Path
// and renamed over it; CannotCreateFile otherwise.
void WritePictureFile(const PictureHolder &Image, const QString &Path, const QStringList &History = {});

// Whether the file WritePictureFile writes to Path comes from a picture's full-depth samples
// when it has them (TIFF, PNG, FITS), rather than from its 24-bit bytes (a bitmap).
bool WrittenFromSamples(const QString &Path);

// A 16-bit TIFF or PNG straight into a TIFF or PNG, row by row, or a FITS into a FITS a band
// at a time, holding neither the picture nor its layer: the very file WritePictureFile writes
// after a load. False, with nothing done, for any other pair (an 8-bit file's format depends
// on every pixel); the load's refusals otherwise, the output then left as it was.
bool ConvertPictureFile(const QString &Input, const QString &Output);
