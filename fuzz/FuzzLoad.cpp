// One file reader, the one QUIVAN_FUZZ_READER names, over any bytes, and the frame made from it.
#include "Errors.h"
#include "FormatCodecs.h"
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
        Frame.LoadPicture(QUIVAN_FUZZ_READER(Bytes), Image);
    } catch (const QuivanError &) {
    }
    return 0;
}
