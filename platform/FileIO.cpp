#include "FileIO.h"

#include "Errors.h"

#include <QFileInfo>

void OpenForReading(QFile &File)
{
    if (QFileInfo(File.fileName()).isDir() || !File.open(QIODevice::ReadOnly))
        throw CannotOpenFile(QFileInfo(File.fileName()).absoluteFilePath());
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
