#include "FitsRead.h"

#include "FileIO.h"
#include "FitsBytes.h"
#include "FitsCodec.h"
#include "FitsHdus.h"
#include "FitsSamples.h"
#include "Workers.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// The planes' rows in bands of about a megabyte, each row put in its place: the file holds its
// first row at the bottom. The workers share the bands, each reading its own from its place in
// the file into a buffer of its own. The buffers are made before the workers start: made in
// them, each would come from its thread's own pool of the C allocator and stay there, and the
// peak would hang on how the workers happened to overlap.
template <typename Stored>
TSampleVector<Stored> SamplesOf(TFitsBytes &Bytes, const TFitsHeader &Header, const TDeepLayer &Layer)
{
    TSampleVector<Stored> Samples(std::size_t(Layer.Channels) * std::size_t(Layer.Width) * std::size_t(Layer.Height));
    const qint64 RowBytes = qint64(Layer.Width) * qint64(sizeof(Stored));
    const qint64 BandRows = std::max<qint64>(1, FitsBandBytes / std::max<qint64>(1, RowBytes));
    const qint64 BandsAPlane = (Layer.Height + BandRows - 1) / BandRows, Bands = BandsAPlane * Layer.Channels;
    std::vector<QByteArray> Buffers(WorkerCount());
    if (Bytes.ReadsFile())
        for (QByteArray &Buffer : Buffers)
            Buffer.resize(std::min<qint64>(BandRows, Layer.Height) * RowBytes);
    // What stopped each worker: nothing, a read that failed, or memory.
    enum TStop : char { None, Unread, NoMemory };
    std::vector<TStop> Stopped(MostWorkers, None);
    OnEveryCore([&](unsigned First, unsigned Workers) {
        try {
            QByteArray &Buffer = Buffers[First];
            for (qint64 Band = First; Band < Bands; Band += Workers) {
                const int Channel = int(Band / BandsAPlane);
                const qint64 Top = Band % BandsAPlane * BandRows, Rows = std::min<qint64>(BandRows, Layer.Height - Top);
                const qint64 Start = Header.DataStart + (qint64(Channel) * Layer.Height + Top) * RowBytes;
                const char *Piece = nullptr;
                if (!Bytes.PieceInto(Start, Rows * RowBytes, Buffer, Piece)) {
                    Stopped[First] = Unread;
                    return;
                }
                for (qint64 Row = 0; Row < Rows; ++Row) {
                    const int Y = Layer.Height - 1 - int(Top + Row);
                    SwapBytes<Stored>(Piece + Row * RowBytes, Layer.Width,
                                      reinterpret_cast<char *>(Samples.data() + Layer.IndexOf(Channel, 0, Y)));
                }
            }
        } catch (const std::bad_alloc &) {
            Stopped[First] = NoMemory;
        }
    });
    if (std::find(Stopped.begin(), Stopped.end(), NoMemory) != Stopped.end())
        throw std::bad_alloc();
    if (std::find(Stopped.begin(), Stopped.end(), Unread) != Stopped.end())
        throw CannotReadFile(Bytes.Path());
    return Samples;
}

// The planes after the first, kept as they are.
QByteArray OtherPlanesOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    const qint64 Start = Header.DataStart + PlaneSize(Header);
    return Bytes.Piece(Start, ReadDataEnd(Header, Bytes.Size()) - Start).toByteArray();
}

// The samples as the file stores them, the first file row at the bottom, for the picture to
// go back out at its own depth.
template <typename Stored>
std::unique_ptr<TDeepLayer> DeepLayerOf(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    auto Layer = std::make_unique<TDeepLayer>();
    Layer->Width = int(Header.Naxis1);
    Layer->Height = int(Header.Naxis2);
    Layer->Channels = Header.Planes();
    Layer->Rule = RuleOf(Header);
    Layer->FromFits = true;
    Layer->Cards = KeptCards(Bytes.Head(), Header);
    Layer->Samples = SamplesOf<Stored>(Bytes, Header, *Layer);
    Layer->Extensions = ExtensionsOf(Bytes, Header);
    // Planes after the first that are not a colour's go back out untouched.
    if (!Header.IsColour())
        Layer->OtherPlanes = OtherPlanesOf(Bytes, Header);
    return Layer;
}

} // namespace

std::unique_ptr<TDeepLayer> PrimaryImage(TFitsBytes &Bytes, const TFitsHeader &Header)
{
    CheckSizes(Header, Bytes.Size());
    return WithStoredType(Header, [&](auto Type) { return DeepLayerOf<decltype(Type)>(Bytes, Header); });
}

TFitsImage ReadFits(QByteArrayView Bytes)
{
    const TFitsHeader Header = ScanHeader(Bytes);
    if (Header.Naxis == 0)
        if (std::optional<TFitsImage> Compressed = FirstCompressedImage(Bytes))
            return std::move(*Compressed);
    TFitsBytes All(Bytes);
    return {PrimaryImage(All, Header), int(Header.Bitpix)};
}

TFitsImage ReadFitsFile(const QString &Path)
{
    return NamingTheFile(QFileInfo(Path).absoluteFilePath(), [&]() -> TFitsImage {
        TOpenFits Fits(Path);
        if (!ReadsFromItsHead(Fits.Header))
            return ReadFits(TFileBytes(Path).View());
        TFitsBytes Bytes(Fits.File, Fits.Head);
        return {PrimaryImage(Bytes, Fits.Header), int(Fits.Header.Bitpix)};
    });
}
