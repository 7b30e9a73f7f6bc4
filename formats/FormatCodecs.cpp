/*
 * Joins each picture format's reader and writer to a common shape: a path or bytes in, a
 * TPictureRead out, and a PictureHolder to a path. Files and byte arrays both become a QIODevice,
 * so one reader serves the two; FITS goes to its own functions instead. TIFF and PNG writing goes
 * through a TRowSource, whose Rows callback fills one interleaved row on demand, at 16 bits from a
 * deep layer or at 8 bits from the plain picture. That callback refers to the picture's own
 * samples, so the picture must outlive it.
 */
#include "FormatCodecs.h"

#include "BmpFile.h"
#include "FileIO.h"
#include "FitsPicture.h"
#include "ImageCodecs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <memory>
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
        // Only quint16 may be copied directly: for another type, a table that leaves each key
        // alone would not show that the stored value equals the output.
        bool Same = std::is_same_v<Stored, quint16>;
        for (unsigned Key = 0; Key < TKeys<Stored>::Count; ++Key) {
            (*Table)[Key] = Deep.SixteenOf(TKeys<Stored>::StoredOf(Key));
            Same = Same && (*Table)[Key] == Key;
        }
        // Deep and Samples are held by reference and must outlive the source; Table is shared, so
        // copies of the callback use the same one.
        Source.Rows = [&Deep, &Samples, Table, Same, Channels](int Y, void *Out) {
            for (int Channel = 0; Channel < Channels; ++Channel) {
                const Stored *From = Samples.data() + Deep.IndexOf(Channel, 0, Y);
                // Planes are woven into pixels: To starts at the channel's place and steps by
                // Channels, so with three channels, X = 2 of Channel 1 lands at index 7 of the
                // row.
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
        // Wider samples have too many values for a table, so each one is converted as its row is
        // asked for.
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
    // Grey is worked out once here, from the Channels set above, so each row has the layout the
    // source announces.
    Source.Rows = [&Picture, Grey = Source.Channels == 1](int Y, void *Out) {
        const std::uint8_t *From = Picture.Row(Y);
        auto *To = static_cast<std::uint8_t *>(Out);
        for (int X = 0; X < Picture.Width(); ++X, From += 3) {
            if (Grey) {
                To[X] = From[0];
            } else {
                // The bitmap holds blue, green, red; the writers are given red, green, blue.
                To[3 * X] = From[2];
                To[3 * X + 1] = From[1];
                To[3 * X + 2] = From[0];
            }
        }
    };
    return Source;
}

// Through Write, the format's own writer of rows.
void WriteImageFile(const PictureHolder &Image, const QString &Path, bool (*Write)(QIODevice &, const TRowSource &))
{
    const TDeepLayer *Deep = Image.Deep();
    // std::visit picks the SixteenBitRows for the type the samples are stored in. A deep layer is
    // written at 16 bits whatever that type is.
    const TRowSource Source =
        Deep ? std::visit([&](const auto &Samples) { return SixteenBitRows(*Deep, Samples); }, Deep->Samples)
             : EightBitRows(Image.Picture());
    SaveAtomically(Path, [&](QFileDevice &File) { return Write(File, Source); });
}

TPictureRead ReadBmpFrom(QIODevice &Source)
{
    // Peeking leaves the device where it was, so ReadBmp still starts at the first byte; after
    // ReadBmp these bytes would be behind it.
    TPictureRead Read;
    // The bits a pixel, at byte 28 of any bitmap the reader takes.
    const QByteArray Head = Source.peek(30);
    Read.Picture = ReadBmp(Source);
    CheckFrameSize(Read.Picture.Width(), Read.Picture.Height());
    // The field is two little-endian bytes: 18 00 in hexadecimal gives 24. A head shorter than 30
    // bytes gives 0 rather than a read past its end.
    Read.File.Bits = Head.size() < 30 ? 0 : qFromLittleEndian<quint16>(Head.constData() + 28);
    return Read;
}

TPictureRead ReadImageFile(const QString &Path, TFormatId Format)
{
    QFile File(Path);
    OpenForReading(File);
    // The absolute path goes along as the picture's name; ReadImageBytes passes an empty one.
    return ReadImage(File, Format, QFileInfo(Path).absoluteFilePath());
}

// Bytes are read as a device, so that a reader has one way in; such a picture has no name.
template <typename Reader>
TPictureRead ReadBytesWith(const QByteArray &Bytes, Reader &&Read)
{
    // The buffer lives only for this call, so Read must take all it needs before returning and
    // keep no pointer to the device.
    QBuffer Buffer;
    Buffer.setData(Bytes);
    Buffer.open(QIODevice::ReadOnly);
    return Read(Buffer);
}

TPictureRead ReadImageBytes(const QByteArray &Bytes, TFormatId Format)
{
    return ReadBytesWith(Bytes, [&](QIODevice &Source) { return ReadImage(Source, Format, QString()); });
}

} // namespace

TPictureRead ReadBmpPicture(const QString &Path)
{
    QFile File(Path);
    OpenForReading(File);
    return ReadBmpFrom(File);
}

TPictureRead ReadBmpBytes(const QByteArray &Bytes)
{
    return ReadBytesWith(Bytes, ReadBmpFrom);
}

void WriteBmpPicture(const PictureHolder &Image, const QString &Path, const QStringList &)
{
    // Only the 8-bit picture is handed over, even when the image has a deep layer, and the history
    // is dropped.
    WriteBmpFile(Image.Picture(), Path);
}

TPictureRead ReadTiffPicture(const QString &Path)
{
    return ReadImageFile(Path, TFormatId::Tiff);
}

TPictureRead ReadTiffBytes(const QByteArray &Bytes)
{
    return ReadImageBytes(Bytes, TFormatId::Tiff);
}

void WriteTiffPicture(const PictureHolder &Image, const QString &Path, const QStringList &)
{
    // Unlike BMP, this keeps up to 16 bits a sample when there is a deep layer; the history is
    // dropped here too.
    WriteImageFile(Image, Path, WriteTiff);
}

TPictureRead ReadPngPicture(const QString &Path)
{
    return ReadImageFile(Path, TFormatId::Png);
}

TPictureRead ReadPngBytes(const QByteArray &Bytes)
{
    return ReadImageBytes(Bytes, TFormatId::Png);
}

void WritePngPicture(const PictureHolder &Image, const QString &Path, const QStringList &)
{
    WriteImageFile(Image, Path, WritePng);
}

// The samples go straight from the file to their place, and the picture is made from them: a
// file's bytes and its picture never sit in memory together.
TPictureRead ReadFitsPicture(const QString &Path)
{
    // Reading and conversion both run inside the callback, so a failure in either passes through
    // NamingTheFile.
    return NamingTheFile(QFileInfo(Path).absoluteFilePath(), [&] { return FitsPicture(ReadFitsFile(Path)); });
}

TPictureRead ReadFitsBytes(const QByteArray &Bytes)
{
    return FitsPicture(ReadFits(Bytes));
}

void WriteFitsPicture(const PictureHolder &Image, const QString &Path, const QStringList &History)
{
    // The history lines become cards, which end up after the picture's own and before END.
    WriteFitsFile(Image, Path, HistoryCards(History));
}

void WriteCompressedFitsPicture(const PictureHolder &Image, const QString &Path, const QStringList &History)
{
    // The last argument sends the picture to WriteCompressedFitsFile instead of WriteFits; the
    // history cards are the same.
    WriteFitsFile(Image, Path, HistoryCards(History), true);
}

TPictureRead ReadJpegPicture(const QString &Path)
{
    return ReadImageFile(Path, TFormatId::Jpeg);
}

TPictureRead ReadJpegBytes(const QByteArray &Bytes)
{
    return ReadImageBytes(Bytes, TFormatId::Jpeg);
}
