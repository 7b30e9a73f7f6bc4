// The catalogue and the mask as files.
#include "Stars.h"

#include "Errors.h"
#include "FileIO.h"

#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

struct TFitsPlace
{
    double X;
    double Y;
};

// FITS counts pixels from 1. In a frame 100 rows high, a star at Y = 0 gets row 100 when rows run
// from the bottom and row 1 otherwise; at Y = 99 it gets 1 or 100.
TFitsPlace FitsPlace(const TStarCatalogue &Catalogue, const TStar &Star, bool RowsFromBottom)
{
    return {Star.X + 1, RowsFromBottom ? Catalogue.Height - Star.Y : Star.Y + 1};
}

QByteArray CsvLines(const TStarCatalogue &Catalogue, bool RowsFromBottom)
{
    QByteArray Text = "x,y,flux,fwhm,peak,saturated,sky,roundness,star,radius\n";
    char Line[256];
    for (const TStar &Star : Catalogue.Stars) {
        const TFitsPlace At = FitsPlace(Catalogue, Star, RowsFromBottom);
        // The values follow the order of the header line above; the last column, "radius", is the
        // star's Reach.
        std::snprintf(Line, sizeof Line, "%.3f,%.3f,%.6g,%.3f,%.6g,%d,%.6g,%.3f,%d,%.1f\n", At.X, At.Y, Star.Flux,
                      Star.Fwhm, Star.Peak, Star.Saturated ? 1 : 0, Star.Sky, Star.Roundness, Star.IsStar ? 1 : 0, Star.Reach);
        Text += Line;
    }
    return Text;
}

// Circles of one FWHM's radius: a star drawn round its core, a source that is no star in red.
QByteArray RegionLines(const TStarCatalogue &Catalogue, bool RowsFromBottom)
{
    QByteArray Text = "# Region file format: DS9 version 4.1\nglobal color=green\nimage\n";
    char Line[160];
    for (const TStar &Star : Catalogue.Stars) {
        const TFitsPlace At = FitsPlace(Catalogue, Star, RowsFromBottom);
        // The radius is at least one pixel, so that a very narrow source still shows as a circle.
        std::snprintf(Line, sizeof Line, "circle(%.3f,%.3f,%.3f)%s\n", At.X, At.Y, std::max(Star.Fwhm, 1.0),
                      Star.IsStar ? "" : " # color=red");
        Text += Line;
    }
    return Text;
}

} // namespace

void WriteCatalogue(const TStarCatalogue &Catalogue, const QString &Path, bool RowsFromBottom)
{
    // The suffix alone picks the format, whatever its case; an unknown one throws before anything
    // is saved.
    const QString Extension = QFileInfo(Path).suffix().toLower();
    QByteArray Text;
    if (Extension == QLatin1String("csv"))
        Text = CsvLines(Catalogue, RowsFromBottom);
    else if (Extension == QLatin1String("reg"))
        Text = RegionLines(Catalogue, RowsFromBottom);
    else
        throw UnknownExtension();
    // A short write makes the callback return false.
    SaveAtomically(Path, [&](QFileDevice &File) { return File.write(Text) == Text.size(); });
}

// Nine bytes a pixel (4 + 3 + 2): a 1000 x 1000 frame needs 9,000,000. The 64-bit parameters keep
// the product from overflowing int on large frames.
qint64 StarMaskBytes(qint64 Width, qint64 Height)
{
    // The footprints as floats, the picture's three bytes and the samples' two, a pixel each.
    return Width * Height * (qint64(sizeof(float)) + 3 + qint64(sizeof(quint16)));
}

PictureHolder MaskPicture(const TStarCatalogue &Catalogue)
{
    const std::vector<float> Mask = StarMask(Catalogue);
    Bitmap24 Picture(Catalogue.Width, Catalogue.Height);
    auto Deep = std::make_unique<TDeepLayer>();
    Deep->Width = Catalogue.Width;
    Deep->Height = Catalogue.Height;
    Deep->Channels = 1;
    TSampleVector<quint16> Samples(Mask.size());
    for (int Y = 0; Y < Catalogue.Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        for (int X = 0; X < Catalogue.Width; ++X) {
            const std::size_t At = std::size_t(Y) * std::size_t(Catalogue.Width) + std::size_t(X);
            // The mask must lie within 0 to 1 for the result to fit 16 bits. A mask of 0.5 gives
            // 32767.5, rounded to 32768, which the line below scales to 127.502 and so to 128.
            const quint16 Value = quint16(std::lround(double(Mask[At]) * 65535));
            Samples[At] = Value;
            // The same byte goes to all three channels, which makes the pixel grey.
            std::memset(Row + 3 * X, int(RoundHalfEven(Extended(Value) * 255 / 65535)), 3);
        }
    }
    Deep->Samples = std::move(Samples);
    // The rule is given the two ends of the 16-bit scale instead of the samples, so it does not
    // depend on what the mask holds.
    Deep->Rule.Add(0, true);
    Deep->Rule.Add(65535, true);
    PictureHolder Holder;
    Holder.Assign(std::move(Picture), std::move(Deep));
    return Holder;
}
