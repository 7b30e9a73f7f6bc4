#include "SourceFormat.h"

#include "clsTrame.h"

#include <QFile>
#include <QtEndian>

QString SourceFormat(const QString &Path, bool FullDepth)
{
    const QString Extension = UpperExtension(Path);
    const QString ChannelBits = QStringLiteral(" %1 bits").arg(FullDepth ? 16 : 8);
    if (Extension == QLatin1String(".TIF") || Extension == QLatin1String(".TIFF"))
        return QStringLiteral("TIFF") + ChannelBits;
    if (Extension == QLatin1String(".PNG"))
        return QStringLiteral("PNG") + ChannelBits;
    if (Extension == QLatin1String(".JPG") || Extension == QLatin1String(".JPEG"))
        return QStringLiteral("JPEG") + ChannelBits;
    QFile File(Path);
    const QByteArray Head = File.open(QIODevice::ReadOnly) ? File.read(2880) : QByteArray();
    if (Extension == QLatin1String(".BMP")) {
        if (Head.size() < 30 || !Head.startsWith("BM"))
            return QStringLiteral("BMP");
        return QStringLiteral("BMP %1 bits").arg(qFromLittleEndian<quint16>(Head.constData() + 28));
    }
    for (qsizetype Card = 0; Card + 80 <= Head.size(); Card += 80)
        if (Head.mid(Card, 9) == "BITPIX  =") {
            const int Bitpix = Head.mid(Card + 10, 20).trimmed().toInt();
            if (Bitpix < 0)
                return QStringLiteral("FITS %1 bits flottants").arg(-Bitpix);
            return QStringLiteral("FITS %1 bits").arg(Bitpix);
        }
    return QStringLiteral("FITS");
}
