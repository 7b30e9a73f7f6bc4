#include "FileIO.h"

#include "Errors.h"

#include <QFileInfo>

void OpenForReading(QFile &File)
{
    if (QFileInfo(File.fileName()).isDir() || !File.open(QIODevice::ReadOnly))
        throw CannotOpenFile(QFileInfo(File.fileName()).absoluteFilePath());
}

QByteArray ReadWholeFile(const QString &Path)
{
    QFile File(Path);
    OpenForReading(File);
    const qint64 Size = File.size();
    QByteArray Bytes;
    Bytes.resize(Size);
    if (File.read(Bytes.data(), Size) != Size)
        throw CannotReadFile(QFileInfo(Path).absoluteFilePath());
    return Bytes;
}
