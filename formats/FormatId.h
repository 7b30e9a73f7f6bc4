#pragma once

// What the loaders and the writer dispatch on.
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
