#pragma once

#include <QString>
#include <QStringList>

// The open dialog's filter: every extension a picture is read from, in any mix of cases.
QString OpenNameFilter();

// The save dialog's filters, the bitmap first.
QStringList SaveNameFilters();

// The name a picture chosen under Filter is written to: under the bitmap filter, ".bmp" added
// to any other name; under another, its first extension added unless the name already ends in
// one of its own. Filter may be given with or without its patterns.
QString SavedName(const QString &Chosen, const QString &Filter);
