// JPEG with libjpeg, decoded as the toolkit's reader did (the library's defaults: accurate
// integer transform, smooth upsampling), rows straight into the picture. The toolkit's reader
// made up an end marker when the data ran out and showed the rows that never came as grey;
// here running out of data refuses the file.
#include "ImageCodecs.h"

#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>

namespace {

constexpr std::size_t ChunkBytes = 64 * 1024;

struct TJpegError : jpeg_error_mgr
{
    std::jmp_buf Jump;
};

struct TJpegSource : jpeg_source_mgr
{
    QIODevice *Device = nullptr;
    bool RanOut = false;
    JOCTET Buffer[ChunkBytes];
};

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr Info)
{
    auto *Source = static_cast<TJpegSource *>(Info->src);
    const qint64 Read = Source->Device->read(reinterpret_cast<char *>(Source->Buffer), qint64(ChunkBytes));
    Source->next_input_byte = Source->Buffer;
    if (Read <= 0) {
        // An end marker, as the library advises, so that decoding stops; the file is
        // refused afterwards.
        Source->RanOut = true;
        Source->Buffer[0] = 0xFF;
        Source->Buffer[1] = JPEG_EOI;
        Source->bytes_in_buffer = 2;
    } else {
        Source->bytes_in_buffer = std::size_t(Read);
    }
    return TRUE;
}

void SkipInput(j_decompress_ptr Info, long Count)
{
    auto *Source = static_cast<TJpegSource *>(Info->src);
    if (Count <= 0)
        return;
    while (Count > long(Source->bytes_in_buffer)) {
        Count -= long(Source->bytes_in_buffer);
        FillInput(Info);
    }
    Source->next_input_byte += Count;
    Source->bytes_in_buffer -= std::size_t(Count);
}

void TermSource(j_decompress_ptr) {}

void OnError(j_common_ptr Info)
{
    longjmp(static_cast<TJpegError *>(Info->err)->Jump, 1);
}

void OnMessage(j_common_ptr) {}

class TJpegDecoder final : public TImageDecoder
{
public:
    TJpegDecoder(QIODevice &Device, const QString &Name) : TImageDecoder(TFormatId::Jpeg, Name)
    {
        FSource.Device = &Device;
        Create();
    }
    ~TJpegDecoder() override { jpeg_destroy_decompress(&FInfo); }

    void Open();

protected:
    void DecodeRows(int Top, int Bottom) override;
    void DecodeEnd() override;

private:
    void Create()
    {
        FInfo.err = jpeg_std_error(&FError);
        FError.error_exit = OnError;
        FError.output_message = OnMessage;
        jpeg_create_decompress(&FInfo);
        FSource.init_source = InitSource;
        FSource.fill_input_buffer = FillInput;
        FSource.skip_input_data = SkipInput;
        FSource.resync_to_restart = jpeg_resync_to_restart;
        FSource.term_source = TermSource;
        FSource.bytes_in_buffer = 0;
        FSource.next_input_byte = nullptr;
        FSource.RanOut = false;
        FInfo.src = &FSource;
    }
    void ReadHeader();
    void CheckWhole();
    template <typename Work>
    void Guarded(Work &&Run)
    {
        if (setjmp(FError.Jump) == 0) {
            Run();
            return;
        }
        Failed();
    }
    [[noreturn]] void Failed() const
    {
        if (FSource.RanOut)
            Incomplete();
        Damaged();
    }

    jpeg_decompress_struct FInfo{};
    TJpegError FError{};
    TJpegSource FSource;
    std::vector<JSAMPLE> FRow;
};

void TJpegDecoder::ReadHeader()
{
    Guarded([&] {
        jpeg_read_header(&FInfo, TRUE);
        jpeg_calc_output_dimensions(&FInfo);
    });
    if (FSource.RanOut)
        Incomplete();
}

// Arithmetic coding has no least size for a block: the file's data is read through once,
// nothing kept, to be sure it is whole before anything is made for its picture; then read again
// from the start.
void TJpegDecoder::CheckWhole()
{
    FRow.resize(std::size_t(FInfo.output_width) * std::size_t(FInfo.output_components));
    JSAMPROW Row = FRow.data();
    Guarded([&] {
        jpeg_start_decompress(&FInfo);
        // The first row decoded, the others only read through: their data, not their pixels.
        if (jpeg_read_scanlines(&FInfo, &Row, 1) != 1)
            longjmp(FError.Jump, 1);
        if (!FSource.RanOut && FInfo.output_scanline < FInfo.output_height)
            jpeg_skip_scanlines(&FInfo, FInfo.output_height - FInfo.output_scanline);
        if (!FSource.RanOut)
            jpeg_finish_decompress(&FInfo);
    });
    if (FSource.RanOut)
        Incomplete();
    jpeg_destroy_decompress(&FInfo);
    FInfo = jpeg_decompress_struct{};
    if (!FSource.Device->seek(0))
        Damaged();
    Create();
    ReadHeader();
}

void TJpegDecoder::Open()
{
    char Magic[2];
    if (FSource.Device->peek(Magic, 2) != 2 || std::uint8_t(Magic[0]) != 0xFF || std::uint8_t(Magic[1]) != 0xD8)
        Damaged();
    ReadHeader();
    const std::int64_t Width = FInfo.output_width, Height = FInfo.output_height;
    if (Width <= 0 || Height <= 0)
        Damaged();
    if (Width * Height > MaxPicturePixels)
        TooLarge(Width, Height);
    if (FInfo.output_components != 1 && FInfo.output_components != 3 && FInfo.output_components != 4)
        Damaged();
    // Each 8 x 8 block of the first component takes at least a bit of Huffman code: a file
    // too small for its blocks was cut.
    if (FInfo.arith_code) {
        CheckWhole();
    } else {
        const jpeg_component_info &First = FInfo.comp_info[0];
        const std::int64_t Blocks = std::int64_t(First.width_in_blocks) * First.height_in_blocks;
        if (FSource.Device->size() * 8 < Blocks)
            Incomplete();
    }
    SetShape(int(Width), int(Height), false, 3);
    FRow.resize(std::size_t(Width) * std::size_t(FInfo.output_components));
}

void TJpegDecoder::DecodeRows(int Top, int Bottom)
{
    if (Top == 0)
        Guarded([&] { jpeg_start_decompress(&FInfo); });
    JSAMPROW Row = FRow.data();
    const int Components = FInfo.output_components;
    const bool Cmyk = FInfo.out_color_space == JCS_CMYK;
    for (int Y = Top; Y < Bottom; ++Y) {
        Guarded([&] {
            if (jpeg_read_scanlines(&FInfo, &Row, 1) != 1)
                longjmp(FError.Jump, 1);
        });
        if (FSource.RanOut)
            Incomplete();
        if (Components == 1) {
            PutGrey8(Y, Row);
        } else if (Components == 3) {
            PutRgb8(Y, Row, 3);
        } else if (Cmyk) {
            // The toolkit's inverted CMYK: each ink times black over 255.
            std::uint8_t *Target = FPicture.Row(Y);
            const JSAMPLE *In = Row;
            for (int X = 0; X < Width(); ++X, Target += 3, In += 4) {
                const int K = In[3];
                Target[0] = std::uint8_t(K * In[2] / 255);
                Target[1] = std::uint8_t(K * In[1] / 255);
                Target[2] = std::uint8_t(K * In[0] / 255);
            }
        } else {
            Damaged();
        }
    }
}

void TJpegDecoder::DecodeEnd()
{
    Guarded([&] { jpeg_finish_decompress(&FInfo); });
    if (FSource.RanOut)
        Incomplete();
}

} // namespace

std::unique_ptr<TImageDecoder> OpenJpeg(QIODevice &Source, const QString &Name)
{
    auto Decoder = std::make_unique<TJpegDecoder>(Source, Name);
    Decoder->Open();
    return Decoder;
}
