#pragma once

// The HDUs of a FITS file after its primary one: kept as they are, or the first compressed
// image among them read in its place.

#include "FitsCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

class TFitsBytes;
struct TFitsHeader;

// The HDUs after the primary one, when its data's size can be told.
QByteArray ExtensionsOf(TFitsBytes &Bytes, const TFitsHeader &Header);

// The first tile-compressed image after an empty primary HDU, decompressed, and every HDU after
// it; none when there is no such image.
std::optional<TFitsImage> FirstCompressedImage(QByteArrayView Bytes);
