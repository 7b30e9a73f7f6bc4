#pragma once

#include "PictureHolder.h"

#include <QString>

// The working files of Undo and Redo are 24-bit BMPs. A full-depth picture also writes, with
// each, a FITS twin of its samples that names the BMP pixels it goes with: "@.bmp" has
// "@.fits", "@r.bmp" has "@r.fits".
QString TwinPath(const QString &BmpPath);

// The twin (or, for an 8-bit picture, the removal of a twin left from before), then the BMP.
void WriteWorkFile(const PictureHolder &Image, const QString &BmpPath);
// The twin alone, of a picture that has full-depth samples, for the BMP at BmpPath.
void WriteTwin(const PictureHolder &Image, const QString &BmpPath);

enum class TTwinOutcome
{
    NoTwin,     // an 8-bit picture: nothing to take
    Taken,      // the picture has its full depth again
    Refused,    // a twin that does not match the BMP or cannot be read: the picture stays at 8 bits
};

// After BmpPath has been loaded into Image: its twin becomes Image's full-depth layer when it
// goes with the BMP's pixels.
TTwinOutcome TakeTwin(PictureHolder &Image, const QString &BmpPath);

// What the window says when a twin was refused.
QString EightBitNotice();
