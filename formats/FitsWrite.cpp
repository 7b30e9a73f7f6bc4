/*
 * Turns a picture into FITS bytes: a header, the samples plane by plane, zero padding, then the
 * HDUs kept with the picture. WriteFits chooses the header and gives WriteHdus a callback that
 * sends the rows through a TSummedOutput, which sums them on their way out. The sums are known
 * only at the end, so a header with checksum cards is written twice, which needs a seekable device
 * with the header at position 0.
 */
#include "FitsWrite.h"

#include "FileIO.h"
#include "FitsChecksums.h"
#include "FitsCodec.h"
#include "FitsSamples.h"

namespace {

QByteArray Padded(QByteArray Bytes, char Filler)
{
    // Bytes that already fill whole blocks, or none at all, gain nothing; with blocks of 2880,
    // 3000 bytes gain 2760.
    const qsizetype Rest = Bytes.size() % FitsBlockSize;
    if (Rest != 0)
        Bytes.append(FitsBlockSize - Rest, Filler);
    return Bytes;
}

// The samples plane by plane, the bottom row first, big-endian: the whole data is never held
// twice.
template <typename Stored>
bool WriteStoredData(TSummedOutput &Out, const TDeepLayer &Deep, const TSampleVector<Stored> &Samples,
                     bool SixteenAsSigned)
{
    // Row Index of the file, from its first.
    const auto PutRow = [&](qint64 Index, char *Row) {
        // With a Height of 100, Index 0 is Channel 0, Y 99, and Index 100 is Channel 1, Y 99.
        const int Channel = int(Index / Deep.Height), Y = Deep.Height - 1 - int(Index % Deep.Height);
        const Stored *Source = Samples.data() + Deep.IndexOf(Channel, 0, Y);
        if constexpr (std::is_same_v<Stored, quint16>)
            if (SixteenAsSigned) {
                // 0 goes out as -32768 and 65535 as 32767, so the header has to give an offset of
                // 32768. Subtracting in int keeps the result from wrapping.
                for (int X = 0; X < Deep.Width; ++X)
                    qToBigEndian<qint16>(qint16(int(Source[X]) - 32768), Row + std::size_t(X) * sizeof(Stored));
                return;
            }
        SwapBytes<Stored>(reinterpret_cast<const char *>(Source), Deep.Width, Row);
    };
    return Out.WriteRows(qint64(Deep.Channels) * Deep.Height, qsizetype(Deep.Width) * qsizetype(sizeof(Stored)), PutRow);
}

// Planes red, green, blue; bytes blue, green, red.
bool WriteEightBitData(TSummedOutput &Out, const Bitmap24 &Picture, int Channels)
{
    return Out.WriteRows(qint64(Channels) * Picture.Height(), Picture.Width(), [&](qint64 Index, char *Row) {
        const int Channel = int(Index / Picture.Height()), Y = Picture.Height() - 1 - int(Index % Picture.Height());
        // Channel 0 starts at byte 2 of each pixel, the red one; a grey picture has three equal
        // bytes, so the first will do.
        const std::uint8_t *Source = Picture.Row(Y) + (Channels == 3 ? 2 - Channel : 0);
        for (int X = 0; X < Picture.Width(); ++X)
            Row[X] = char(Source[3 * X]);
    });
}

} // namespace

QByteArray OutputHeader(QByteArray Cards, const QByteArray &ExtraCards)
{
    // END closes the header, so Cards and ExtraCards must not hold one of their own.
    Cards += FitsText("HISTORY Quivan " QUIVAN_VERSION);
    Cards += ExtraCards;
    Cards += FitsText("END");
    return Padded(Cards, ' ');
}

bool WriteHdus(QIODevice &File, const QByteArray &Header, qint64 DataSize,
               const std::function<bool(TSummedOutput &Out)> &WriteData, QByteArrayView Extensions)
{
    // The outer remainder turns a whole block of padding into none. DataSize must match what
    // WriteData sends, or the extensions start off a block boundary.
    const QByteArray DataPadding((FitsBlockSize - DataSize % FitsBlockSize) % FitsBlockSize, '\0');
    if (File.write(Header) != Header.size())
        return false;
    // The padding goes through Out and is summed with the data; the header and Extensions go
    // straight to File and are not.
    TSummedOutput Out(File, HasChecksums(Header));
    if (!WriteData(Out) || !Out.Write(DataPadding))
        return false;
    if (File.write(Extensions.data(), Extensions.size()) != Extensions.size())
        return false;
    if (!HasChecksums(Header))
        return true;
    const QByteArray Summed = WithChecksums(Header, Out.Sum());
    return File.seek(0) && File.write(Summed) == Summed.size();
}

bool WriteFits(QIODevice &File, const PictureHolder &Image, const QByteArray &ExtraCards, bool Extensions)
{
    const TDeepLayer *Deep = Image.Deep();
    const int Channels = Deep ? Deep->Channels : IsGrey(Image.Picture()) ? 1 : 3;
    if (!Deep)
        return WriteHdus(File, OutputHeader(NewHeader(8, Image.Width(), Image.Height(), Channels), ExtraCards),
                         qint64(Channels) * Image.Width() * Image.Height(),
                         [&](TSummedOutput &Out) { return WriteEightBitData(Out, Image.Picture(), Channels); }, {});
    // A FITS layer keeps its own cards and stored values; any other gets a new 16-bit header, and
    // its quint16 samples are shifted to signed to go with it.
    const QByteArray Cards = Deep->FromFits ? Deep->Cards : NewHeader(16, Deep->Width, Deep->Height, Channels);
    const qint64 DataSize =
        std::visit([](const auto &Samples) { return qint64(Samples.size() * sizeof(Samples[0])); }, Deep->Samples)
        + Deep->OtherPlanes.size();
    return WriteHdus(
        File, OutputHeader(Cards, ExtraCards), DataSize,
        [&](TSummedOutput &Out) {
            // OtherPlanes are sent as they are held, with no byte swap, and only once the samples
            // have gone out.
            return std::visit([&](const auto &Samples) { return WriteStoredData(Out, *Deep, Samples, !Deep->FromFits); },
                              Deep->Samples)
                   && Out.Write(Deep->OtherPlanes);
        },
        Extensions ? QByteArrayView(Deep->Extensions) : QByteArrayView());
}

void WriteFitsFile(const PictureHolder &Image, const QString &Path, const QByteArray &ExtraCards, bool Compressed)
{
    if (Compressed)
        WriteCompressedFitsFile(Image, Path, ExtraCards);
    else
        SaveAtomically(Path, [&](QFileDevice &File) { return WriteFits(File, Image, ExtraCards, true); });
}
