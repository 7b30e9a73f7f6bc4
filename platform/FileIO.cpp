#include "FileIO.h"

#include "Errors.h"

#include <QFile>
#include <QFileInfo>

QByteArray ReadWholeFile(const QString &Path)
{
    const QString FullPath = QFileInfo(Path).absoluteFilePath();
    QFile File(Path);
    if (QFileInfo(Path).isDir() || !File.open(QIODevice::ReadOnly))
        throw CannotOpenFile(FullPath);
    const qint64 Size = File.size();
    QByteArray Bytes;
    Bytes.resize(Size);
    if (File.read(Bytes.data(), Size) != Size)
        throw CannotReadFile(FullPath);
    return Bytes;
}
