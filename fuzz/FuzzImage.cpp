// The TIFF, PNG and JPEG readers over any bytes: the first byte picks the format. Each file
// goes through the frame's load, then, read again, straight through as a conversion streams
// it, and what loaded is written back as TIFF and PNG.
#include "Errors.h"
#include "Formats.h"
#include "ImageCodecs.h"
#include "Quiet.h"
#include "clsTrame.h"

#include <QBuffer>
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceToolkitWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size < 1)
        return 0;
    static const TFormatId Kinds[] = {TFormatId::Tiff, TFormatId::Png, TFormatId::Jpeg};
    const int Pick = Data[0] % 3;
    const QByteArray Bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(Data + 1), qsizetype(Size - 1));
    // A picture past 16 megapixels takes seconds under the sanitizers for the same code over
    // more rows (arithmetic-coded JPEG has no least size a pixel): left out.
    {
        QBuffer Claim;
        Claim.setData(Bytes);
        Claim.open(QIODevice::ReadOnly);
        try {
            const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(Claim, Kinds[Pick], QString());
            if (Decoder && std::int64_t(Decoder->Width()) * Decoder->Height() > (std::int64_t(1) << 24))
                return 0;
        } catch (const QuivanError &) {
        }
    }
    OTrame Frame;
    PictureHolder Image;
    try {
        Frame.LoadPicture(FormatOf(Kinds[Pick]).ReadBytes(Bytes), Image);
    } catch (const QuivanError &) {
    }
    if (Image.HasPicture()) {
        const Bitmap24 &Picture = Image.Picture();
        TRowSource Source;
        Source.Width = Picture.Width();
        Source.Height = Picture.Height();
        Source.Channels = 3;
        Source.Bits = 8;
        Source.Rows = [&](int Y, void *Row) { std::memcpy(Row, Picture.Row(Y), std::size_t(Picture.Width()) * 3); };
        QBuffer Out;
        Out.open(QIODevice::WriteOnly);
        WriteTiff(Out, Source);
        Out.seek(0);
        WritePng(Out, Source);
    }
    QBuffer Again;
    Again.setData(Bytes);
    Again.open(QIODevice::ReadOnly);
    try {
        const std::unique_ptr<TImageDecoder> Decoder = OpenImageDecoder(Again, Kinds[Pick], QStringLiteral("fuzz"));
        if (Decoder && Decoder->CanStream()) {
            std::vector<std::uint16_t> Row(std::size_t(Decoder->Width()) * Decoder->Channels());
            for (int Y = 0; Y < Decoder->Height(); ++Y)
                Decoder->StreamRow(Y, Row.data());
            Decoder->Finish();
        }
    } catch (const QuivanError &) {
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
