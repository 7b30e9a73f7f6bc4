#pragma once

// The checksum convention of FITS: the data summed as it goes out, and a header's DATASUM and
// CHECKSUM made for it.

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <functional>

// The data written out, summed on the way for DATASUM when Summed. Rows of any length: a byte
// counts at its place in the file's 4-byte words.
class TSummedOutput
{
public:
    TSummedOutput(QIODevice &File, bool Summed) : FFile(File), FSummed(Summed) {}

    bool Write(QByteArrayView Bytes);
    // Rows of RowBytes each, Put(Row, To) making row Row (from 0) at To, about a megabyte of
    // them held at a time. Into a file, every worker makes bands of its own and writes each at
    // its place: the rows are made on every core while others go out, and the bytes and their
    // sum are the same whatever the cores.
    bool WriteRows(qint64 Rows, qsizetype RowBytes, const std::function<void(qint64 Row, char *To)> &Put);
    quint32 Sum() const;

private:
    void Add(QByteArrayView Bytes);
    bool WriteRowsInTurn(qint64 Rows, qsizetype RowBytes, const std::function<void(qint64 Row, char *To)> &Put);

    QIODevice &FFile;
    bool FSummed;
    quint64 FSum = 0;
    qint64 FPlace = 0;
};

bool HasChecksums(const QByteArray &Header);
// Header with fresh DATASUM and CHECKSUM for data that sums to DataSum: the HDU then sums to
// all ones, as the checksum convention asks.
QByteArray WithChecksums(QByteArray Header, quint32 DataSum);
