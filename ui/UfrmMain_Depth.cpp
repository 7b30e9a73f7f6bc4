/*
 * Builds the open and save dialogs' name filters and completes a chosen save name with an
 * extension of the filter picked.
 */
#include "DepthFiles.h"

#include "clsTrame.h"

#include <QRegularExpression>

namespace {

// "(*.tif *.tiff)" gives ".TIF", ".TIFF".
QStringList ExtensionsOf(const QString &Filter)
{
    QStringList Extensions;
    const QRegularExpression Pattern(QStringLiteral("\\*(\\.\\w+)"));
    for (auto Match = Pattern.globalMatch(Filter); Match.hasNext();)
        Extensions << Match.next().captured(1).toUpper();
    return Extensions;
}

// ".TIF" gives "*.[tT][iI][fF]", which matches the extension in either case.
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
    for (const QString &Extension : ReadExtensions())
        Patterns << AnyCase(Extension);
    return QStringLiteral("Fichiers Image (%1)").arg(Patterns.join(u' '));
}

QStringList SaveNameFilters()
{
    return SaveFilters();
}

QString SavedName(const QString &Chosen, const QString &Filter)
{
    // With the details hidden, the dialog names its filter without the patterns.
    QString Full = FormatOf(TFormatId::Bmp).SaveFilter;
    // A name that matches no known filter leaves the BMP one in force.
    for (const QString &Known : SaveNameFilters())
        if (Known == Filter || Known.startsWith(Filter + QStringLiteral(" (")))
            Full = Known;
    // "a.png" under "(*.tif *.tiff)" becomes "a.png.tif", while "a.TIFF" is kept as it is; a
    // filter with no extension to read adds nothing.
    const QStringList Own = ExtensionsOf(Full);
    if (Own.isEmpty() || Own.contains(UpperExtension(Chosen)))
        return Chosen;
    return Chosen + Own.first().toLower();
}
