#pragma once

// What each row of the format table reads and writes a picture with. A reader takes the whole
// file (or the same bytes already in memory) and refuses it before anything is kept; a writer
// writes beside Path and renames over it, History (the steps that made the picture) going
// where the format has room for it.

#include "PictureHolder.h"
#include "PictureRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

TPictureRead ReadBmpPicture(const QString &Path);
TPictureRead ReadBmpBytes(const QByteArray &Bytes);
void WriteBmpPicture(const PictureHolder &Image, const QString &Path, const QStringList &History);

TPictureRead ReadTiffPicture(const QString &Path);
TPictureRead ReadTiffBytes(const QByteArray &Bytes);
void WriteTiffPicture(const PictureHolder &Image, const QString &Path, const QStringList &History);

TPictureRead ReadPngPicture(const QString &Path);
TPictureRead ReadPngBytes(const QByteArray &Bytes);
void WritePngPicture(const PictureHolder &Image, const QString &Path, const QStringList &History);

// FITS, its image tile-compressed or not alike.
TPictureRead ReadFitsPicture(const QString &Path);
TPictureRead ReadFitsBytes(const QByteArray &Bytes);
void WriteFitsPicture(const PictureHolder &Image, const QString &Path, const QStringList &History);
void WriteCompressedFitsPicture(const PictureHolder &Image, const QString &Path, const QStringList &History);

TPictureRead ReadJpegPicture(const QString &Path);
TPictureRead ReadJpegBytes(const QByteArray &Bytes);
