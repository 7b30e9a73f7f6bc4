/*
 * Reads, writes and converts picture files by handing each path to its format's row. A conversion
 * first tries StreamPictureFile, which goes from file to file without making a picture here; when
 * that returns false, the input is loaded through ReadSamplesFor and written by WritePictureFile.
 * ReadsSamplesAlone decides both what ReadSamplesFor loads and which figure SamplesPeakFor gives,
 * so the two must keep sharing it.
 */
#include "PictureFile.h"

#include "Errors.h"
#include "FileIO.h"
#include "FitsPicture.h"
#include "Formats.h"
#include "ImageCodecs.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>

namespace {

// A 16-bit TIFF or PNG straight into a TIFF or PNG, or a FITS into a FITS: false, with nothing
// done, for any other pair.
bool StreamPictureFile(const QString &Input, const QString &Output)
{
    const TFormat *InputFormat = FormatOfPath(Input);
    const TFormat *OutputFormat = FormatOfPath(Output);
    if (InputFormat && OutputFormat && InputFormat->Id == TFormatId::Fits && OutputFormat->Id == TFormatId::Fits)
        return CopyFitsFile(Input, Output);
    // TIFF and PNG, which a row of 16-bit samples goes straight between.
    const auto KindOf = [](const QString &Path) -> std::optional<TFormatId> {
        const TFormat *Format = FormatOfPath(Path);
        if (Format && (Format->Id == TFormatId::Tiff || Format->Id == TFormatId::Png))
            return Format->Id;
        return std::nullopt;
    };
    const std::optional<TFormatId> From = KindOf(Input), To = KindOf(Output);
    if (!From || !To)
        return false;
    QFile File(Input);
    OpenForReading(File);
    const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(File, *From, QFileInfo(Input).absoluteFilePath());
    // A TIFF of floating-point samples has no decoder, and an 8-bit file or an interlaced PNG
    // cannot stream: these go back to the ordinary load, nothing having been written yet.
    if (!Decoder || !Decoder->CanStream())
        return false;
    CheckFrameSize(Decoder->Width(), Decoder->Height());
    TRowSource Source;
    Source.Width = Decoder->Width();
    Source.Height = Decoder->Height();
    Source.Channels = Decoder->Channels();
    Source.Bits = 16;
    Source.Rows = [&](int Y, void *Row) { Decoder->StreamRow(Y, static_cast<std::uint16_t *>(Row)); };
    SaveAtomically(Output, [&](QFileDevice &Out) {
        const bool Written = *To == TFormatId::Png ? WritePng(Out, Source) : WriteTiff(Out, Source);
        // Reads what follows the last row, so an input cut there throws before success is reported
        // to SaveAtomically.
        if (Written)
            Decoder->Finish();
        return Written;
    });
    return true;
}

bool WrittenFromSamples(const QString &Path)
{
    // False wherever WritePictureFile would end up with the BMP writer: a .bmp path, a JPEG, which
    // has no writer, or an extension no row lists.
    const TFormat *Format = FormatOfPath(Path);
    return Format && Format->Write && Format->Id != TFormatId::Bmp;
}

// A FITS file going to a format written from its samples needs neither its picture nor its
// frame's values.
bool ReadsSamplesAlone(const QString &Input, const QString &Output)
{
    return IsFitsPath(Input) && WrittenFromSamples(Output);
}

} // namespace

TPictureRead ReadPictureFile(const QString &Path)
{
    const TFormat *Format = FormatOfPath(Path);
    if (!Format)
        throw UnknownExtension();
    TPictureRead Read = Format->Read(Path);
    // Set here from the path because the reader is not told which row called it: Fits and
    // CompressedFits share ReadFitsPicture.
    Read.File.Format = Format;
    return Read;
}

TPictureRead ReadSamplesFor(const QString &Input, const QString &Output)
{
    if (ReadsSamplesAlone(Input, Output))
        return NamingTheFile(QFileInfo(Input).absoluteFilePath(), [&] { return FitsSamples(ReadFitsFile(Input)); });
    return ReadPictureFile(Input);
}

void WritePictureFile(const PictureHolder &Image, const QString &Path, const QStringList &History)
{
    const TFormat *Format = FormatOfPath(Path);
    (Format && Format->Write ? *Format : FormatOf(TFormatId::Bmp)).Write(Image, Path, History);
}

void ConvertPictureFile(const QString &Input, const QString &Output)
{
    if (StreamPictureFile(Input, Output))
        return;
    TPictureRead Read = ReadSamplesFor(Input, Output);
    PictureHolder Image;
    Image.Assign(std::move(Read.Picture), std::move(Read.Layer));
    WritePictureFile(Image, Output);
}

TLoadPeak LoadPeakOf(const QString &Path)
{
    const TFormat *Format = FormatOfPath(Path);
    // Unlike in ReadPictureFile, an unknown extension does not throw here: the file is measured as
    // a BMP.
    return (Format ? *Format : FormatOf(TFormatId::Bmp)).LoadPeak(Path);
}

TLoadMemory SamplesPeakFor(const QString &Input, const QString &Output)
{
    // A conversion that streams is not told apart: the figure is for the load made when
    // StreamPictureFile returns false.
    const TLoadPeak Peak = LoadPeakOf(Input);
    return ReadsSamplesAlone(Input, Output) ? Peak.SamplesAlone : Peak.Whole;
}
