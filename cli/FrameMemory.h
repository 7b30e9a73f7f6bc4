#pragma once

#include <QString>
#include <QtGlobal>

// The most treating Input takes in memory, in bytes, read from its header without loading it:
// what a load of its format and depth holds at once. The picture shown (3 bytes a pixel) and
// the frame's values always; the full-depth samples of a deeper file; a FITS file's bytes,
// read whole before its samples are taken out (and decompressed first when tile-compressed).
qint64 FramePeak(const QString &Input);

// MemAvailable of the system, in bytes; 0 when the system does not say.
qint64 AvailableMemory();
