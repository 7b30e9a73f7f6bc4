#pragma once

#include "PictureHolder.h"

#include <QString>
#include <QStringList>

// The names batch --format takes; each is also the extension its outputs get.
extern const QStringList OutputFormats;
// Whether outputs of Format can be written yet.
bool IsWritten(const QString &Format);

// Every output of the tool, of either form, is written here: beside Path and then renamed
// over it, so that a failure leaves neither half a file nor a changed one (CannotCreateFile).
void WriteOutput(const PictureHolder &Image, const QString &Path);
