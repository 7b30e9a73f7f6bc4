// The TIFF, PNG and JPEG reader over any bytes: the first byte picks the format.
#include "Errors.h"
#include "Quiet.h"
#include "clsTrame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceToolkitWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    static const char *const Formats[] = {"tiff", "png", "jpeg"};
    const QByteArray Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data + 1), qsizetype(Size - 1));
    OTrame Frame;
    PictureHolder Image;
    try {
        Frame.LoadImageBytes(Bytes, Formats[Data[0] % 3], Image);
    } catch (const QuivanError &) {
    }
    return 0;
}
