/*
 * Builds the file dialogs' filters from the table of formats and turns a chosen name and filter
 * into the name to write. For pictures, a known extension decides first, then the filter, then the
 * table's first entry. A format only read makes SavedName give an empty string, and NotWrittenText
 * then words the reason. The catalogue's names go by the text of their filters alone.
 */
#include "SaveFilters.h"

#include "Formats.h"
#include "StarsLayer.h"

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
    // The leading dot is skipped and put back here: ".TIF" gives "*.[tT][iI][fF]".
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
    if (const TFormat *Typed = FormatOfPath(Chosen))
        return Typed->Write ? Chosen : QString();
    const TFormat *Format = FormatOfSaveFilter(Filter);
    return Chosen + (Format ? *Format : Formats().front()).Extensions.first().toLower();
}

QString NotWrittenText(const QString &Chosen)
{
    QStringList Written;
    for (const TFormat &Format : Formats())
        if (Format.Write && !Written.contains(Format.StatusName))
            Written << Format.StatusName;
    // At least one format must be writable, since takeLast needs a non-empty list.
    const QString Last = Written.takeLast();
    // Chosen must end in a known extension: the format found for it is used without a null test.
    return QStringLiteral("%1 se lit mais ne s'enregistre pas : choisissez %2 ou %3")
        .arg(FormatOfPath(Chosen)->StatusName, Written.join(QStringLiteral(", ")), Last);
}

QString SavedName(const QString &Chosen, const QString &Filter, const QStringList &Filters)
{
    // With the details hidden, the dialog names its filter without the patterns.
    QString Full = Filters.first();
    // The added " (" makes a short name match whole: "Régions" finds "Régions (*.reg)". With no
    // match the first filter stands.
    for (const QString &Known : Filters)
        if (Known == Filter || Known.startsWith(Filter + QStringLiteral(" (")))
            Full = Known;
    const QStringList Own = ExtensionsOf(Full);
    // An extension of any of the filters is kept, not just the chosen one's: under the CSV filter
    // "a.reg" stays, while "a.txt" becomes "a.txt.csv".
    if (Own.isEmpty() || ExtensionsOf(Filters.join(u' ')).contains(UpperExtension(Chosen)))
        return Chosen;
    return Chosen + Own.first().toLower();
}

QStringList StarsLayerNameFilters(const PictureHolder &Picture)
{
    if (LayerFormOf(Picture) == TLayerForm::Difference)
        return {FormatOf(TFormatId::Fits).SaveFilter};
    return SaveNameFilters();
}

QStringList CatalogueNameFilters()
{
    return {QStringLiteral("Catalogue CSV (*.csv)"), QStringLiteral("Régions (*.reg)")};
}

QString DefaultSaveFilter(const TLoadedFile &Source)
{
    return (Source.Deep ? SaveFormatOf(*Source.Format) : Formats().front()).SaveFilter;
}

QString SavedFormat(const QString &Name)
{
    const TFormat *Format = FormatOfPath(Name);
    // Falls back on the same first format as SavedName does.
    return (Format && Format->Write ? *Format : Formats().front()).StatusName;
}
