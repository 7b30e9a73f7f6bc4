#pragma once

#include "Session.h"

#include <QString>
#include <QStringList>

// The open dialog's filter: every extension a picture is read from, in any mix of cases.
QString OpenNameFilter();

// The save dialog's filters, the bitmap first.
QStringList SaveNameFilters();

// The name a picture chosen under Filter is written to: a name ending in the extension of a
// format written keeps it, and with it that format (".fz" and ".fits.fz" too); one ending in
// the extension of a format only read gives none; any other gets the filter's first extension.
// Filter may be given with or without its patterns.
QString SavedName(const QString &Chosen, const QString &Filter);
// Why Chosen, named as a format only read is, gets no name to be written to.
QString NotWrittenText(const QString &Chosen);
// The same among other filters than the pictures'.
QString SavedName(const QString &Chosen, const QString &Filter, const QStringList &Filters);

// The filters a stars layer of Picture may be saved under: the save dialog's, but FITS's alone
// for a FITS picture, whose layer has negative samples.
QStringList StarsLayerNameFilters(const PictureHolder &Picture);

// The filters of the star catalogue's save dialog, the table of values first.
QStringList CatalogueNameFilters();

// The filter a save starts under for a source: its own format's, which keeps its depth, when
// it came with full-depth samples; the bitmap's otherwise.
QString DefaultSaveFilter(const TLoadedFile &Source);

// "FITS", "TIFF", "PNG" or "BMP": what a picture saved under Name is written as.
QString SavedFormat(const QString &Name);
