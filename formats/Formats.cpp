/*
 * Answers questions about picture formats by searching one table. UpperExtension reduces a path to
 * its extension in capitals and FormatOfPath looks that up in the rows; IsFitsPath and
 * WithoutExtension build on the result. Lookups by filter, id or command-line name compare a row's
 * own fields, an empty SaveFilter or CliName meaning the row is not offered there.
 */
#include "Formats.h"

#include "FormatCodecs.h"
#include "LoadPeak.h"

#include <algorithm>

const std::vector<TFormat> &Formats()
{
    // Built on the first call and never changed after, so the row addresses handed out stay valid.
    // BMP must stay first: SaveFormatOf falls back on the front row.
    static const std::vector<TFormat> Table{
        {TFormatId::Bmp, {".BMP"}, "BMP", "Image Bitmap (*.bmp)", "bmp", BmpLoadPeak, ReadBmpPicture, ReadBmpBytes,
         WriteBmpPicture},
        {TFormatId::Tiff, {".TIF", ".TIFF"}, "TIFF", "TIFF 16 bits (*.tif *.tiff)", "tif", TiffLoadPeak,
         ReadTiffPicture, ReadTiffBytes, WriteTiffPicture},
        {TFormatId::Png, {".PNG"}, "PNG", "PNG 16 bits (*.png)", "png", PngLoadPeak, ReadPngPicture, ReadPngBytes,
         WritePngPicture},
        {TFormatId::Fits, {".FIT", ".FITS", ".FTS"}, "FITS", "FITS (*.fit *.fits *.fts)", "fits", FitsLoadPeak,
         ReadFitsPicture, ReadFitsBytes, WriteFitsPicture},
        {TFormatId::CompressedFits, {".FZ"}, "FITS", "", "fits.fz", CompressedFitsLoadPeak, ReadFitsPicture,
         ReadFitsBytes, WriteCompressedFitsPicture},
        {TFormatId::Jpeg, {".JPG", ".JPEG"}, "JPEG", "", "", JpegLoadPeak, ReadJpegPicture, ReadJpegBytes, nullptr},
    };
    return Table;
}

QString UpperExtension(const QString &Path)
{
    for (qsizetype I = Path.size() - 1; I >= 0; --I) {
        const QChar C = Path[I];
        if (C == u'.') {
            QString Extension = Path.mid(I);
            // Only a to z are raised, so the result does not depend on the locale.
            for (QChar &Letter : Extension)
                if (Letter >= u'a' && Letter <= u'z')
                    Letter = QChar(Letter.unicode() - u'a' + u'A');
            return Extension;
        }
        if (C == u'\\' || C == u':' || C == u'/')
            break;
    }
    return {};
}

const TFormat *FormatOfPath(const QString &Path)
{
    const QString Extension = UpperExtension(Path);
    for (const TFormat &Format : Formats())
        if (Format.Extensions.contains(Extension))
            return &Format;
    return nullptr;
}

bool IsFitsPath(const QString &Path)
{
    const TFormat *Format = FormatOfPath(Path);
    return Format && (Format->Id == TFormatId::Fits || Format->Id == TFormatId::CompressedFits);
}

QString WithoutExtension(const QString &Path)
{
    QString Stem = Path.chopped(UpperExtension(Path).size());
    const TFormat *Format = FormatOfPath(Path);
    // Only a FITS extension goes along with ".fz": "a.fit.fz" gives "a", while "a.bmp.fz" gives
    // "a.bmp".
    if (Format && Format->Id == TFormatId::CompressedFits && FormatOf(TFormatId::Fits).Extensions.contains(UpperExtension(Stem)))
        Stem.chop(UpperExtension(Stem).size());
    return Stem;
}

const TFormat *FormatOfSaveFilter(const QString &Filter)
{
    // The added " (" makes a filter given without its patterns match whole: "PNG 16 bits" finds
    // its row, "PNG" alone does not. The empty test keeps an empty Filter from matching a row
    // without a save filter.
    for (const TFormat &Format : Formats())
        if (!Format.SaveFilter.isEmpty() && (Format.SaveFilter == Filter || Format.SaveFilter.startsWith(Filter + QStringLiteral(" ("))))
            return &Format;
    return nullptr;
}

const TFormat &FormatOf(TFormatId Id)
{
    // Dereferenced without a test for the end, so a new TFormatId needs its row in the table.
    return *std::find_if(Formats().begin(), Formats().end(), [Id](const TFormat &Format) { return Format.Id == Id; });
}

const TFormat &SaveFormatOf(const TFormat &Source)
{
    // CompressedFits shares the status name "FITS" but has no save filter, so the search passes
    // over it and lands on the Fits row.
    const auto Kept = std::find_if(Formats().begin(), Formats().end(), [&](const TFormat &Format) {
        return !Format.SaveFilter.isEmpty() && Format.StatusName == Source.StatusName;
    });
    return Kept != Formats().end() ? *Kept : Formats().front();
}

const TFormat *FormatOfCliName(const QString &Name)
{
    for (const TFormat &Format : Formats())
        if (!Format.CliName.isEmpty() && Format.CliName == Name)
            return &Format;
    return nullptr;
}

QStringList ReadExtensions()
{
    QStringList Extensions;
    for (const TFormat &Format : Formats())
        for (const QString &Extension : Format.Extensions)
            Extensions << Extension.toLower();
    return Extensions;
}

QStringList SaveFilters()
{
    QStringList Filters;
    for (const TFormat &Format : Formats())
        if (!Format.SaveFilter.isEmpty())
            Filters << Format.SaveFilter;
    return Filters;
}

QStringList CliNames()
{
    QStringList Names;
    for (const TFormat &Format : Formats())
        if (!Format.CliName.isEmpty())
            Names << Format.CliName;
    return Names;
}
