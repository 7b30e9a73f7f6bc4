#pragma once

// A FITS file's primary header as this reader takes it: the layout of its image, the sizes it
// claims checked against the file, and the cards written back.

#include "FitsCards.h"
#include "FitsRule.h"

#include <QByteArrayView>
#include <optional>
#include <vector>

struct TFitsHeader
{
    qint64 Naxis1 = 0;
    qint64 Naxis2 = 0;
    // Whether the header gave both lengths, whatever their values, and opened with SIMPLE as
    // every FITS file does.
    bool AxesGiven = false;
    bool Simple = false;
    std::optional<qint64> Naxis;
    // The lengths of the axes after the first two; a colour picture has one, of 3.
    std::vector<qint64> OtherAxes;
    qint64 Bitpix = 16;
    double Bzero = 0;
    double Bscale = 1;
    std::optional<qint64> Blank;
    qint64 DataStart = FitsBlockSize;
    // Where END is, none when there is no END: every card of the file then counts.
    std::optional<qint64> EndCard;
    // How many cards the axis lengths were looked for over.
    qint64 AxesCards = 0;

    bool IsColour() const { return Naxis == 3 && OtherAxes.size() == 1 && OtherAxes[0] == 3; }
    int Planes() const { return IsColour() ? 3 : 1; }
};

TFitsHeader ScanHeader(QByteArrayView Bytes);

// The bytes of a sample of BITPIX Bitpix; BadFits for a BITPIX no image has.
qint64 BytesPerValue(qint64 Bitpix);
// The header's image, refused with BadFits when it is none or the FileSize bytes cannot hold it.
void CheckSizes(const TFitsHeader &Header, qint64 FileSize);

// The bytes of the primary data the header declares, padding left out; none when they cannot
// be told (an axis missing or not positive) or would lie past Limit.
std::optional<qint64> PrimaryDataSize(const TFitsHeader &Header, qint64 Limit);
qint64 PaddedToBlock(qint64 Size);
qint64 PlaneSize(const TFitsHeader &Header);
// Where the data read ends in a file of FileSize bytes: after the colour planes, or after
// every plane the header claims, up to what the file holds (the size a header claims is easy
// to forge).
qint64 ReadDataEnd(const TFitsHeader &Header, qint64 FileSize);

TFitsRule RuleOf(const TFitsHeader &Header);

// The header cards to write back, which read again give the same layout: every card before
// END. A file without END took its keywords from every card it has: its first block is kept,
// with the layout cards found further on. Axis lengths found past those cards are repeated
// at their end, where a new reading finds them first.
QByteArray KeptCards(QByteArrayView Bytes, const TFitsHeader &Header);

// A header that is all there before END reads the same from its blocks alone; any other
// file (no END, axes looked for further on, a compressed image) is read whole.
bool ReadsFromItsHead(const TFitsHeader &Header);
