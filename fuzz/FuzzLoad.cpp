// One file reader, the one QUIVAN_FUZZ_LOADER names, over any bytes.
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
    const QByteArray Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
    OTrame Frame;
    PictureHolder Image;
    try {
        Frame.QUIVAN_FUZZ_LOADER(Bytes, Image);
    } catch (const QuivanError &) {
    }
    return 0;
}
