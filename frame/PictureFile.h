#pragma once

#include "PictureHolder.h"

#include <QByteArray>
#include <QString>

// Writes the picture in the format Path's extension names: .tif/.tiff and .png at 16 bits a
// channel for a full-depth picture (8 for the others), .fit/.fits/.fts as FITS; any other name
// is a 24-bit BMP. Always beside Path and renamed over it; CannotCreateFile otherwise.
void WritePictureFile(const PictureHolder &Image, const QString &Path);

// FITS from the picture: a FITS source's own header and stored values, with only its treated
// samples changed; otherwise 8 bits (no layer) or 16 bits with BZERO 32768. ExtraCards (80
// bytes each) go in just before END.
void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards = {});

// An 80-byte header card: "KEYWORD = value", the value right-aligned to column 30.
QByteArray FitsCard(const char *Keyword, const QByteArray &Value);

