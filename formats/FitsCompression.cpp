#include "FitsCompression.h"

#include "FitsCards.h"
#include "FitsCodec.h"

#include <QLibrary>
#include <QtEndian>
#include <fitsio.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

namespace {

// The library's functions, loaded at the first compressed file rather than at every start:
// it brings a network stack with it, megabytes and milliseconds a plain file never needs.
struct TCfitsio
{
    decltype(&ffomem) OpenMemory;
    decltype(&ffimem) CreateMemory;
    decltype(&ffclos) Close;
    decltype(&ffgerr) ErrorText;
    decltype(&ffcmsg) ClearErrors;
    decltype(&ffflus) Flush;
    decltype(&ffghadll) HduPlace;
    decltype(&ffmahd) MoveTo;
    decltype(&fits_is_compressed_image) IsCompressed;
    decltype(&fits_img_decompress) Decompress;
    decltype(&ffgidt) ImageType;
    decltype(&fits_set_compression_type) SetCompression;
    decltype(&fits_set_quantize_level) SetQuantizeLevel;
    decltype(&fits_img_compress) Compress;
    decltype(&ffpcks) WriteChecksums;
};

const TCfitsio &Cfitsio()
{
    static const TCfitsio Functions = [] {
        QLibrary Library(QStringLiteral("cfitsio"), QUIVAN_CFITSIO_VERSION);
        bool Found = Library.load();
        const auto Resolve = [&](auto &Function, const char *Name) {
            Function = reinterpret_cast<std::remove_reference_t<decltype(Function)>>(Library.resolve(Name));
            Found = Found && Function;
        };
        TCfitsio Loaded{};
        Resolve(Loaded.OpenMemory, "ffomem");
        Resolve(Loaded.CreateMemory, "ffimem");
        Resolve(Loaded.Close, "ffclos");
        Resolve(Loaded.ErrorText, "ffgerr");
        Resolve(Loaded.ClearErrors, "ffcmsg");
        Resolve(Loaded.Flush, "ffflus");
        Resolve(Loaded.HduPlace, "ffghadll");
        Resolve(Loaded.MoveTo, "ffmahd");
        Resolve(Loaded.IsCompressed, "fits_is_compressed_image");
        Resolve(Loaded.Decompress, "fits_img_decompress");
        Resolve(Loaded.ImageType, "ffgidt");
        Resolve(Loaded.SetCompression, "fits_set_compression_type");
        Resolve(Loaded.SetQuantizeLevel, "fits_set_quantize_level");
        Resolve(Loaded.Compress, "fits_img_compress");
        Resolve(Loaded.WriteChecksums, "ffpcks");
        if (!Found)
            throw BadFits(QStringLiteral("bibliothèque de compression introuvable (%1)").arg(Library.errorString()));
        return Loaded;
    }();
    return Functions;
}

// A file of the library's own, in memory and closed when it goes.
class TMemoryFits
{
public:
    // Over Bytes, read only: the library is told their size and never writes to them.
    explicit TMemoryFits(QByteArray &Bytes) : FBuffer(Bytes.data()), FSize(std::size_t(Bytes.size())), FOwned(false)
    {
        Cfitsio().OpenMemory(&FFile, "", READONLY, &FBuffer, &FSize, 0, nullptr, &FStatus);
    }
    // Empty and growing, for the library to write into.
    TMemoryFits()
    {
        FSize = FitsBlockSize;
        FBuffer = std::malloc(FSize);
        if (!FBuffer)
            throw std::bad_alloc();
        Cfitsio().CreateMemory(&FFile, &FBuffer, &FSize, FitsBlockSize, std::realloc, &FStatus);
    }
    ~TMemoryFits()
    {
        int Status = 0;
        if (FFile)
            Cfitsio().Close(FFile, &Status);
        if (FOwned)
            std::free(FBuffer);
    }
    TMemoryFits(const TMemoryFits &) = delete;
    TMemoryFits &operator=(const TMemoryFits &) = delete;

    fitsfile *File() const { return FFile; }
    int &Status() { return FStatus; }

    // Refused unless every call so far went through.
    void Check() const
    {
        if (FStatus != 0) {
            char Text[FLEN_STATUS] = {};
            Cfitsio().ErrorText(FStatus, Text);
            Cfitsio().ClearErrors();
            throw BadFits(QStringLiteral("compression : %1").arg(QString::fromLatin1(Text)));
        }
    }

    // The bytes of the file from From (the start of the file or of its current HDU) to the end
    // of its current HDU, and where that HDU's data starts among them.
    enum TFrom { FileStart, HduStart };
    QByteArray UpToCurrentEnd(TFrom From, qint64 *DataOffset = nullptr)
    {
        LONGLONG HeaderStart = 0, DataStart = 0, DataEnd = 0;
        Cfitsio().Flush(FFile, &FStatus);
        Cfitsio().HduPlace(FFile, &HeaderStart, &DataStart, &DataEnd, &FStatus);
        Check();
        const LONGLONG Start = From == FileStart ? 0 : HeaderStart;
        const LONGLONG End = std::min<LONGLONG>((DataEnd + FitsBlockSize - 1) / FitsBlockSize * FitsBlockSize, LONGLONG(FSize));
        if (DataOffset)
            *DataOffset = DataStart - Start;
        return QByteArray(static_cast<const char *>(FBuffer) + Start, qsizetype(End - Start));
    }

private:
    fitsfile *FFile = nullptr;
    void *FBuffer = nullptr;
    std::size_t FSize = 0;
    int FStatus = 0;
    bool FOwned = true;
};

// The smallest primary HDU there is, for an extension to follow.
QByteArray EmptyPrimary()
{
    QByteArray Header = FitsCard("SIMPLE", "T") + FitsCard("BITPIX", "8") + FitsCard("NAXIS", "0")
                        + FitsCard("EXTEND", "T") + FitsText("END");
    return Header.leftJustified(FitsBlockSize, ' ');
}

// An image extension made the primary HDU: SIMPLE in place of XTENSION, without the two
// cards only an extension has.
QByteArray AsPrimary(const QByteArray &Hdu, qint64 DataOffset)
{
    if (!Hdu.startsWith("XTENSION"))
        return Hdu;
    QByteArray Header = FitsCard("SIMPLE", "T");
    for (qint64 At = FitsCardSize; At < DataOffset; At += FitsCardSize) {
        const QByteArray Card = Hdu.mid(At, FitsCardSize);
        if (!Card.startsWith("PCOUNT  =") && !Card.startsWith("GCOUNT  ="))
            Header += Card;
    }
    return Header.leftJustified(DataOffset, ' ') + Hdu.mid(DataOffset);
}

} // namespace

bool GzipEndsWithin(QByteArrayView Stream, qint64 Limit)
{
    z_stream Inflater{};
    if (inflateInit2(&Inflater, 15 + 16) != Z_OK)
        throw std::bad_alloc();
    std::vector<unsigned char> Out(std::size_t(std::min<qint64>(Limit, 1 << 20)) + 1);
    Inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Stream.data()));
    Inflater.avail_in = uInt(Stream.size());
    qint64 Made = 0;
    int Result = Z_OK;
    while (Result == Z_OK && Made <= Limit) {
        Inflater.next_out = Out.data();
        Inflater.avail_out = uInt(Out.size());
        const uInt Before = Inflater.avail_in;
        Result = inflate(&Inflater, Z_NO_FLUSH);
        Made += qint64(Out.size() - Inflater.avail_out);
        if (Result == Z_OK && Inflater.avail_in == Before && Inflater.avail_out == Out.size())
            break;   // no progress: the stream stops short
    }
    inflateEnd(&Inflater);
    return Result == Z_STREAM_END && Made <= Limit;
}

bool RiceEndsWithin(QByteArrayView Stream, qint64 Pixels, qint64 Block, int SampleBytes)
{
    // The library codes bytes and shorts apart; every other width as 32-bit samples.
    const int Width = SampleBytes == 1 || SampleBytes == 2 ? SampleBytes : 4;
    const int SplitBits = Width == 1 ? 3 : Width == 2 ? 4 : 5;
    const int RawSplit = Width == 1 ? 6 : Width == 2 ? 14 : 25;
    const qint64 RawBits = 8 * Width;
    const qint64 Bits = 8 * Stream.size();
    const auto *Bytes = reinterpret_cast<const unsigned char *>(Stream.data());
    // The 57 bits or more from Position on, the first in the highest bit, zeros past the end.
    const auto BitsFrom = [&](qint64 Position) {
        const qint64 First = Position / 8;
        quint64 Word = 0;
        if (First + 8 <= Stream.size()) {
            Word = qFromBigEndian<quint64>(Bytes + First);
        } else {
            for (qint64 At = First; At < First + 8; ++At)
                Word = Word << 8 | (At < Stream.size() ? Bytes[At] : 0);
        }
        return Word << (Position % 8);
    };
    // The first sample stands whole, then the first byte of codes is read whatever follows.
    qint64 Position = 8 * Width;
    if (Block <= 0 || Position + 8 > Bits)
        return false;
    for (qint64 Done = 0; Done < Pixels; Done += Block) {
        const qint64 Samples = std::min(Block, Pixels - Done);
        const int Split = int(BitsFrom(Position) >> (64 - SplitBits)) - 1;
        Position += SplitBits;
        if (Split == RawSplit) {
            Position += Samples * RawBits;
        } else if (Split >= 0) {
            // Each sample is zeros up to a one, then Split bits; the bits are taken from a window
            // whose bits past the Valid first are zeros.
            quint64 Window = BitsFrom(Position);
            int Valid = 64 - int(Position % 8);
            const auto Take = [&](qint64 Count) {
                Position += Count;
                if (Count < Valid) {
                    Window <<= Count;
                    Valid -= int(Count);
                } else {
                    Window = BitsFrom(Position);
                    Valid = 64 - int(Position % 8);
                }
            };
            for (qint64 Sample = 0; Sample < Samples && Position <= Bits; ++Sample) {
                while (Window == 0 && Position <= Bits)
                    Take(Valid);
                Take(std::countl_zero(Window) + 1 + Split);
            }
        }
        if (Position > Bits)
            return false;
    }
    return true;
}

QByteArray DecompressedImage(QByteArrayView CompressedHdu)
{
    QByteArray Source = EmptyPrimary() + CompressedHdu.toByteArray();
    // The library reads whole blocks: a file whose last block stops short is filled out.
    Source.append(QByteArray((FitsBlockSize - Source.size() % FitsBlockSize) % FitsBlockSize, '\0'));
    TMemoryFits In(Source);
    int Type = 0;
    Cfitsio().MoveTo(In.File(), 2, &Type, &In.Status());
    In.Check();
    if (!Cfitsio().IsCompressed(In.File(), &In.Status()))
        throw BadFits(QStringLiteral("aucune image compressée"));
    TMemoryFits Out;
    Cfitsio().Decompress(In.File(), Out.File(), &Out.Status());
    In.Check();
    Out.Check();
    // An image compressed from an extension comes out as one, after an empty primary HDU.
    qint64 DataOffset = 0;
    const QByteArray Hdu = Out.UpToCurrentEnd(TMemoryFits::HduStart, &DataOffset);
    return AsPrimary(Hdu, DataOffset);
}

namespace {

// A string card with its value starting where the standard puts fixed-format values, and a
// comment.
QByteArray StringCard(const char *Keyword, const QByteArray &Value, const char *Comment)
{
    QByteArray Card = QByteArray(Keyword).leftJustified(8, ' ') + "= '" + Value + "'";
    return FitsText(Card.leftJustified(31, ' ') + "/ " + Comment);
}

// The compressed HDU, which runs to the end of Whole from HduAt, its header DataOffset bytes
// long, with its DATASUM and CHECKSUM summed here. The library's own cards note the second they
// were made in their comments: the same picture compressed a second later would be other bytes.
void SumSteadily(QByteArray &Whole, qsizetype HduAt, qint64 DataOffset)
{
    const quint32 DataSum = FitsSum(QByteArrayView(Whole).sliced(HduAt + DataOffset));
    const auto Place = [&](const char *Keyword) {
        const QByteArray Key = QByteArray(Keyword).leftJustified(8, ' ');
        for (qsizetype At = HduAt; At + FitsCardSize <= HduAt + DataOffset; At += FitsCardSize)
            if (QByteArrayView(Whole).sliced(At, 8) == Key)
                return At;
        throw BadFits(QStringLiteral("sommes de contrôle absentes de l'image compressée"));
    };
    Whole.replace(Place("DATASUM"), FitsCardSize, StringCard("DATASUM", QByteArray::number(DataSum), "data unit checksum"));
    const qsizetype ChecksumAt = Place("CHECKSUM");
    Whole.replace(ChecksumAt, FitsCardSize, StringCard("CHECKSUM", QByteArray(16, '0'), "HDU checksum"));
    const quint32 Sum = FitsSum(QByteArrayView(Whole).sliced(HduAt, DataOffset), DataSum);
    Whole.replace(ChecksumAt, FitsCardSize, StringCard("CHECKSUM", FitsChecksumText(Sum), "HDU checksum"));
}

} // namespace

QByteArray CompressedImage(QByteArray Plain, bool WithChecksums)
{
    TMemoryFits In(Plain);
    int Bitpix = 0;
    Cfitsio().ImageType(In.File(), &Bitpix, &In.Status());
    In.Check();
    TMemoryFits Out;
    // Whole samples of up to 32 bits compress best by Rice; the others by gzip, reals never
    // quantised, so that every value comes back as it was.
    const bool Rice = Bitpix > 0 && Bitpix <= 32;
    Cfitsio().SetCompression(Out.File(), Rice ? RICE_1 : GZIP_2, &Out.Status());
    if (!Rice)
        Cfitsio().SetQuantizeLevel(Out.File(), 0, &Out.Status());
    Cfitsio().Compress(In.File(), Out.File(), &Out.Status());
    if (WithChecksums)
        Cfitsio().WriteChecksums(Out.File(), &Out.Status());
    In.Check();
    Out.Check();
    QByteArray Whole = Out.UpToCurrentEnd(TMemoryFits::FileStart);
    if (WithChecksums) {
        qint64 DataOffset = 0;
        const qsizetype HduSize = Out.UpToCurrentEnd(TMemoryFits::HduStart, &DataOffset).size();
        SumSteadily(Whole, Whole.size() - HduSize, DataOffset);
    }
    return Whole;
}
