#pragma once

// Where a FITS file's bytes are read from, and a file opened for reading a piece at a time.

#include "FileIO.h"
#include "FitsHeader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QString>

// Where a FITS file's bytes come from: memory that holds them all, or the file itself, read
// a piece at a time after its header, so that a frame's samples are never held twice.
class TFitsBytes
{
public:
    explicit TFitsBytes(QByteArrayView All) : FHead(All), FSize(All.size()) {}
    TFitsBytes(QFile &File, QByteArrayView Head) : FFile(&File), FHead(Head), FSize(File.size()) {}

    qint64 Size() const { return FSize; }
    // Every byte in memory; in a file, its header up to the end of END's block.
    QByteArrayView Head() const { return FHead; }
    // Count bytes from Offset, which lie within the file: valid until the next call.
    QByteArrayView Piece(qint64 Offset, qint64 Count)
    {
        if (!FFile)
            return FHead.sliced(Offset, Count);
        FBuffer.resize(Count);
        if (!FFile->seek(Offset) || FFile->read(FBuffer.data(), Count) != Count)
            throw CannotReadFile(QFileInfo(*FFile).absoluteFilePath());
        return FBuffer;
    }

    // Whether PieceInto reads into its buffer rather than pointing into memory.
    bool ReadsFile() const { return FFile != nullptr; }
    // Piece for workers reading side by side, each into a Buffer of its own, Piece then pointing
    // at the bytes: false when they could not be read.
    bool PieceInto(qint64 Offset, qint64 Count, QByteArray &Buffer, const char *&Piece) const
    {
        if (!FFile) {
            Piece = FHead.data() + Offset;
            return true;
        }
        Buffer.resize(Count);
        Piece = Buffer.constData();
        return ReadAt(*FFile, Offset, Buffer.data(), Count);
    }
    QString Path() const { return FFile ? QFileInfo(*FFile).absoluteFilePath() : QString(); }

private:
    QFile *FFile = nullptr;
    QByteArrayView FHead;
    qint64 FSize = 0;
    QByteArray FBuffer;
};

// A FITS file open for reading and its header read from its first blocks, which holds only
// when ReadsFromItsHead(Header); then its bytes are read a piece at a time.
struct TOpenFits
{
    explicit TOpenFits(const QString &Path);

    QFile File;
    QByteArray Head;
    TFitsHeader Header;
};
