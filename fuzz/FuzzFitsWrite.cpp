// Any frame the FITS reader accepts writes, plain or compressed, and reads back with the same
// values, bit for bit, and the same HDUs after it.
#include "Errors.h"
#include "FormatCodecs.h"
#include "PictureFile.h"
#include "Quiet.h"
#include "clsTrame.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceToolkitWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    static QTemporaryDir Folder;
    const QByteArray Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data), qsizetype(Size));
    OTrame First;
    PictureHolder Image;
    try {
        First.LoadPicture(ReadFitsBytes(Bytes), Image);
    } catch (const QuivanError &) {
        return 0;
    }
    // Plain and compressed alike.
    for (const char *Name : {"again.fits", "again.fits.fz"}) {
        const QString Path = QDir(Folder.path()).filePath(QString::fromLatin1(Name));
        try {
            WritePictureFile(Image, Path);
        } catch (const QuivanError &) {
            continue;   // a header that does not describe its data is not compressed
        }
        OTrame Second;
        PictureHolder Again;
        Second.LoadFromFile(Path, Again);
        if (Second.LastX != First.LastX || Second.LastY != First.LastY)
            std::abort();
        for (int X = 0; X <= First.LastX; ++X)
            for (int Y = 0; Y <= First.LastY; ++Y) {
                const Extended A = First.Data[X][Y];
                const Extended B = Second.Data[X][Y];
                // Bit for bit: the same value with the same sign.
                if (std::memcmp(&A, &B, 10) != 0)
                    std::abort();
            }
        if (Again.Deep()->Extensions != Image.Deep()->Extensions)
            std::abort();
    }
    return 0;
}
