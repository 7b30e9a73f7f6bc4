#pragma once

#include "FormatId.h"
#include "LoadPeak.h"
#include "PictureRead.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class PictureHolder;

// One picture format, everything every part of the program says about it.
struct TFormat
{
    TFormatId Id;
    // Upper case with their dot; the first is the one a name gets when it has none of them.
    QStringList Extensions;
    // What the status line calls it.
    QString StatusName;
    // The save dialog's filter, empty when the dialog does not offer it.
    QString SaveFilter;
    // What batch --format calls it (also its outputs' extension), empty when not offered.
    QString CliName;
    // The most a load of a file of it holds in memory, from the file's header (LoadPeak.h).
    TLoadPeak (*LoadPeak)(const QString &Path);
    // Its reader (FormatCodecs.h), of a file or of the same bytes already in memory.
    TPictureRead (*Read)(const QString &Path);
    TPictureRead (*ReadBytes)(const QByteArray &Bytes);
    // Its writer, none when it is not written.
    void (*Write)(const PictureHolder &Image, const QString &Path, const QStringList &History);
};

// Every format, in the order the dialogs list them.
const std::vector<TFormat> &Formats();

// A path's extension in capitals, with its dot: everything from the last dot, unless a folder
// separator comes after it. "/", "\" and ":" all count as separators, whatever the system, so
// that "photos.2005/image" and "D:photos.2005\image" have none.
QString UpperExtension(const QString &Path);

// The format Path's extension names, whether read or written; none for any other name.
const TFormat *FormatOfPath(const QString &Path);
// Whether Path names a FITS file, plain or tile-compressed.
bool IsFitsPath(const QString &Path);
// Path without its extension: for a compressed FITS also the FITS extension before ".fz", so
// that "m42.fits.fz" and "m42.fz" both give "m42".
QString WithoutExtension(const QString &Path);
// The format whose save filter is Filter, given with or without its patterns; none for any other.
const TFormat *FormatOfSaveFilter(const QString &Filter);
// The format with that id; every id has one.
const TFormat &FormatOf(TFormatId Id);
// The format a picture read as Source is saved as to keep its depth: its own, or the one of
// the same name that the save dialog offers (FITS for a compressed FITS); the bitmap when the
// dialog offers none (JPEG).
const TFormat &SaveFormatOf(const TFormat &Source);
// The format batch --format Name names (lower case), none for any other.
const TFormat *FormatOfCliName(const QString &Name);
// The extensions of the formats read, lower case with their dot, in the table's order.
QStringList ReadExtensions();
// The save dialog's filters, in the table's order.
QStringList SaveFilters();
// The names batch --format takes.
QStringList CliNames();
