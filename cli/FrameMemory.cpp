#include "FrameMemory.h"

#include "FitsCodec.h"
#include "Formats.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// A bitmap's header gives its size (a run-length file holds far more pixels than bytes); a
// FITS file holds at least one byte for each pixel, and a compressed one, decompressed in
// memory, as many as its image's header says.
qint64 PixelCount(const QString &Input)
{
    const TFormat *Format = FormatOfPath(Input);
    if (Format && Format->Id == TFormatId::CompressedFits) {
        QFile File(Input);
        return File.open(QIODevice::ReadOnly) ? CompressedShape(File.read(16 * FitsBlockSize)).Bytes : 0;
    }
    if (!Format || Format->Id != TFormatId::Bmp)
        return QFileInfo(Input).size();
    QImageReader Reader(Input, "bmp");
    Reader.setDecideFormatFromContent(false);
    const QSize Size = Reader.size();
    return qAbs(qint64(Size.width())) * qAbs(qint64(Size.height()));
}

} // namespace

qint64 FramePeak(const QString &Input)
{
    const qint64 Pixels = PixelCount(Input);
    // A compressed file's image sits in memory decompressed while it is read.
    const bool Compressed = FormatOfPath(Input) == &FormatOf(TFormatId::CompressedFits);
    return Pixels * FrameBytesPerPixel + QFileInfo(Input).size() + (Compressed ? Pixels : 0);
}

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
