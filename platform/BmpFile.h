#pragma once

#include "Bitmap24.h"

#include <QIODevice>
#include <QImage>
#include <QString>

// Decodes any BMP variant the toolkit reads (palettes, RLE, bit fields, top-down), whatever
// the content looks like, into 32-bit colour (RGB32 or ARGB32); InvalidBitmap when it is not
// a bitmap or claims an absurd size.
QImage DecodeBmp(QIODevice &Source);

// Any BMP as a 24-bit picture: the usual file, 24 bits uncompressed and whole, straight from
// its rows, which have the picture's own layout; any other through DecodeBmp.
Bitmap24 ReadBmp(QIODevice &Source);

// A decoded 32-bit image (RGB32 or ARGB32) as a 24-bit picture, alpha left out.
Bitmap24 PictureOf(const QImage &Decoded);

// Synced: on the disk before it replaces the file, for the user's own files. RenamedOnly: for
// files rewritten at every click, which need never to be seen half written, not the wait for
// the disk.
enum class TDurability { Synced, RenamedOnly };

// The one format the program writes: 24 bits, 54-byte header, rows bottom-up padded to 4.
// The file is written beside Path and renamed over it, so a failure never leaves a
// half-written file nor destroys the one already there; CannotCreateFile otherwise.
void WriteBmpFile(const Bitmap24 &Picture, const QString &Path, TDurability Durability = TDurability::Synced);
