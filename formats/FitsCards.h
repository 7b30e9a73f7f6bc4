#pragma once

// What every part of the FITS codec says of cards and blocks, reading, writing or compressing.

#include "Errors.h"

#include <QByteArray>
#include <QString>

constexpr qint64 FitsBlockSize = 2880;
constexpr qint64 FitsCardSize = 80;

// "Fichier FITS incorrect : Cause".
QuivanError BadFits(const QString &Cause);

// An 80-byte header card: "KEYWORD = value", the value right-aligned to column 30.
QByteArray FitsCard(const char *Keyword, const QByteArray &Value);
// Text as a card: cut or filled with blanks to 80 bytes.
QByteArray FitsText(const QByteArray &Text);
