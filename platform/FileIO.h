#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens File for reading; CannotOpenFile with the full path otherwise (a folder included).
void OpenForReading(QFile &File);

// The whole file in one read; CannotOpenFile or CannotReadFile otherwise.
QByteArray ReadWholeFile(const QString &Path);
