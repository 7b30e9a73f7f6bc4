#include "FileIO.h"

#include "Errors.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <unistd.h>

void OpenForReading(QFile &File)
{
    if (QFileInfo(File.fileName()).isDir() || !File.open(QIODevice::ReadOnly))
        throw CannotOpenFile(QFileInfo(File.fileName()).absoluteFilePath());
}

bool SaveSynced(const QString &Path, const std::function<bool(QFileDevice &File)> &Write)
{
    QSaveFile File(Path);
    // Never fall back to writing over the file in place: that is how a picture gets lost.
    File.setDirectWriteFallback(false);
    // The toolkit's commit renames even after a write it could not finish (a full disk): only
    // an explicit flush tells.
    return File.open(QIODevice::WriteOnly) && Write(File) && File.flush() && File.commit();
}

void SaveAtomically(const QString &Path, const std::function<bool(QFileDevice &File)> &Write)
{
    if (!SaveSynced(Path, Write))
        throw CannotCreateFile(QFileInfo(Path).absoluteFilePath());
}

TFileBytes::TFileBytes(const QString &Path)
{
    QFile File(Path);
    OpenForReading(File);
    const qint64 Size = File.size();
    if (Size == 0)
        return;
    FBlock = AllocateLargeBlock<char>(std::size_t(Size));
    if (File.read(FBlock.get(), Size) != Size)
        throw CannotReadFile(QFileInfo(Path).absoluteFilePath());
    FSize = Size;
}

bool ReadAt(QFile &File, qint64 Offset, char *To, qint64 Count)
{
    const int Handle = File.handle();
    while (Count > 0 && Handle >= 0) {
        const ssize_t Read = ::pread(Handle, To, std::size_t(Count), off_t(Offset));
        if (Read < 0 && errno == EINTR)
            continue;
        if (Read <= 0)
            return false;
        To += Read, Offset += Read, Count -= Read;
    }
    return Count == 0;
}
