#include "SaveFilters.h"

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
    return SavedName(Chosen, Filter, SaveNameFilters());
}

QString SavedName(const QString &Chosen, const QString &Filter, const QStringList &Filters)
{
    // With the details hidden, the dialog names its filter without the patterns.
    QString Full = Filters.first();
    for (const QString &Known : Filters)
        if (Known == Filter || Known.startsWith(Filter + QStringLiteral(" (")))
            Full = Known;
    const QStringList Own = ExtensionsOf(Full);
    if (Own.isEmpty() || ExtensionsOf(Filters.join(u' ')).contains(UpperExtension(Chosen)))
        return Chosen;
    return Chosen + Own.first().toLower();
}

QStringList CatalogueNameFilters()
{
    return {QStringLiteral("Catalogue CSV (*.csv)"), QStringLiteral("Régions (*.reg)")};
}

QString DefaultSaveFilter(const QString &SourceFormat)
{
    const QStringList Filters = SaveNameFilters();
    if (SourceFormat.startsWith(QLatin1String("FITS")))
        return Filters[3];
    if (SourceFormat == QLatin1String("TIFF 16 bits"))
        return Filters[1];
    if (SourceFormat == QLatin1String("PNG 16 bits"))
        return Filters[2];
    return Filters[0];
}

QString SavedFormat(const QString &Name)
{
    const QString Extension = UpperExtension(Name);
    for (const char *Format : {"TIFF", "PNG", "FITS"})
        for (const QString &Filter : SaveNameFilters())
            if (Filter.startsWith(QLatin1String(Format)) && ExtensionsOf(Filter).contains(Extension))
                return QString::fromLatin1(Format);
    return QStringLiteral("BMP");
}
