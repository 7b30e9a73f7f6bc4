#include "FitsCompression.h"

#include "FitsCodec.h"

#include <fitsio.h>

#include <cstdlib>
#include <memory>

namespace {

// A file of the library's own, in memory and closed when it goes.
class TMemoryFits
{
public:
    // Over Bytes, read only: the library is told their size and never writes to them.
    explicit TMemoryFits(QByteArray &Bytes) : FBuffer(Bytes.data()), FSize(std::size_t(Bytes.size())), FOwned(false)
    {
        fits_open_memfile(&FFile, "", READONLY, &FBuffer, &FSize, 0, nullptr, &FStatus);
    }
    // Empty and growing, for the library to write into.
    TMemoryFits()
    {
        FSize = FitsBlockSize;
        FBuffer = std::malloc(FSize);
        if (!FBuffer)
            throw std::bad_alloc();
        fits_create_memfile(&FFile, &FBuffer, &FSize, FitsBlockSize, std::realloc, &FStatus);
    }
    ~TMemoryFits()
    {
        int Status = 0;
        if (FFile)
            fits_close_file(FFile, &Status);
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
            fits_get_errstatus(FStatus, Text);
            fits_clear_errmsg();
            throw BadFits(QStringLiteral("compression : %1").arg(QString::fromLatin1(Text)));
        }
    }

    // The bytes of the file from From (the start of the file or of its current HDU) to the end
    // of its current HDU, and where that HDU's data starts among them.
    enum TFrom { FileStart, HduStart };
    QByteArray UpToCurrentEnd(TFrom From, qint64 *DataOffset = nullptr)
    {
        LONGLONG HeaderStart = 0, DataStart = 0, DataEnd = 0;
        fits_flush_file(FFile, &FStatus);
        fits_get_hduaddrll(FFile, &HeaderStart, &DataStart, &DataEnd, &FStatus);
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

QByteArray DecompressedImage(QByteArrayView CompressedHdu)
{
    QByteArray Source = EmptyPrimary() + CompressedHdu.toByteArray();
    TMemoryFits In(Source);
    int Type = 0;
    fits_movabs_hdu(In.File(), 2, &Type, &In.Status());
    In.Check();
    if (!fits_is_compressed_image(In.File(), &In.Status()))
        throw BadFits(QStringLiteral("aucune image compressée"));
    TMemoryFits Out;
    fits_img_decompress(In.File(), Out.File(), &Out.Status());
    In.Check();
    Out.Check();
    // An image compressed from an extension comes out as one, after an empty primary HDU.
    qint64 DataOffset = 0;
    const QByteArray Hdu = Out.UpToCurrentEnd(TMemoryFits::HduStart, &DataOffset);
    return AsPrimary(Hdu, DataOffset);
}

QByteArray CompressedImage(QByteArray Plain, bool WithChecksums)
{
    TMemoryFits In(Plain);
    int Bitpix = 0;
    fits_get_img_type(In.File(), &Bitpix, &In.Status());
    In.Check();
    TMemoryFits Out;
    // Whole samples of up to 32 bits compress best by Rice; the others by gzip, reals never
    // quantised, so that every value comes back as it was.
    const bool Rice = Bitpix > 0 && Bitpix <= 32;
    fits_set_compression_type(Out.File(), Rice ? RICE_1 : GZIP_2, &Out.Status());
    if (!Rice)
        fits_set_quantize_level(Out.File(), 0, &Out.Status());
    fits_img_compress(In.File(), Out.File(), &Out.Status());
    if (WithChecksums)
        fits_write_chksum(Out.File(), &Out.Status());
    In.Check();
    Out.Check();
    return Out.UpToCurrentEnd(TMemoryFits::FileStart);
}
