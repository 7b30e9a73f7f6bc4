#include "Output.h"

#include "BmpFile.h"

const QStringList OutputFormats{"bmp", "tif", "png", "fits"};

bool IsWritten(const QString &Format)
{
    return Format == "bmp";
}

// Whatever its name, OUTPUT is a 24-bit BMP today.
void WriteOutput(const PictureHolder &Image, const QString &Path)
{
    WriteBmpFile(Image.Picture(), Path);
}
