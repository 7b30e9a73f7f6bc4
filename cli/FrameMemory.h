#pragma once

#include <QString>
#include <QtGlobal>

// MemAvailable of the system, in bytes; 0 when the system does not say.
qint64 AvailableMemory();
