#include "PictureFile.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FileIO.h"
#include "Formats.h"
#include "ImageCodecs.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

// The rows of a full-depth layer at 16 bits, each sample through Deep.SixteenOf: one- and
// two-byte samples through a table of every value, copied as they are when it changes none.
template <typename Stored>
TRowSource SixteenBitRows(const TDeepLayer &Deep, const TSampleVector<Stored> &Samples)
{
    TRowSource Source;
    Source.Width = Deep.Width;
    Source.Height = Deep.Height;
    Source.Channels = Deep.Channels;
    Source.Bits = 16;
    const int Channels = Deep.Channels;
    if constexpr (TKeys<Stored>::Tabled) {
        auto Table = std::make_shared<std::vector<quint16>>(TKeys<Stored>::Count);
        bool Same = std::is_same_v<Stored, quint16>;
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key) {
            (*Table)[Key] = Deep.SixteenOf(TKeys<Stored>::StoredOf(Key));
            Same = Same && (*Table)[Key] == Key;
        }
        Source.Rows = [&Deep, &Samples, Table, Same, Channels](int Y, void *Out) {
            for (int Channel = 0; Channel < Channels; ++Channel) {
                const Stored *From = Samples.data() + Deep.IndexOf(Channel, 0, Y);
                quint16 *To = static_cast<quint16 *>(Out) + Channel;
                if (Same)
                    for (int X = 0; X < Deep.Width; ++X)
                        To[std::size_t(X) * Channels] = quint16(From[X]);
                else
                    for (int X = 0; X < Deep.Width; ++X)
                        To[std::size_t(X) * Channels] = (*Table)[TKeys<Stored>::Of(From[X])];
            }
        };
    } else {
        Source.Rows = [&Deep, &Samples, Channels](int Y, void *Out) {
            for (int Channel = 0; Channel < Channels; ++Channel) {
                const Stored *From = Samples.data() + Deep.IndexOf(Channel, 0, Y);
                quint16 *To = static_cast<quint16 *>(Out) + Channel;
                for (int X = 0; X < Deep.Width; ++X)
                    To[std::size_t(X) * Channels] = Deep.SixteenOf(From[X]);
            }
        };
    }
    return Source;
}

// The picture at 8 bits: grey when every pixel is, red-green-blue otherwise.
TRowSource EightBitRows(const Bitmap24 &Picture)
{
    TRowSource Source;
    Source.Width = Picture.Width();
    Source.Height = Picture.Height();
    Source.Channels = IsGrey(Picture) ? 1 : 3;
    Source.Bits = 8;
    Source.Rows = [&Picture, Grey = Source.Channels == 1](int Y, void *Out) {
        const std::uint8_t *From = Picture.Row(Y);
        auto *To = static_cast<std::uint8_t *>(Out);
        for (int X = 0; X < Picture.Width(); ++X, From += 3) {
            if (Grey) {
                To[X] = From[0];
            } else {
                To[3 * X] = From[2];
                To[3 * X + 1] = From[1];
                To[3 * X + 2] = From[0];
            }
        }
    };
    return Source;
}

void WriteImageFile(const PictureHolder &Image, const QString &Path, TFormatId Format)
{
    const TDeepLayer *Deep = Image.Deep();
    const TRowSource Source =
        Deep ? std::visit([&](const auto &Samples) { return SixteenBitRows(*Deep, Samples); }, Deep->Samples)
             : EightBitRows(Image.Picture());
    SaveAtomically(Path, [&](QFileDevice &File) {
        return Format == TFormatId::Png ? WritePng(File, Source) : WriteTiff(File, Source);
    });
}

} // namespace

bool ConvertPictureFile(const QString &Input, const QString &Output)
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
        if (Written)
            Decoder->Finish();
        return Written;
    });
    return true;
}

bool WrittenFromSamples(const QString &Path)
{
    const TFormat *Format = FormatOfPath(Path);
    return Format && Format->Written && Format->Id != TFormatId::Bmp;
}

void WritePictureFile(const PictureHolder &Image, const QString &Path, const QStringList &History)
{
    const TFormat *Format = FormatOfPath(Path);
    switch (Format && Format->Written ? Format->Id : TFormatId::Bmp) {
    case TFormatId::Tiff:
    case TFormatId::Png: WriteImageFile(Image, Path, Format->Id); break;
    case TFormatId::Fits: WriteFitsFile(Image, Path, HistoryCards(History)); break;
    case TFormatId::CompressedFits: WriteFitsFile(Image, Path, HistoryCards(History), true); break;
    default: WriteBmpFile(Image.Picture(), Path);
    }
}
