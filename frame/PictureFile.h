#pragma once

#include "PictureHolder.h"

#include <QByteArray>
#include <QString>

// Writes the picture in the format Path's extension names: .tif/.tiff and .png at 16 bits a
// channel for a full-depth picture (8 for the others), .fit/.fits/.fts as FITS; any other name
// is a 24-bit BMP. Always beside Path and renamed over it; CannotCreateFile otherwise.
void WritePictureFile(const PictureHolder &Image, const QString &Path);

// A 16-bit TIFF or PNG straight into a TIFF or PNG, row by row, holding neither the picture
// nor its layer: the very file WritePictureFile writes after a load. False, with nothing done,
// for any other pair (an 8-bit file's format depends on every pixel); the load's refusals
// otherwise, the output then left as it was.
bool ConvertPictureFile(const QString &Input, const QString &Output);

// FITS from the picture: a FITS source's own header and stored values, with only its treated
// samples changed; otherwise 8 bits (no layer) or 16 bits with BZERO 32768. ExtraCards (80
// bytes each) go in just before END.
void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards = {});

// An 80-byte header card: "KEYWORD = value", the value right-aligned to column 30.
QByteArray FitsCard(const char *Keyword, const QByteArray &Value);

