/*
 * Joins the format's name and the depth, where a negative depth means floating-point samples.
 */
#include "SourceFormat.h"

QString SourceFormat(const TLoadedFile &File)
{
    const QString &Name = File.Format->StatusName;
    if (File.Bits < 0)
        return QStringLiteral("%1 %2 bits flottants").arg(Name).arg(-File.Bits);
    return QStringLiteral("%1 %2 bits").arg(Name).arg(File.Bits);
}
