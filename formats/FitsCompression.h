#pragma once

// Tile compression, through the library that defines it; for the FITS codec only. Each call
// works on bytes in memory and BadFits when the library refuses them.

#include <QByteArray>
#include <QByteArrayView>

// A compressed image HDU (header and data) as the FITS file its image had before compression:
// one primary HDU, that image.
QByteArray DecompressedImage(QByteArrayView CompressedHdu);

// Whether Stream is one whole gzip stream that inflates to at most Limit bytes: the library
// loops without end on one that stops short.
bool GzipEndsWithin(QByteArrayView Stream, qint64 Limit);

// Whether Stream holds all the bits a Rice tile of Pixels samples takes, coded in blocks of
// Block samples of SampleBytes bytes: the library's decoder looks for the end of its input only
// between blocks, and a run of zero bits carries it any distance past.
bool RiceEndsWithin(QByteArrayView Stream, qint64 Pixels, qint64 Block, int SampleBytes);

// A FITS file's primary image (Plain holds that HDU alone) compressed losslessly: an empty
// primary HDU, then the image's HDU, Rice for whole samples and gzip for reals, with
// checksums when WithChecksums.
QByteArray CompressedImage(QByteArray Plain, bool WithChecksums);
