// PNG with libpng: the samples as stored (only unpacked to a byte and put in the machine's
// order), turned into the picture the way the toolkit's reader turned them into its image.
#include "ImageCodecs.h"

#include "Bitmap24.h"

#include <png.h>

#include <QSysInfo>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>

namespace {

// A deflate stream gives at most 1032 bytes for one: a claim beyond that for the file's size
// cannot be filled, whatever the file says.
constexpr std::int64_t DeflateMostPerByte = 1032;

class TPngDecoder final : public TImageDecoder
{
public:
    TPngDecoder(QIODevice &Source, const QString &Name) : TImageDecoder(TFormatId::Png, Name), FSource(Source) {}
    ~TPngDecoder() override
    {
        if (FPng)
            png_destroy_read_struct(&FPng, &FInfo, &FEndInfo);
    }

    void Open();

protected:
    void DecodeRows(int Top, int Bottom) override;
    void DecodeEnd() override;
    bool RowByRow() const override { return !FInterlaced; }

private:
    // What the rows hold once unpacked.
    enum class TForm { Grey16, Colour16, GreyPalette, ColourPalette, Rgb8, GreyAlpha8 };

    // Work() in a frame of its own that libpng's errors jump back to: Work must hold nothing
    // that needs destroying.
    template <typename Work>
    void Guarded(Work &&Run)
    {
        if (setjmp(FJump) == 0) {
            Run();
            return;
        }
        if (FTruncated)
            Incomplete();
        Damaged();
    }

    static void OnError(png_structp Png, png_const_charp)
    {
        auto *Self = static_cast<TPngDecoder *>(png_get_error_ptr(Png));
        longjmp(Self->FJump, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}
    static void OnRead(png_structp Png, png_bytep Data, size_t Length);

    void CreateReader();
    // Picks what the rows hold once unpacked; gives the full-depth layer's channels, 0 for none.
    int ChooseForm(int Type, int Depth);
    void SetGreyLevels(int Depth);
    void SetPaletteColours(const png_color *Palette, int PaletteCount, int Depth);
    void Unpack(int Depth);
    void PutRow(int Y, const std::uint8_t *Row);
    void PutPixel(int X, int Y, const std::uint8_t *Pixel);
    void ReadInterlaced();

    QIODevice &FSource;
    png_structp FPng = nullptr;
    png_infop FInfo = nullptr;
    png_infop FEndInfo = nullptr;
    std::jmp_buf FJump;
    bool FTruncated = false;
    bool FAtEnd = false;
    bool FInterlaced = false;
    TForm FForm = TForm::Rgb8;
    // Bytes a pixel once unpacked, and the samples of one.
    int FPixelBytes = 1;
    int FSamples = 1;
    // Colours of a palette or of grey levels, red-green-blue.
    std::array<std::uint8_t, 3 * 256> FColours{};
    std::vector<std::uint8_t> FRow;
};

void TPngDecoder::OnRead(png_structp Png, png_bytep Data, size_t Length)
{
    auto *Self = static_cast<TPngDecoder *>(png_get_io_ptr(Png));
    QIODevice &Source = Self->FSource;
    // As the toolkit's reader: a file whose very last 4 bytes (the end chunk's check) are
    // missing still reads.
    if (Self->FAtEnd && !Source.isSequential() && Source.size() - Source.pos() < 4 && Length == 4) {
        static const std::uint8_t EndCheck[4] = {0xae, 0x42, 0x60, 0x82};
        std::memcpy(Data, EndCheck, 4);
        Source.seek(Source.size());
        return;
    }
    while (Length > 0) {
        const qint64 Read = Source.read(reinterpret_cast<char *>(Data), qint64(Length));
        if (Read <= 0) {
            Self->FTruncated = true;
            png_error(Png, "Read Error");
        }
        Data += Read;
        Length -= size_t(Read);
    }
}

void TPngDecoder::Open()
{
    CreateReader();
    png_uint_32 Width = 0, Height = 0;
    int Depth = 0, Type = 0, Interlace = 0;
    Guarded([&] {
        png_read_info(FPng, FInfo);
        png_get_IHDR(FPng, FInfo, &Width, &Height, &Depth, &Type, &Interlace, nullptr, nullptr);
    });
    if (Width == 0 || Height == 0)
        Damaged();
    if (std::int64_t(Width) * Height > MaxPicturePixels)
        TooLarge(Width, Height);
    FInterlaced = Interlace != PNG_INTERLACE_NONE;
    const int Channels = png_get_channels(FPng, FInfo);
    const std::int64_t StoredRow = (std::int64_t(Width) * Channels * Depth + 7) / 8;
    if ((StoredRow + 1) * Height > (FSource.size() + 1024) * DeflateMostPerByte)
        Incomplete();
    const int DeepChannels = ChooseForm(Type, Depth);
    if (Type == PNG_COLOR_TYPE_PALETTE && FForm != TForm::ColourPalette)
        Damaged();
    SetShape(int(Width), int(Height), DeepChannels > 0, std::max(DeepChannels, 1));
    Unpack(Depth);
    FSamples = Channels;
    FPixelBytes = Channels * (Depth == 16 ? 2 : 1);
    FRow.resize(std::size_t(Width) * std::size_t(FPixelBytes) + 16);
}

void TPngDecoder::CreateReader()
{
    FPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (!FPng)
        throw std::bad_alloc();
    FInfo = png_create_info_struct(FPng);
    FEndInfo = png_create_info_struct(FPng);
    if (!FInfo || !FEndInfo)
        throw std::bad_alloc();
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_MAXIMUM_INFLATE_WINDOW)
    png_set_option(FPng, PNG_MAXIMUM_INFLATE_WINDOW, PNG_OPTION_ON);
#endif
    png_set_read_fn(FPng, this, OnRead);
}

int TPngDecoder::ChooseForm(int Type, int Depth)
{
    if (Type == PNG_COLOR_TYPE_GRAY) {
        if (Depth == 16) {
            FForm = TForm::Grey16;
            return 1;
        }
        if (Depth == 8 && !png_get_valid(FPng, FInfo, PNG_INFO_tRNS))
            FForm = TForm::GreyAlpha8;
        else
            SetGreyLevels(Depth);
        return 0;
    }
    png_colorp Palette = nullptr;
    int PaletteCount = 0;
    if (Type == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(FPng, FInfo, &Palette, &PaletteCount) && PaletteCount <= 256) {
        FForm = TForm::ColourPalette;
        SetPaletteColours(Palette, PaletteCount, Depth);
        return 0;
    }
    if (Depth == 16 && !(Type & PNG_COLOR_MASK_PALETTE)) {
        // Grey and alpha: the grey alone (the toolkit made it colour).
        FForm = Type & PNG_COLOR_MASK_COLOR ? TForm::Colour16 : TForm::Grey16;
        return FForm == TForm::Colour16 ? 3 : 1;
    }
    FForm = Type & PNG_COLOR_MASK_COLOR ? TForm::Rgb8 : TForm::GreyAlpha8;
    return 0;
}

void TPngDecoder::SetGreyLevels(int Depth)
{
    FForm = TForm::GreyPalette;
    const int Levels = 1 << Depth;
    const bool Mono = Depth == 1;
    for (int I = 0; I < Levels; ++I)
        FColours[3 * I] = std::uint8_t(Mono ? I * 255 : I * 255 / (Levels - 1));
    // The toolkit's grey table gives the transparent level no colour: it shows black.
    png_bytep Alpha = nullptr;
    png_color_16p Transparent = nullptr;
    int AlphaCount = 0;
    if (!Mono && png_get_tRNS(FPng, FInfo, &Alpha, &AlphaCount, &Transparent) && Transparent
        && Transparent->gray < Levels)
        FColours[3 * Transparent->gray] = 0;
}

// Indices past the palette take its first colour; a two-colour picture's missing second
// colour is the toolkit's default, white.
void TPngDecoder::SetPaletteColours(const png_color *Palette, int PaletteCount, int Depth)
{
    const int Count = Depth == 1 ? 2 : 256;
    for (int I = 0; I < Count; ++I) {
        const int From = I < PaletteCount ? I : 0;
        const bool White = I >= PaletteCount && Depth == 1;
        FColours[3 * I] = White ? 255 : Palette[From].red;
        FColours[3 * I + 1] = White ? 255 : Palette[From].green;
        FColours[3 * I + 2] = White ? 255 : Palette[From].blue;
    }
}

// Samples unpacked to a byte each and put in the machine's order.
void TPngDecoder::Unpack(int Depth)
{
    Guarded([&] {
        if (Depth < 8)
            png_set_packing(FPng);
        if (Depth == 16 && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            png_set_swap(FPng);
        // No effect on indices, but libpng checks them against the palette only when some
        // transformation is asked for, as the toolkit's reader asked for this one.
        if (FForm == TForm::ColourPalette)
            png_set_bgr(FPng);
        png_read_update_info(FPng, FInfo);
    });
}

void TPngDecoder::PutRow(int Y, const std::uint8_t *Row)
{
    switch (FForm) {
    case TForm::Grey16:
        PutGrey16(Y, reinterpret_cast<const std::uint16_t *>(Row), FSamples);
        break;
    case TForm::Colour16:
        PutRgb16(Y, reinterpret_cast<const std::uint16_t *>(Row), FSamples);
        break;
    case TForm::Rgb8:
        PutRgb8(Y, Row, FSamples);
        break;
    case TForm::GreyAlpha8: {
        std::uint8_t *Target = FPicture.Row(Y);
        for (int X = 0; X < Width(); ++X, Target += 3, Row += FSamples)
            Target[0] = Target[1] = Target[2] = *Row;
        break;
    }
    case TForm::GreyPalette:
    case TForm::ColourPalette: {
        std::uint8_t *Target = FPicture.Row(Y);
        for (int X = 0; X < Width(); ++X, Target += 3) {
            const std::uint8_t *Colour = FColours.data() + 3 * Row[X];
            if (FForm == TForm::GreyPalette) {
                Target[0] = Target[1] = Target[2] = Colour[0];
            } else {
                Target[0] = Colour[2];
                Target[1] = Colour[1];
                Target[2] = Colour[0];
            }
        }
        break;
    }
    }
}

void TPngDecoder::PutPixel(int X, int Y, const std::uint8_t *Pixel)
{
    std::uint8_t *Target = FPicture.Row(Y) + 3 * X;
    switch (FForm) {
    case TForm::Grey16: {
        const std::uint16_t Value = *reinterpret_cast<const std::uint16_t *>(Pixel);
        std::get<TSampleVector<quint16>>(FLayer->Samples)[FLayer->IndexOf(0, X, Y)] = Value;
        break;
    }
    case TForm::Colour16: {
        auto &Samples = std::get<TSampleVector<quint16>>(FLayer->Samples);
        for (int C = 0; C < 3; ++C)
            Samples[FLayer->IndexOf(C, X, Y)] = reinterpret_cast<const std::uint16_t *>(Pixel)[C];
        break;
    }
    case TForm::Rgb8:
        Target[0] = Pixel[2];
        Target[1] = Pixel[1];
        Target[2] = Pixel[0];
        break;
    case TForm::GreyAlpha8:
        Target[0] = Target[1] = Target[2] = Pixel[0];
        break;
    case TForm::GreyPalette:
        Target[0] = Target[1] = Target[2] = FColours[3 * Pixel[0]];
        break;
    case TForm::ColourPalette:
        Target[0] = FColours[3 * Pixel[0] + 2];
        Target[1] = FColours[3 * Pixel[0] + 1];
        Target[2] = FColours[3 * Pixel[0]];
        break;
    }
}

// The seven passes of an interlaced file, each a small picture of its own, their pixels put
// in their places; the display bytes of a deep file once every sample is in.
void TPngDecoder::ReadInterlaced()
{
    std::uint8_t *Row = FRow.data();
    for (int Pass = 0; Pass < 7; ++Pass) {
        const int Columns = int(PNG_PASS_COLS(png_uint_32(Width()), Pass));
        const int Rows = int(PNG_PASS_ROWS(png_uint_32(Height()), Pass));
        if (Columns == 0 || Rows == 0)
            continue;
        for (int I = 0; I < Rows; ++I) {
            Guarded([&] { png_read_row(FPng, Row, nullptr); });
            const int Y = int(PNG_ROW_FROM_PASS_ROW(png_uint_32(I), Pass));
            for (int J = 0; J < Columns; ++J)
                PutPixel(int(PNG_COL_FROM_PASS_COL(png_uint_32(J), Pass)), Y, Row + std::size_t(J) * FPixelBytes);
        }
    }
    if (!Deep())
        return;
    // The display bytes from the samples now in place.
    auto &Samples = std::get<TSampleVector<quint16>>(FLayer->Samples);
    std::vector<std::uint16_t> Line(std::size_t(Width()) * 3);
    for (int Y = 0; Y < Height(); ++Y) {
        for (int X = 0; X < Width(); ++X)
            for (int C = 0; C < Channels(); ++C)
                Line[std::size_t(X) * Channels() + C] = Samples[FLayer->IndexOf(C, X, Y)];
        if (Channels() == 1)
            PutGrey16(Y, Line.data(), 1);
        else
            PutRgb16(Y, Line.data(), 3);
    }
}

void TPngDecoder::DecodeRows(int Top, int Bottom)
{
    if (FInterlaced) {
        if (Top == 0)
            ReadInterlaced();
        return;
    }
    std::uint8_t *Row = FRow.data();
    for (int Y = Top; Y < Bottom; ++Y) {
        Guarded([&] { png_read_row(FPng, Row, nullptr); });
        PutRow(Y, Row);
    }
}

void TPngDecoder::DecodeEnd()
{
    FAtEnd = true;
    Guarded([&] { png_read_end(FPng, FEndInfo); });
}

// The writer's output goes to the device; a refused byte ends the write.
struct TPngWriter
{
    QIODevice *Device = nullptr;
    std::jmp_buf Jump;

    static void OnWrite(png_structp Png, png_bytep Data, size_t Length)
    {
        auto *Self = static_cast<TPngWriter *>(png_get_io_ptr(Png));
        if (Self->Device->write(reinterpret_cast<const char *>(Data), qint64(Length)) != qint64(Length))
            png_error(Png, "Write Error");
    }
    static void OnFlush(png_structp) {}
    static void OnError(png_structp Png, png_const_charp)
    {
        longjmp(static_cast<TPngWriter *>(png_get_error_ptr(Png))->Jump, 1);
    }
    static void OnWarning(png_structp, png_const_charp) {}
};

bool WriteRows(png_structp Png, png_infop Info, TPngWriter &Writer, const TRowSource &Source, std::uint8_t *Row)
{
    if (setjmp(Writer.Jump) != 0)
        return false;
    png_set_write_fn(Png, &Writer, TPngWriter::OnWrite, TPngWriter::OnFlush);
    png_set_compression_level(Png, PngLevel);
    png_set_IHDR(Png, Info, png_uint_32(Source.Width), png_uint_32(Source.Height), Source.Bits,
                 Source.Channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // 100 dots an inch, as the toolkit's writer said.
    png_set_pHYs(Png, Info, 3937, 3937, PNG_RESOLUTION_METER);
    png_write_info(Png, Info);
    if (Source.Bits == 16 && QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        png_set_swap(Png);
    for (int Y = 0; Y < Source.Height; ++Y) {
        Source.Rows(Y, Row);
        png_write_row(Png, Row);
    }
    png_write_end(Png, Info);
    return true;
}

} // namespace

std::unique_ptr<TImageDecoder> OpenPng(QIODevice &Source, const QString &Name)
{
    auto Decoder = std::make_unique<TPngDecoder>(Source, Name);
    Decoder->Open();
    return Decoder;
}

bool WritePng(QIODevice &Device, const TRowSource &Source)
{
    TPngWriter Writer;
    Writer.Device = &Device;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &Writer, TPngWriter::OnError, TPngWriter::OnWarning);
    if (!Png)
        return false;
    png_infop Info = png_create_info_struct(Png);
    std::vector<std::uint8_t> Row(std::size_t(Source.Width) * Source.Channels * (Source.Bits / 8));
    bool Written = false;
    try {
        Written = Info && WriteRows(Png, Info, Writer, Source, Row.data());
    } catch (...) {
        // The rows' source refused (a file read as it is written, found cut).
        png_destroy_write_struct(&Png, &Info);
        throw;
    }
    png_destroy_write_struct(&Png, &Info);
    return Written;
}
