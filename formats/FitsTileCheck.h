#pragma once

// A compressed image checked before the compression library sees it: the library trusts every
// card and every descriptor it reads.

#include "PictureHolder.h"

#include <QByteArrayView>

// Three planes of the largest picture at 64 bits a sample.
constexpr qint64 MaxDecompressedBytes = 3 * 8 * MaxPicturePixels;

// A compressed image HDU (header and data) checked: a header of standard cards with no value
// this reader cannot see, none of its layout given twice; the table's and the heap's sizes read
// strictly and held within the HDU, a row a tile; every descriptor pointing inside the heap;
// each gzip tile whole and no larger than a tile can be, each Rice tile holding all its codes,
// each tile left uncompressed no longer than its tile. The two algorithms whose decoders are
// not told how long their input is are refused. BadFits for any other.
void CheckTiles(QByteArrayView Hdu);
