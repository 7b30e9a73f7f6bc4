#include "FileIO.h"

#include "Errors.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

void OpenForReading(QFile &File)
{
    if (QFileInfo(File.fileName()).isDir() || !File.open(QIODevice::ReadOnly))
        throw CannotOpenFile(QFileInfo(File.fileName()).absoluteFilePath());
}

namespace {

// Less room than a few blocks left in Path's folder: a write that failed there found none.
bool NoRoomBeside(const QString &Path)
{
    constexpr unsigned long long Few = 64 * 1024;
    struct statvfs Disk {};
    return statvfs(QFile::encodeName(QFileInfo(Path).absolutePath()).constData(), &Disk) == 0
           && static_cast<unsigned long long>(Disk.f_bavail) * Disk.f_frsize < Few;
}

} // namespace

TSaved SaveSynced(const QString &Path, const std::function<bool(QFileDevice &File)> &Write)
{
    QSaveFile File(Path);
    // Never fall back to writing over the file in place: that is how a picture gets lost.
    File.setDirectWriteFallback(false);
    // The toolkit's commit renames even after a write it could not finish (a full disk): only
    // an explicit flush tells.
    if (File.open(QIODevice::WriteOnly) && Write(File) && File.flush() && File.commit())
        return TSaved::Saved;
    // Asked while the unfinished file still takes its room: the toolkit does not always say
    // that a write found none.
    return File.error() == QFileDevice::ResourceError || NoRoomBeside(Path) ? TSaved::DiskFull : TSaved::Failed;
}

void SaveAtomically(const QString &Path, const std::function<bool(QFileDevice &File)> &Write)
{
    const TSaved Saved = SaveSynced(Path, Write);
    if (Saved != TSaved::Saved)
        throw CannotCreateFile(QFileInfo(Path).absoluteFilePath(), Saved == TSaved::DiskFull);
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

bool WriteAt(QFileDevice &File, qint64 Offset, const char *From, qint64 Count)
{
    const int Handle = File.handle();
    while (Count > 0 && Handle >= 0) {
        const ssize_t Written = ::pwrite(Handle, From, std::size_t(Count), off_t(Offset));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return false;
        From += Written, Offset += Written, Count -= Written;
    }
    return Count == 0;
}
