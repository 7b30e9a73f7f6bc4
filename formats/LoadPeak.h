#pragma once

#include <QString>
#include <QtGlobal>

// The most a load of the file at Path holds in memory at once, in bytes, from its header alone,
// one for each format read: the picture shown and the frame's values always; the full-depth
// samples of a deeper file; a FITS file's bytes, read whole before its samples are taken out
// (and decompressed first when tile-compressed). 0 when the header says nothing of use.
qint64 BmpLoadPeak(const QString &Path);
qint64 TiffLoadPeak(const QString &Path);
qint64 PngLoadPeak(const QString &Path);
qint64 JpegLoadPeak(const QString &Path);
qint64 FitsLoadPeak(const QString &Path);
qint64 CompressedFitsLoadPeak(const QString &Path);
