#include "DepthFiles.h"

#include "clsTrame.h"

#include <QRegularExpression>

namespace {

const char *const BitmapFilter = "Image Bitmap (*.bmp)";

// "(*.tif *.tiff)" gives ".TIF", ".TIFF".
QStringList ExtensionsOf(const QString &Filter)
{
    QStringList Extensions;
    const QRegularExpression Pattern(QStringLiteral("\\*(\\.\\w+)"));
    for (auto Match = Pattern.globalMatch(Filter); Match.hasNext();)
        Extensions << Match.next().captured(1).toUpper();
    return Extensions;
}

QString AnyCase(const QString &Extension)
{
    QString Pattern = QStringLiteral("*.");
    for (const QChar Letter : Extension.mid(1))
        Pattern += QStringLiteral("[%1%2]").arg(Letter.toLower()).arg(Letter.toUpper());
    return Pattern;
}

} // namespace

QString OpenNameFilter()
{
    QStringList Patterns;
    for (const char *Extension : {".bmp", ".fit", ".fits", ".fts", ".tif", ".tiff", ".png", ".jpg", ".jpeg"})
        Patterns << AnyCase(QString::fromLatin1(Extension));
    return QStringLiteral("Fichiers Image (%1)").arg(Patterns.join(u' '));
}

QStringList SaveNameFilters()
{
    return {QString::fromLatin1(BitmapFilter), QStringLiteral("TIFF 16 bits (*.tif *.tiff)"),
            QStringLiteral("PNG 16 bits (*.png)"), QStringLiteral("FITS (*.fit *.fits *.fts)")};
}

QString SavedName(const QString &Chosen, const QString &Filter)
{
    // With the details hidden, the dialog names its filter without the patterns.
    QString Full = QString::fromLatin1(BitmapFilter);
    for (const QString &Known : SaveNameFilters())
        if (Known == Filter || Known.startsWith(Filter + QStringLiteral(" (")))
            Full = Known;
    const QStringList Own = ExtensionsOf(Full);
    if (Own.isEmpty() || Own.contains(UpperExtension(Chosen)))
        return Chosen;
    return Chosen + Own.first().toLower();
}
