#include "FrameMemory.h"

#include <QFile>

qint64 AvailableMemory()
{
    QFile File("/proc/meminfo");
    if (!File.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // A /proc file claims a size of 0: read it to its end rather than up to its size.
    for (const QByteArray &Line : File.readAll().split('\n'))
        if (Line.startsWith("MemAvailable:"))
            return Line.simplified().split(' ').value(1).toLongLong() * 1024;
    return 0;
}
