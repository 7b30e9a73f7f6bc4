/*
 * Turns a picture in memory, or a 16-bit image file streamed row by row, into a file whose format
 * follows the target's extension. TIFF and PNG go through a TRowSource, whose Rows callback fills
 * one interleaved row at a time; FITS is a padded header followed by planes written bottom row
 * first. Full-depth samples are used when the holder has them, the 24-bit picture otherwise. These
 * three formats are saved through SaveAtomically, where a writer that returns false ends in
 * CannotCreateFile. The row callbacks keep references, so the picture must stay alive until the
 * save is over.
 */
#include "PictureFile.h"

#include "BmpFile.h"
#include "Errors.h"
#include "FileIO.h"
#include "ImageCodecs.h"
#include "clsTrame.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

namespace {

constexpr qsizetype FitsBlock = 2880;
constexpr qsizetype FitsCardSize = 80;

// Stops at the first pixel whose three bytes differ; a picture without pixels counts as grey. The
// channel count of 8-bit output rests on this, so a single pixel of 10, 10, 11 makes the whole
// file three-channel.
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
        // The rows are asked for after this function has returned, so the callback has to own the
        // table; the shared pointer lets copies of the callback use one table.
        auto Table = std::make_shared<std::vector<quint16>>(TKeys<Stored>::Count);
        // Only quint16 samples can skip the table, and only if every entry maps to itself: one
        // changed entry sends all the rows through the lookup.
        bool Same = std::is_same_v<Stored, quint16>;
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key) {
            (*Table)[Key] = Deep.SixteenOf(TKeys<Stored>::StoredOf(Key));
            Same = Same && (*Table)[Key] == Key;
        }
        Source.Rows = [&Deep, &Samples, Table, Same, Channels](int Y, void *Out) {
            for (int Channel = 0; Channel < Channels; ++Channel) {
                const Stored *From = Samples.data() + Deep.IndexOf(Channel, 0, Y);
                // Planes become interleaved samples: each channel starts at its own offset and
                // steps by Channels, so with three channels the second one's sample at X = 2 lands
                // at index 7.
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

void WriteImageFile(const PictureHolder &Image, const QString &Path, TImageKind Kind)
{
    const TDeepLayer *Deep = Image.Deep();
    const TRowSource Source =
        Deep ? std::visit([&](const auto &Samples) { return SixteenBitRows(*Deep, Samples); }, Deep->Samples)
             : EightBitRows(Image.Picture());
    SaveAtomically(Path, [&](QFileDevice &File) {
        return Kind == TImageKind::Png ? WritePng(File, Source) : WriteTiff(File, Source);
    });
}

// The header of a picture that did not come from FITS: the rows written bottom first, so
// that reading it back gives the same frame.
QByteArray NewHeader(int Bitpix, int Width, int Height, int Channels)
{
    QByteArray Cards = FitsCard("SIMPLE", "T") + FitsCard("BITPIX", QByteArray::number(Bitpix))
                       + FitsCard("NAXIS", Channels == 3 ? "3" : "2") + FitsCard("NAXIS1", QByteArray::number(Width))
                       + FitsCard("NAXIS2", QByteArray::number(Height));
    if (Channels == 3)
        Cards += FitsCard("NAXIS3", "3");
    // FITS has no unsigned 16-bit type, so the samples are stored less 32768 and BZERO tells a
    // reader to add it back. This pairs with SixteenAsSigned in WriteStoredData: changing one
    // without the other shifts every value.
    if (Bitpix == 16)
        Cards += FitsCard("BZERO", "32768") + FitsCard("BSCALE", "1");
    return Cards;
}

QByteArray CardText(const QByteArray &Text)
{
    return Text.leftJustified(FitsCardSize, ' ', true);
}

QByteArray Padded(QByteArray Bytes, char Filler)
{
    // Bytes that already fill whole blocks gain nothing. Nine cards make 720 bytes, so 2160
    // fillers complete the block.
    const qsizetype Rest = Bytes.size() % FitsBlock;
    if (Rest != 0)
        Bytes.append(FitsBlock - Rest, Filler);
    return Bytes;
}

// The samples plane by plane, the bottom row first, big-endian, a row at a time: the whole
// data is never held twice.
template <typename Stored>
bool WriteStoredData(QIODevice &File, const TDeepLayer &Deep, const TSampleVector<Stored> &Samples, bool SixteenAsSigned)
{
    QByteArray Row(qsizetype(Deep.Width) * qsizetype(sizeof(Stored)), '\0');
    for (int Channel = 0; Channel < Deep.Channels; ++Channel)
        for (int Y = Deep.Height - 1; Y >= 0; --Y) {
            const Stored *Source = Samples.data() + Deep.IndexOf(Channel, 0, Y);
            char *Next = Row.data();
            for (int X = 0; X < Deep.Width; ++X, Next += sizeof(Stored)) {
                if constexpr (std::is_same_v<Stored, quint16>) {
                    if (SixteenAsSigned) {
                        // 0 becomes -32768, 32768 becomes 0 and 65535 becomes 32767. Samples of a
                        // FITS source skip this, because their own header still describes the
                        // stored numbers.
                        qToBigEndian<qint16>(qint16(int(Source[X]) - 32768), Next);
                        continue;
                    }
                }
                qToBigEndian<Stored>(Source[X], Next);
            }
            if (File.write(Row) != Row.size())
                return false;
        }
    return true;
}

// Planes red, green, blue; bytes blue, green, red.
bool WriteEightBitData(QIODevice &File, const Bitmap24 &Picture, int Channels)
{
    QByteArray Row(Picture.Width(), '\0');
    for (int Channel = 0; Channel < Channels; ++Channel)
        for (int Y = Picture.Height() - 1; Y >= 0; --Y) {
            // Plane 0 is red, the last byte of a pixel, so channels 0, 1 and 2 start at offsets 2,
            // 1 and 0. A grey picture's three bytes are equal and the first one serves.
            const std::uint8_t *Source = Picture.Row(Y) + (Channels == 3 ? 2 - Channel : 0);
            for (int X = 0; X < Picture.Width(); ++X)
                Row[X] = char(Source[3 * X]);
            if (File.write(Row) != Row.size())
                return false;
        }
    return true;
}

} // namespace

// The keyword takes columns 1 to 8 and the equals sign with its space 9 and 10. A value longer
// than 20 characters is not cut by rightJustified: it runs on past column 30, until CardText ends
// the card at 80.
QByteArray FitsCard(const char *Keyword, const QByteArray &Value)
{
    return CardText(QByteArray(Keyword).leftJustified(8, ' ') + "= " + Value.rightJustified(20, ' '));
}

void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards)
{
    const TDeepLayer *Deep = Image.Deep();
    const int Channels = Deep ? Deep->Channels : IsGrey(Image.Picture()) ? 1 : 3;
    QByteArray Header;
    qint64 DataSize = 0;
    if (!Deep) {
        Header = NewHeader(8, Image.Width(), Image.Height(), Channels);
        DataSize = qint64(Channels) * Image.Width() * Image.Height();
    } else {
        Header = Deep->FromFits ? Deep->Cards : NewHeader(16, Deep->Width, Deep->Height, Channels);
        // OtherPlanes follows the samples in the file, so its bytes count too. DataSize must equal
        // what the callback below writes before the padding, or the file would not end on a block
        // boundary.
        DataSize = std::visit([](const auto &Samples) { return qint64(Samples.size() * sizeof(Samples[0])); },
                              Deep->Samples)
                   + Deep->OtherPlanes.size();
    }
    Header += CardText("HISTORY Quivan: stars reduced (star reduction of the picture)");
    // The source's cards stay in front and the extra ones behind: a twin records how many cards
    // the source had, and RestoredLayer takes that many from the start.
    Header += ExtraCards;
    Header += CardText("END");
    Header = Padded(Header, ' ');
    // The outer remainder turns a whole block of padding into none when the data already ends on a
    // boundary. A grey 100 x 100 picture at 8 bits has 10000 bytes, 1360 past the third block, so
    // 1520 zeros follow.
    const QByteArray DataPadding((FitsBlock - DataSize % FitsBlock) % FitsBlock, '\0');
    SaveAtomically(Path, [&](QFileDevice &File) {
        if (File.write(Header) != Header.size())
            return false;
        const bool Written =
            Deep ? std::visit([&](const auto &Samples) { return WriteStoredData(File, *Deep, Samples, !Deep->FromFits); },
                              Deep->Samples)
                       && File.write(Deep->OtherPlanes) == Deep->OtherPlanes.size()
                 : WriteEightBitData(File, Image.Picture(), Channels);
        return Written && File.write(DataPadding) == DataPadding.size();
    });
}

bool ConvertPictureFile(const QString &Input, const QString &Output)
{
    const auto KindOf = [](const QString &Path) -> std::optional<TImageKind> {
        const QString Extension = UpperExtension(Path);
        if (Extension == QLatin1String(".TIF") || Extension == QLatin1String(".TIFF"))
            return TImageKind::Tiff;
        if (Extension == QLatin1String(".PNG"))
            return TImageKind::Png;
        return std::nullopt;
    };
    const std::optional<TImageKind> From = KindOf(Input), To = KindOf(Output);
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
        const bool Written = *To == TImageKind::Png ? WritePng(Out, Source) : WriteTiff(Out, Source);
        // Finish runs once the encoder has taken the rows, but before the callback reports
        // success, so a refusal it throws comes before the output is accepted.
        if (Written)
            Decoder->Finish();
        return Written;
    });
    return true;
}

// The extension is compared in capitals, so "a.tif" and "a.TIF" take the same branch. The BMP
// branch passes on only the 24-bit picture: full-depth samples do not reach that file.
void WritePictureFile(const PictureHolder &Image, const QString &Path)
{
    const QString Extension = UpperExtension(Path);
    if (Extension == QLatin1String(".TIF") || Extension == QLatin1String(".TIFF"))
        WriteImageFile(Image, Path, TImageKind::Tiff);
    else if (Extension == QLatin1String(".PNG"))
        WriteImageFile(Image, Path, TImageKind::Png);
    else if (IsFitsExtension(Extension))
        WriteFitsFile(Image, Path);
    else
        WriteBmpFile(Image.Picture(), Path);
}
