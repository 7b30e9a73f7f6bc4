#pragma once

#include <QByteArray>
#include <QString>

// The whole file in one read; CannotOpenFile or CannotReadFile otherwise.
QByteArray ReadWholeFile(const QString &Path);
