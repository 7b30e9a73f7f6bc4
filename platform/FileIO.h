#pragma once

#include "LargeBlock.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <functional>

// Opens File for reading; CannotOpenFile with the full path otherwise (a folder included).
void OpenForReading(QFile &File);

// Write(File) into a file beside Path, then, once it is on the disk, renamed over Path: a
// failure leaves no half-written file and the old one in place. Failed when any of it failed,
// Write saying whether every byte went out; DiskFull when the disk had no room for them.
enum class TSaved { Saved, Failed, DiskFull };
TSaved SaveSynced(const QString &Path, const std::function<bool(QFileDevice &File)> &Write);
// The same, CannotCreateFile with the full path when any of it failed.
void SaveAtomically(const QString &Path, const std::function<bool(QFileDevice &File)> &Write);

// Count bytes of an open File from Offset into To, with a read that moves no shared position:
// workers may read pieces of one file side by side. False when they could not all be read.
bool ReadAt(QFile &File, qint64 Offset, char *To, qint64 Count);
// Count bytes from From into an open File at Offset, the same way: workers may write pieces
// of one file side by side. False when they could not all go out.
bool WriteAt(QFileDevice &File, qint64 Offset, const char *From, qint64 Count);

// A whole file in memory, read at once into large pages (see LargeBlock.h): a file of tens of
// megabytes in small pages costs more in page faults than in reading.
class TFileBytes
{
public:
    // CannotOpenFile or CannotReadFile otherwise.
    explicit TFileBytes(const QString &Path);
    QByteArrayView View() const { return {FBlock.get(), FSize}; }

private:
    LargeBlock<char> FBlock;
    qint64 FSize = 0;
};
