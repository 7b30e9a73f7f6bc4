#pragma once

// Each format of the table (Formats.h), for what inside formats/ tells them apart.
enum class TFormatId
{
    Bmp,
    Tiff,
    Png,
    Fits,
    // FITS whose image is tile-compressed (.fz, .fits.fz, .fit.fz).
    CompressedFits,
    Jpeg,
};
