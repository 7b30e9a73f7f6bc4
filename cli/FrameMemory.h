#pragma once

#include <QString>
#include <QtGlobal>

// What a frame takes in memory for each of its pixels while it is treated: its values (two
// bytes a pixel for most files, eight at most, for 64-bit FITS) and its picture. The file's
// own bytes come on top.
constexpr qint64 FrameBytesPerPixel = 8 + 3;

// The most treating Input takes in memory, in bytes, read from its header without loading it.
qint64 FramePeak(const QString &Input);

// MemAvailable of the system, in bytes; 0 when the system does not say.
qint64 AvailableMemory();
