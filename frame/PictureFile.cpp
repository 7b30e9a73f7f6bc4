#include "PictureFile.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FileIO.h"
#include "Formats.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

namespace {

bool IsGrey(const Bitmap24 &Picture)
{
    for (int Y = 0; Y < Picture.Height(); ++Y) {
        const std::uint8_t *Row = Picture.Row(Y);
        for (int X = 0; X < Picture.Width(); ++X)
            if (Row[3 * X] != Row[3 * X + 1] || Row[3 * X] != Row[3 * X + 2])
                return false;
    }
    return true;
}

void SaveAtomically(const QString &Path, const std::function<bool(QFileDevice &File)> &Write)
{
    if (!SaveSynced(Path, Write))
        throw CannotCreateFile(QFileInfo(Path).absoluteFilePath());
}

// Sixteen(Sample) of each sample: a one- or two-byte sample through a table of every value.
template <typename Stored>
auto SixteenOf(const TDeepLayer &Deep, const TSampleVector<Stored> &Samples)
{
    std::vector<quint16> Table(TKeys<Stored>::Count);
    if constexpr (TKeys<Stored>::Tabled)
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key)
            Table[Key] = Deep.SixteenOf(TKeys<Stored>::StoredOf(Key));
    return [&Deep, &Samples, Table = std::move(Table)](std::size_t Index) {
        if constexpr (TKeys<Stored>::Tabled)
            return Table[TKeys<Stored>::Of(Samples[Index])];
        else
            return Deep.SixteenOf(Samples[Index]);
    };
}

QImage SixteenBitImage(const TDeepLayer &Deep)
{
    const bool Grey = Deep.Channels == 1;
    QImage Out(Deep.Width, Deep.Height, Grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    if (Out.isNull())
        throw OutOfMemory();
    std::visit(
        [&](const auto &Samples) {
            const auto Sixteen = SixteenOf(Deep, Samples);
            for (int Y = 0; Y < Deep.Height; ++Y) {
                if (Grey) {
                    quint16 *Row = reinterpret_cast<quint16 *>(Out.scanLine(Y));
                    for (int X = 0; X < Deep.Width; ++X)
                        Row[X] = Sixteen(Deep.IndexOf(0, X, Y));
                } else {
                    QRgba64 *Row = reinterpret_cast<QRgba64 *>(Out.scanLine(Y));
                    for (int X = 0; X < Deep.Width; ++X)
                        Row[X] = QRgba64::fromRgba64(Sixteen(Deep.IndexOf(0, X, Y)), Sixteen(Deep.IndexOf(1, X, Y)),
                                                     Sixteen(Deep.IndexOf(2, X, Y)), 65535);
                }
            }
        },
        Deep.Samples);
    return Out;
}

QImage EightBitImage(const Bitmap24 &Picture)
{
    const bool Grey = IsGrey(Picture);
    QImage Out(Picture.Width(), Picture.Height(), Grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (Out.isNull())
        throw OutOfMemory();
    for (int Y = 0; Y < Picture.Height(); ++Y) {
        const std::uint8_t *Source = Picture.Row(Y);
        std::uint8_t *Row = Out.scanLine(Y);
        for (int X = 0; X < Picture.Width(); ++X) {
            if (Grey) {
                Row[X] = Source[3 * X];
            } else {
                Row[3 * X] = Source[3 * X + 2];
                Row[3 * X + 1] = Source[3 * X + 1];
                Row[3 * X + 2] = Source[3 * X];
            }
        }
    }
    return Out;
}

void WriteImageFile(const PictureHolder &Image, const QString &Path, const char *Format)
{
    const QImage Out = Image.Deep() ? SixteenBitImage(*Image.Deep()) : EightBitImage(Image.Picture());
    SaveAtomically(Path, [&](QFileDevice &File) {
        QImageWriter Writer(&File, Format);
        return Writer.write(Out);
    });
}

} // namespace

void WritePictureFile(const PictureHolder &Image, const QString &Path)
{
    const TFormat *Format = FormatOfPath(Path);
    switch (Format && Format->Written ? Format->Id : TFormatId::Bmp) {
    case TFormatId::Tiff: WriteImageFile(Image, Path, "tiff"); break;
    case TFormatId::Png: WriteImageFile(Image, Path, "png"); break;
    case TFormatId::Fits: WriteFitsFile(Image, Path); break;
    case TFormatId::CompressedFits: WriteFitsFile(Image, Path, {}, true); break;
    default: WriteBmpFile(Image.Picture(), Path);
    }
}
