#pragma once

// The checksum convention of FITS: the data summed as it goes out, and a header's DATASUM and
// CHECKSUM made for it.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

// The data written out, summed on the way for DATASUM when Summed. Rows of any length: a byte
// counts at its place in the file's 4-byte words.
class TSummedOutput
{
public:
    TSummedOutput(QIODevice &File, bool Summed) : FFile(File), FSummed(Summed) {}

    bool Write(QByteArrayView Bytes);
    quint32 Sum() const;

private:
    void Add(QByteArrayView Bytes);

    QIODevice &FFile;
    bool FSummed;
    quint64 FSum = 0;
    qint64 FPlace = 0;
};

bool HasChecksums(const QByteArray &Header);
// Header with fresh DATASUM and CHECKSUM for data that sums to DataSum: the HDU then sums to
// all ones, as the checksum convention asks.
QByteArray WithChecksums(QByteArray Header, quint32 DataSum);
