#pragma once

#include <QString>
#include <QtGlobal>

// The memory a load of the file at Path takes, in bytes, from its header alone, one for each
// format read: the picture shown and the frame's values always; the full-depth samples of a
// deeper file; a FITS file's bytes, read whole before its samples are taken out (and
// decompressed first when tile-compressed). 0 when the header says nothing of use.
struct TLoadMemory
{
    // The most held at once while loading, and what stays held once it has loaded.
    qint64 Peak = 0;
    qint64 Kept = 0;
};

struct TLoadPeak
{
    TLoadMemory Whole;
    // A load of the samples alone, without the picture shown or the frame's values
    // (ReadSamplesFor): a FITS file's samples with the bands its workers read them through;
    // Whole for the other formats, which have no such load.
    TLoadMemory SamplesAlone;
    qint64 Width = 0;
    qint64 Height = 0;
    // The channels the stars read: the samples' planes, or 3 for a picture of bytes.
    int Channels = 0;
};

TLoadPeak BmpLoadPeak(const QString &Path);
TLoadPeak TiffLoadPeak(const QString &Path);
TLoadPeak PngLoadPeak(const QString &Path);
TLoadPeak JpegLoadPeak(const QString &Path);
TLoadPeak FitsLoadPeak(const QString &Path);
TLoadPeak CompressedFitsLoadPeak(const QString &Path);
