#pragma once

#include "LoadPeak.h"
#include "PictureHolder.h"
#include "PictureRead.h"

#include <QString>
#include <QStringList>

// The picture file at Path, read whole by the format its extension names (FormatCodecs.h);
// UnknownExtension for any other name.
TPictureRead ReadPictureFile(const QString &Path);
// The same for a run that reads only the samples and writes them to Output: a FITS file going
// to a format written from its samples (FITS, TIFF, PNG) is read without its picture shown.
TPictureRead ReadSamplesFor(const QString &Input, const QString &Output);

// Writes the picture in the format Path's extension names: TIFF and PNG at 16 bits a channel
// for a full-depth picture (8 for the others), FITS (see WriteFitsFile) with History, the steps
// that made the picture, as HISTORY cards; any other name is a 24-bit BMP. Always beside Path
// and renamed over it; CannotCreateFile otherwise.
void WritePictureFile(const PictureHolder &Image, const QString &Path, const QStringList &History = {});

// The picture file at Input written to Output with no step: what a load and WritePictureFile
// write, without the frame a treatment decides from. A 16-bit TIFF or PNG goes straight into a
// TIFF or PNG, row by row, and a FITS into a FITS a band at a time, holding neither the
// picture nor its layer; any other file is read as ReadSamplesFor reads it. The load's
// refusals, the output then left as it was.
void ConvertPictureFile(const QString &Input, const QString &Output);

// The most loading the file at Path takes in memory, in bytes, read from its header without
// loading it, and the size and channels it loads (LoadPeak.h). A name no reader takes is
// refused before anything is loaded; it counts as a bitmap, as it always has.
TLoadPeak LoadPeakOf(const QString &Path);
// The same for ReadSamplesFor(Input, Output).
TLoadMemory SamplesPeakFor(const QString &Input, const QString &Output);
