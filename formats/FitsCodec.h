#pragma once

// FITS as bytes, what the rest of the program asks of it: the cards of a header, the samples
// of the primary image, the HDUs after it, and the checksums, read and written.

#include "DeepLayer.h"
#include "Errors.h"
#include "FitsCards.h"
#include "PictureHolder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The bytes of rows each worker reads a FITS file's samples through: a band of about this size
// a worker is held beside the samples while they are read.
constexpr qint64 FitsBandBytes = qint64(1) << 20;

// The axes of an image, whoever read them: NAXIS under 2 or an axis missing or empty is refused
// with BadFits, an empty one told apart when AxesGiven; then (a file's BITPIX is checked in
// between) more pixels than a picture can hold.
void CheckImageAxes(std::optional<qint64> Naxis, qint64 Naxis1, qint64 Naxis2, bool AxesGiven = false);
void CheckImageSize(qint64 Naxis1, qint64 Naxis2);

// The cards of a picture that did not come from FITS, before END: its rows are written bottom
// first, so that reading it back gives the same frame. BITPIX 16 holds counts 0..65535 with
// BZERO 32768.
QByteArray NewHeader(int Bitpix, int Width, int Height, int Channels);

// The value of the last card Keyword among Cards (cards added last override a source's own):
// a string without its quotes and blanks, empty when there is none; a whole number, 0 when
// there is none.
QByteArray FitsString(const QByteArray &Cards, const char *Keyword);
qint64 FitsInteger(const QByteArray &Cards, const char *Keyword);

// The primary image of a FITS file, or of its first tile-compressed image when the primary
// holds none: the samples as stored, with the rule's BZERO, BSCALE and BLANK, the header's
// cards, the planes not read and every HDU after the image, byte for byte. BadFits when the
// file holds no image that can be read.
struct TFitsImage
{
    std::unique_ptr<TDeepLayer> Layer;
    int Bitpix = 0;
};
TFitsImage ReadFits(QByteArrayView Bytes);
// The same from the file at Path, its samples read straight into their place: the file's bytes
// and its samples are never held together. CannotOpenFile or CannotReadFile as a file's reading.
TFitsImage ReadFitsFile(const QString &Path);

// What the first tile-compressed image whose header lies in Head (ZBITPIX, ZNAXISn) becomes
// once decompressed: its bytes and the pixels of its first two axes; 0 when there is none.
struct TCompressedShape
{
    qint64 Bytes = 0;
    qint64 Pixels = 0;
    qint64 Width = 0;
    qint64 Height = 0;
    int Planes = 1;
};
TCompressedShape CompressedShape(QByteArrayView Head);

// FITS from the picture: a FITS source's own header and stored values, with only its treated
// samples changed, fresh checksums where it had them and its other HDUs after it; otherwise 8
// bits (no layer) or 16 bits with BZERO 32768. A HISTORY card names the program and its
// version; ExtraCards (80 bytes each) go in after it, just before END. Compressed tiles when Compressed (Rice for whole samples; reals kept exactly).
// Lines of plain ASCII as HISTORY cards, a line too long for one card going on in the next,
// indented, cut at a blank where it has one.
QByteArray HistoryCards(const QStringList &Lines);
void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards = {},
                   bool Compressed = false);

// Input, a FITS file, written to Output as FITS with nothing changed: what loading it and
// WriteFitsFile give, its data streamed a band at a time and never held whole. False, with
// nothing written, for a file that has to be read whole (no END, a compressed image...).
bool CopyFitsFile(const QString &Input, const QString &Output);

// The 32-bit ones' complement sum of Bytes (a whole number of 4-byte words), carried on from
// Sum, and the 16 characters that make a header whose sum is Sum sum to all ones.
quint32 FitsSum(QByteArrayView Bytes, quint32 Sum = 0);
QByteArray FitsChecksumText(quint32 Sum);
