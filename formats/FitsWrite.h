#pragma once

// A picture written out as FITS: the header, the samples at their depth, the HDUs after them.

#include "PictureHolder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <functional>

class TSummedOutput;

// Cards, then the HISTORY card that names the program, ExtraCards and END, padded to a block.
QByteArray OutputHeader(QByteArray Cards, const QByteArray &ExtraCards);

// Header, the DataSize bytes WriteData gives, their padding, then Extensions. The sums are
// known once the data has gone out: a header with checksum cards, the same size, goes again.
bool WriteHdus(QIODevice &File, const QByteArray &Header, qint64 DataSize,
               const std::function<bool(TSummedOutput &Out)> &WriteData, QByteArrayView Extensions);

// The header and the data, then, with Extensions, the HDUs after the image, on File.
bool WriteFits(QIODevice &File, const PictureHolder &Image, const QByteArray &ExtraCards, bool Extensions);

// The image compressed as the tiles of an image HDU after an empty primary one, then the HDUs
// after it; refused with BadFits rather than written when the library would read the header
// otherwise than this reader does.
void WriteCompressedFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards);
