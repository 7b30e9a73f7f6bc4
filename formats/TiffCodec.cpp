// TIFF with libtiff. The forms the toolkit read row by row (1-bit and 8-bit grey, 8-bit
// palette, 16-bit grey, 16-bit colour) are read the same way, a strip, a row or a row of
// tiles at a time; every other form goes through libtiff's RGBA conversion, a band of rows at
// a time, as the toolkit took it whole. A premultiplied colour is brought back by exact
// integer division (StraightColour), never by the toolkit's conversion, whose approximate
// reciprocal gives other pixels on other processors.
#include "ImageCodecs.h"

#include <QSysInfo>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {


// Rows decoded a strip at a time while a strip holds at most this; a row at a time beyond.
constexpr tmsize_t LargestStripBuffer = tmsize_t(32) << 20;
// The RGBA conversion's band, in rows, when strips are larger than that.
constexpr int RgbaBandRows = 64;

tsize_t ReadProc(thandle_t Handle, tdata_t Buffer, tsize_t Size);
tsize_t WriteProc(thandle_t Handle, tdata_t Buffer, tsize_t Size);
toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence);
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t Handle);
// No mapping: a mapped file's pages would count against the memory the picture needs.
int MapProc(thandle_t, tdata_t *, toff_t *) { return 0; }
void UnmapProc(thandle_t, tdata_t, toff_t) {}

// What the reader is given as a handle: the device, and whether a read came back short.
struct TTiffSource
{
    QIODevice *Device = nullptr;
    bool Short = false;
};

tsize_t ReadProc(thandle_t Handle, tdata_t Buffer, tsize_t Size)
{
    auto *Source = static_cast<TTiffSource *>(Handle);
    const qint64 Read = Source->Device->isReadable() ? Source->Device->read(static_cast<char *>(Buffer), Size) : -1;
    if (Read < Size)
        Source->Short = true;
    return Read;
}

tsize_t WriteProc(thandle_t Handle, tdata_t Buffer, tsize_t Size)
{
    return static_cast<TTiffSource *>(Handle)->Device->write(static_cast<const char *>(Buffer), Size);
}

toff_t SeekProc(thandle_t Handle, toff_t Offset, int Whence)
{
    QIODevice *Device = static_cast<TTiffSource *>(Handle)->Device;
    qint64 To = qint64(Offset);
    if (Whence == SEEK_CUR)
        To += Device->pos();
    else if (Whence == SEEK_END)
        To += Device->size();
    if (To < 0 || !Device->seek(To))
        return toff_t(-1);
    return toff_t(Device->pos());
}

toff_t SizeProc(thandle_t Handle)
{
    return toff_t(static_cast<TTiffSource *>(Handle)->Device->size());
}

int Quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

TIFF *OpenClient(TTiffSource &Source, const char *Mode)
{
    TIFFOpenOptions *Options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(Options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(Options, Quiet, nullptr);
    TIFF *Tiff = TIFFClientOpenExt("quivan", Mode, &Source, ReadProc, WriteProc,
                                   SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, Options);
    TIFFOpenOptionsFree(Options);
    return Tiff;
}

class TTiffDecoder final : public TImageDecoder
{
public:
    TTiffDecoder(QIODevice &Device, const QString &Name) : TImageDecoder(TFormatId::Tiff, Name)
    {
        FSource.Device = &Device;
    }
    ~TTiffDecoder() override
    {
        if (FRgbaBegun)
            TIFFRGBAImageEnd(&FRgba);
        if (FTiff)
            TIFFClose(FTiff);
    }

    // False for a form left to the toolkit.
    bool Open();

protected:
    void DecodeRows(int Top, int Bottom) override;
    void DecodeEnd() override {}

private:
    enum class TForm { Mono, Grey8, Table8, Grey16, Rgb16, Rgba16, Rgb8, Rgba };
    // Decoded data: per plane, a strip, a row of tiles, or a row, and the rows it holds.
    struct TPlaneRows
    {
        std::vector<std::uint8_t> Bytes;
        int Top = 0;
        int Bottom = 0;
    };

    [[noreturn]] void Failed() const
    {
        if (FSource.Short)
            Incomplete();
        Damaged();
    }
    // What the first directory says of the picture, checked before anything is made for it.
    struct THeader
    {
        std::uint32_t Width = 0;
        std::uint32_t Height = 0;
        std::uint16_t Photometric = 0;
        std::uint16_t Bits = 1;
        std::uint16_t Samples = 1;
        std::uint16_t SampleFormat = SAMPLEFORMAT_VOID;
        std::uint16_t Planar = PLANARCONFIG_CONTIG;
    };
    void CheckMagic() const;
    THeader ReadHeader() const;
    // Picks the form the toolkit chose, which decided the pixels; gives the full-depth
    // layer's channels, 0 for none.
    int ChooseForm(const THeader &Header);
    int ChooseColourForm(const THeader &Header);
    void ReadColourTable(bool Grey);
    void CheckData(std::uint16_t Bits, std::uint16_t Samples);
    bool CanHold(std::uint64_t Held, std::uint16_t Bits, std::uint16_t Samples) const;
    void CheckTileSize() const;
    void BeginRgba();
    void PrepareRows(std::uint16_t Bits);
    // Row Y of plane Plane as decoded (the first plane for interleaved samples).
    const std::uint8_t *Row(int Y, int Plane);
    void ReadTileRow(TPlaneRows &Rows, int Y, int Plane);
    void ReadStrip(TPlaneRows &Rows, int Y, int Plane);
    void PutRow(int Y);
    void PutMono(int Y);
    void PutTable8(int Y);
    void PutDeepColour(int Y);
    void DecodeRgba(int Top, int Bottom);
    void PutRgbaRow(int Y, const std::uint32_t *Pixels);

    TTiffSource FSource;
    TIFF *FTiff = nullptr;
    TForm FForm = TForm::Rgba;
    bool FPremultiplied = false;
    // The grey of a set bit in a 1-bit picture.
    std::uint8_t FMonoOne = 255;
    bool FSeparate = false;
    int FSamples = 1;
    tmsize_t FRowBytes = 0;
    std::array<std::uint8_t, 3 * 256> FColours{};
    std::array<TPlaneRows, 4> FPlanes;
    bool FTiled = false;
    bool FByStrip = false;
    std::uint32_t FRowsPerStrip = 0;
    std::uint32_t FTileWidth = 0;
    std::uint32_t FTileLength = 0;
    std::vector<std::uint8_t> FTile;
    std::vector<std::uint16_t> FLine;
    // The RGBA conversion, begun once.
    TIFFRGBAImage FRgba{};
    bool FRgbaBegun = false;
    int FRgbaBand = RgbaBandRows;
    std::vector<std::uint32_t> FRaster;
    int FRasterTop = 0;
    int FRasterBottom = 0;
};

bool TTiffDecoder::Open()
{
    CheckMagic();
    FTiff = OpenClient(FSource, "r");
    if (!FTiff)
        Failed();
    const THeader Header = ReadHeader();
    // Floating-point samples: the toolkit's own conversion of them is kept.
    if (Header.SampleFormat == SAMPLEFORMAT_IEEEFP)
        return false;
    FSamples = Header.Samples;
    FSeparate = Header.Planar == PLANARCONFIG_SEPARATE && Header.Samples > 1;
    const int DeepChannels = ChooseForm(Header);
    SetShape(int(Header.Width), int(Header.Height), DeepChannels > 0, std::max(DeepChannels, 1));
    CheckData(Header.Bits, Header.Samples);
    FTiled = TIFFIsTiled(FTiff);
    CheckTileSize();
    if (FForm == TForm::Rgba)
        BeginRgba();
    else
        PrepareRows(Header.Bits);
    return true;
}

void TTiffDecoder::CheckMagic() const
{
    char Magic[4];
    if (FSource.Device->peek(Magic, 4) != 4)
        Damaged();
    const bool Little = Magic[0] == 'I' && Magic[1] == 'I' && (Magic[2] == 0x2a || Magic[2] == 0x2b) && Magic[3] == 0;
    const bool Big = Magic[0] == 'M' && Magic[1] == 'M' && Magic[2] == 0 && (Magic[3] == 0x2a || Magic[3] == 0x2b);
    if (!Little && !Big)
        Damaged();
}

TTiffDecoder::THeader TTiffDecoder::ReadHeader() const
{
    THeader Header;
    if (!TIFFGetField(FTiff, TIFFTAG_IMAGEWIDTH, &Header.Width) || !TIFFGetField(FTiff, TIFFTAG_IMAGELENGTH, &Header.Height)
        || !TIFFGetField(FTiff, TIFFTAG_PHOTOMETRIC, &Header.Photometric))
        Failed();
    constexpr auto Largest = std::uint32_t(std::numeric_limits<int>::max());
    if (Header.Width == 0 || Header.Height == 0 || Header.Width > Largest || Header.Height > Largest)
        Damaged();
    if (std::int64_t(Header.Width) * Header.Height > MaxPicturePixels)
        TooLarge(Header.Width, Header.Height);
    TIFFGetField(FTiff, TIFFTAG_BITSPERSAMPLE, &Header.Bits);
    TIFFGetField(FTiff, TIFFTAG_SAMPLESPERPIXEL, &Header.Samples);
    TIFFGetField(FTiff, TIFFTAG_SAMPLEFORMAT, &Header.SampleFormat);
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_PLANARCONFIG, &Header.Planar);
    return Header;
}

int TTiffDecoder::ChooseForm(const THeader &Header)
{
    const bool Grey = Header.Photometric == PHOTOMETRIC_MINISBLACK || Header.Photometric == PHOTOMETRIC_MINISWHITE;
    const bool OneSample = Header.Samples == 1;
    if (Grey && Header.Bits == 1 && OneSample) {
        FForm = TForm::Mono;
        FMonoOne = Header.Photometric == PHOTOMETRIC_MINISBLACK ? 255 : 0;
        return 0;
    }
    if (Header.Photometric == PHOTOMETRIC_MINISBLACK && Header.Bits == 8 && OneSample) {
        FForm = TForm::Grey8;
        return 0;
    }
    if (Header.Photometric == PHOTOMETRIC_MINISBLACK && Header.Bits == 16 && OneSample) {
        FForm = TForm::Grey16;
        return 1;
    }
    if ((Grey || Header.Photometric == PHOTOMETRIC_PALETTE) && Header.Bits == 8 && OneSample) {
        FForm = TForm::Table8;
        ReadColourTable(Grey);
        return 0;
    }
    return ChooseColourForm(Header);
}

int TTiffDecoder::ChooseColourForm(const THeader &Header)
{
    const bool Rgb = Header.Photometric == PHOTOMETRIC_RGB;
    if (Header.Samples < 4) {
        if (Header.Bits == 16 && Header.Samples == 3 && Rgb) {
            FForm = TForm::Rgb16;
            return 3;
        }
        // What the RGBA conversion gives for interleaved 8-bit colour: the bytes as they are.
        FForm = Header.Bits == 8 && Header.Samples == 3 && Rgb && !FSeparate ? TForm::Rgb8 : TForm::Rgba;
        return 0;
    }
    std::uint16_t ExtraCount = 0;
    std::uint16_t *Extras = nullptr;
    const bool HasExtras = TIFFGetField(FTiff, TIFFTAG_EXTRASAMPLES, &ExtraCount, &Extras) != 0;
    const std::uint16_t Extra = HasExtras && ExtraCount ? Extras[0] : EXTRASAMPLE_UNSPECIFIED;
    FPremultiplied = Extra != EXTRASAMPLE_UNSPECIFIED;
    if (Header.Bits != 16 || !Rgb) {
        FForm = TForm::Rgba;
        return 0;
    }
    if (Extra == EXTRASAMPLE_UNASSALPHA)
        FPremultiplied = false;
    FForm = TForm::Rgba16;
    return 3;
}

// A grey picture's table runs from white down (the only grey form that reaches here is
// white-is-zero); a palette's is the file's, 16 bits a channel cut to 8.
void TTiffDecoder::ReadColourTable(bool Grey)
{
    if (Grey) {
        for (int I = 0; I < 256; ++I)
            FColours[3 * I] = FColours[3 * I + 1] = FColours[3 * I + 2] = std::uint8_t(255 - I);
        return;
    }
    std::uint16_t *Red = nullptr, *Green = nullptr, *Blue = nullptr;
    if (!TIFFGetField(FTiff, TIFFTAG_COLORMAP, &Red, &Green, &Blue) || !Red || !Green || !Blue)
        Damaged();
    for (int I = 0; I < 256; ++I) {
        FColours[3 * I] = std::uint8_t(Red[I] >> 8);
        FColours[3 * I + 1] = std::uint8_t(Green[I] >> 8);
        FColours[3 * I + 2] = std::uint8_t(Blue[I] >> 8);
    }
}

// Every strip or tile must lie within the file, and the file must be able to hold the
// picture at the best its compression can do: otherwise the file was cut, and nothing is
// made for it.
void TTiffDecoder::CheckData(std::uint16_t Bits, std::uint16_t Samples)
{
    const std::uint64_t FileSize = std::uint64_t(FSource.Device->size());
    const std::uint32_t Pieces = TIFFIsTiled(FTiff) ? TIFFNumberOfTiles(FTiff) : TIFFNumberOfStrips(FTiff);
    std::uint64_t Held = 0;
    for (std::uint32_t Piece = 0; Piece < Pieces; ++Piece) {
        int Error = 0;
        const std::uint64_t Offset = TIFFGetStrileOffsetWithErr(FTiff, Piece, &Error);
        const std::uint64_t Count = TIFFGetStrileByteCountWithErr(FTiff, Piece, &Error);
        if (Error)
            Damaged();
        if (Offset > FileSize || Count > FileSize - Offset)
            Incomplete();
        Held += Count;
    }
    // Some slack for what a coding spends on its own framing.
    if (!CanHold(Held + 1024, Bits, Samples))
        Incomplete();
}

bool TTiffDecoder::CanHold(std::uint64_t Held, std::uint16_t Bits, std::uint16_t Samples) const
{
    std::uint16_t Compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(FTiff, TIFFTAG_COMPRESSION, &Compression);
    const std::uint64_t RawBytes = (std::uint64_t(Width()) * Bits * Samples + 7) / 8 * std::uint64_t(Height());
    const std::uint64_t Pixels = std::uint64_t(Width()) * std::uint64_t(Height());
    switch (Compression) {
    // The most raw bytes one byte of each coding gives.
    case COMPRESSION_NONE:
        return Held >= RawBytes;
    case COMPRESSION_PACKBITS:
        return Held * 64 >= RawBytes;
    case COMPRESSION_LZW:
        return Held * 4096 >= RawBytes;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return Held * 1032 >= RawBytes;
    // At least a bit of Huffman code for each 8 x 8 block.
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return Held * 8 * 64 >= Pixels;
    // At least a bit a row.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
        return Held * 8 >= std::uint64_t(Height());
    default:
        return true;
    }
}

// The toolkit refused a tile larger than its whole image (libtiff's RGBA conversion gets such
// tiles wrong).
void TTiffDecoder::CheckTileSize() const
{
    if (!FTiled)
        return;
    const int Depth = FForm == TForm::Mono                            ? 1
                      : FForm == TForm::Grey8 || FForm == TForm::Table8 ? 8
                      : FForm == TForm::Grey16                          ? 16
                      : FForm == TForm::Rgb16 || FForm == TForm::Rgba16 ? 64
                                                                        : 32;
    const std::uint64_t ImageBytes = (std::uint64_t(Width()) * Depth + 31) / 32 * 4 * std::uint64_t(Height());
    if (TIFFTileSize64(FTiff) > ImageBytes)
        Damaged();
}

void TTiffDecoder::BeginRgba()
{
    char Message[1024] = {};
    if (!TIFFRGBAImageOK(FTiff, Message) || !TIFFRGBAImageBegin(&FRgba, FTiff, 1, Message))
        Failed();
    FRgbaBegun = true;
    // The rows in the order the file holds them, as the toolkit asked for.
    FRgba.req_orientation = FRgba.orientation;
    if (FTiled) {
        TIFFGetField(FTiff, TIFFTAG_TILELENGTH, &FTileLength);
        FRgbaBand = int(std::max<std::uint32_t>(FTileLength, 1));
    } else {
        TIFFGetFieldDefaulted(FTiff, TIFFTAG_ROWSPERSTRIP, &FRowsPerStrip);
        const std::int64_t StripRows = std::min<std::int64_t>(FRowsPerStrip, Height());
        FRgbaBand = StripRows * Width() * 4 <= LargestStripBuffer ? int(StripRows) : RgbaBandRows;
    }
    FRaster.resize(std::size_t(Width()) * std::size_t(FRgbaBand));
}

void TTiffDecoder::PrepareRows(std::uint16_t Bits)
{
    FRowBytes = TIFFScanlineSize(FTiff);
    const tmsize_t Needed = FForm == TForm::Mono ? (tmsize_t(Width()) + 7) / 8
                                                 : tmsize_t(Width()) * (Bits / 8) * (FSeparate ? 1 : FSamples);
    if (FRowBytes <= 0 || FRowBytes < Needed)
        Damaged();
    if (FTiled) {
        TIFFGetField(FTiff, TIFFTAG_TILEWIDTH, &FTileWidth);
        TIFFGetField(FTiff, TIFFTAG_TILELENGTH, &FTileLength);
        // The toolkit refused tiles that are not multiples of 16.
        if (!FTileWidth || !FTileLength || FTileWidth % 16 || FTileLength % 16)
            Damaged();
        const tmsize_t TileBytes = TIFFTileSize(FTiff);
        const tmsize_t TileRowBytes = TIFFTileRowSize(FTiff);
        if (TileBytes <= 0 || TileRowBytes <= 0 || TileBytes / tmsize_t(FTileLength) < TileRowBytes)
            Damaged();
        FTile.resize(std::size_t(TileBytes));
    } else {
        TIFFGetFieldDefaulted(FTiff, TIFFTAG_ROWSPERSTRIP, &FRowsPerStrip);
        FRowsPerStrip = std::clamp<std::uint32_t>(FRowsPerStrip, 1, std::uint32_t(Height()));
        FByStrip = TIFFStripSize(FTiff) > 0 && TIFFStripSize(FTiff) <= LargestStripBuffer;
    }
    FLine.resize(std::size_t(Width()) * 4);
}

const std::uint8_t *TTiffDecoder::Row(int Y, int Plane)
{
    TPlaneRows &Rows = FPlanes[std::size_t(Plane)];
    if (Y < Rows.Top || Y >= Rows.Bottom) {
        if (FTiled) {
            ReadTileRow(Rows, Y, Plane);
        } else if (FByStrip) {
            ReadStrip(Rows, Y, Plane);
        } else {
            Rows.Bytes.resize(std::size_t(FRowBytes));
            if (TIFFReadScanline(FTiff, Rows.Bytes.data(), std::uint32_t(Y), std::uint16_t(Plane)) < 0)
                Failed();
            Rows.Top = Y;
            Rows.Bottom = Y + 1;
        }
    }
    return Rows.Bytes.data() + std::size_t(Y - Rows.Top) * std::size_t(FRowBytes);
}

// The row of tiles that holds row Y, laid out as whole rows.
void TTiffDecoder::ReadTileRow(TPlaneRows &Rows, int Y, int Plane)
{
    const int Top = Y / int(FTileLength) * int(FTileLength);
    const int Bottom = std::min(Top + int(FTileLength), Height());
    Rows.Bytes.resize(std::size_t(FRowBytes) * FTileLength);
    const tmsize_t TileRowBytes = TIFFTileRowSize(FTiff);
    for (std::uint32_t X = 0; X < std::uint32_t(Width()); X += FTileWidth) {
        if (TIFFReadTile(FTiff, FTile.data(), X, std::uint32_t(Top), 0, std::uint16_t(Plane)) < 0)
            Failed();
        const tmsize_t Start = FForm == TForm::Mono ? tmsize_t(X / 8) : tmsize_t(X) * (FRowBytes / Width());
        const tmsize_t Copied = std::min(TileRowBytes, FRowBytes - Start);
        for (int R = 0; R < Bottom - Top; ++R)
            std::memcpy(Rows.Bytes.data() + std::size_t(R) * FRowBytes + Start, FTile.data() + std::size_t(R) * TileRowBytes,
                        std::size_t(Copied));
    }
    Rows.Top = Top;
    Rows.Bottom = Bottom;
}

void TTiffDecoder::ReadStrip(TPlaneRows &Rows, int Y, int Plane)
{
    const std::uint32_t Strip = std::uint32_t(Y) / FRowsPerStrip;
    const int Top = int(Strip * FRowsPerStrip);
    const int Bottom = std::min(Top + int(FRowsPerStrip), Height());
    Rows.Bytes.resize(std::size_t(FRowBytes) * FRowsPerStrip);
    const std::uint32_t StripsPerPlane = (std::uint32_t(Height()) + FRowsPerStrip - 1) / FRowsPerStrip;
    const tmsize_t Wanted = tmsize_t(Bottom - Top) * FRowBytes;
    if (TIFFReadEncodedStrip(FTiff, Strip + std::uint32_t(Plane) * StripsPerPlane, Rows.Bytes.data(), Wanted) < Wanted)
        Failed();
    Rows.Top = Top;
    Rows.Bottom = Bottom;
}

void TTiffDecoder::PutRow(int Y)
{
    switch (FForm) {
    case TForm::Mono:
        PutMono(Y);
        return;
    case TForm::Grey8:
        PutGrey8(Y, Row(Y, 0));
        return;
    case TForm::Table8:
        PutTable8(Y);
        return;
    case TForm::Rgb8:
        PutRgb8(Y, Row(Y, 0), 3);
        return;
    case TForm::Grey16:
        PutGrey16(Y, reinterpret_cast<const std::uint16_t *>(Row(Y, 0)), 1);
        return;
    case TForm::Rgb16:
    case TForm::Rgba16:
        PutDeepColour(Y);
        return;
    case TForm::Rgba:
        return;
    }
}

void TTiffDecoder::PutMono(int Y)
{
    const std::uint8_t *Bits = Row(Y, 0);
    const std::uint8_t One = FMonoOne;
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < Width(); ++X, Target += 3)
        Target[0] = Target[1] = Target[2] = (Bits[X >> 3] >> (7 - (X & 7))) & 1 ? One : std::uint8_t(255 - One);
}

void TTiffDecoder::PutTable8(int Y)
{
    const std::uint8_t *Index = Row(Y, 0);
    std::uint8_t *Target = FPicture.Row(Y);
    for (int X = 0; X < Width(); ++X, Target += 3) {
        const std::uint8_t *Colour = FColours.data() + 3 * Index[X];
        Target[0] = Colour[2];
        Target[1] = Colour[1];
        Target[2] = Colour[0];
    }
}

// 16-bit colour, with or without alpha, interleaved or in planes: gathered into FLine when it
// is not interleaved already, and a premultiplied colour brought back to straight.
void TTiffDecoder::PutDeepColour(int Y)
{
    const int W = Width();
    const bool Premultiplied = FForm == TForm::Rgba16 && FPremultiplied;
    std::uint16_t *Line = FLine.data();
    const std::uint16_t *Samples = Line;
    int Step = 4;
    if (FSeparate) {
        for (int Plane = 0; Plane < (Premultiplied ? 4 : 3); ++Plane) {
            const auto *From = reinterpret_cast<const std::uint16_t *>(Row(Y, Plane));
            for (int X = 0; X < W; ++X)
                Line[std::size_t(X) * 4 + Plane] = From[X];
        }
    } else {
        Samples = reinterpret_cast<const std::uint16_t *>(Row(Y, 0));
        Step = FSamples;
    }
    if (!Premultiplied) {
        PutRgb16(Y, Samples, Step);
        return;
    }
    for (int X = 0; X < W; ++X) {
        const std::uint16_t *From = Samples + std::size_t(X) * Step;
        std::uint16_t *To = Line + std::size_t(X) * 4;
        const std::uint16_t Alpha = From[3];
        for (int C = 0; C < 3; ++C)
            To[C] = std::uint16_t(StraightColour(From[C], Alpha, 0xFFFF));
        To[3] = Alpha;
    }
    PutRgb16(Y, Line, 4);
}

void TTiffDecoder::DecodeRgba(int Top, int Bottom)
{
    for (int Y = Top; Y < Bottom; ++Y) {
        if (Y >= FRasterBottom) {
            const int BandTop = Y / FRgbaBand * FRgbaBand;
            const int Rows = std::min(FRgbaBand, Height() - BandTop);
            FRgba.row_offset = BandTop;
            FRgba.col_offset = 0;
            if (!TIFFRGBAImageGet(&FRgba, FRaster.data(), std::uint32_t(Width()), std::uint32_t(Rows)))
                Failed();
            FRasterTop = BandTop;
            FRasterBottom = BandTop + Rows;
        }
        PutRgbaRow(Y, FRaster.data() + std::size_t(Y - FRasterTop) * std::size_t(Width()));
    }
}

void TTiffDecoder::PutRgbaRow(int Y, const std::uint32_t *Pixels)
{
    const int W = Width();
    std::uint8_t *Target = FPicture.Row(Y);
    if (!FPremultiplied) {
        for (int X = 0; X < W; ++X, Target += 3) {
            Target[0] = std::uint8_t(TIFFGetB(Pixels[X]));
            Target[1] = std::uint8_t(TIFFGetG(Pixels[X]));
            Target[2] = std::uint8_t(TIFFGetR(Pixels[X]));
        }
        return;
    }
    for (int X = 0; X < W; ++X, Target += 3) {
        const std::uint32_t Alpha = TIFFGetA(Pixels[X]);
        Target[0] = std::uint8_t(StraightColour(TIFFGetB(Pixels[X]), Alpha, 255));
        Target[1] = std::uint8_t(StraightColour(TIFFGetG(Pixels[X]), Alpha, 255));
        Target[2] = std::uint8_t(StraightColour(TIFFGetR(Pixels[X]), Alpha, 255));
    }
}

void TTiffDecoder::DecodeRows(int Top, int Bottom)
{
    if (FForm == TForm::Rgba) {
        DecodeRgba(Top, Bottom);
        return;
    }
    for (int Y = Top; Y < Bottom; ++Y)
        PutRow(Y);
}

} // namespace

std::unique_ptr<TImageDecoder> OpenTiff(QIODevice &Source, const QString &Name)
{
    auto Decoder = std::make_unique<TTiffDecoder>(Source, Name);
    if (!Decoder->Open())
        return nullptr;
    return Decoder;
}

// Uncompressed, interleaved, what the toolkit's writer wrote, tag for tag: 100 dots an inch,
// the rows from the top, strips of about 4 MB (libtiff's own 8 KB ones for 16-bit colour),
// the sample format said for every form but 8-bit colour.
bool WriteTiff(QIODevice &Device, const TRowSource &Source)
{
    TTiffSource Handle;
    Handle.Device = &Device;
    TIFF *Tiff = OpenClient(Handle, "wB");
    if (!Tiff)
        return false;
    const auto Fail = [&] {
        TIFFClose(Tiff);
        return false;
    };
    const bool Grey = Source.Channels == 1;
    if (!TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(Source.Width))
        || !TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(Source.Height))
        || !TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        || !TIFFSetField(Tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) || !TIFFSetField(Tiff, TIFFTAG_XRESOLUTION, 100.0f)
        || !TIFFSetField(Tiff, TIFFTAG_YRESOLUTION, 100.0f) || !TIFFSetField(Tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        || !TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB)
        || !TIFFSetField(Tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
        || !TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(Source.Bits)))
        return Fail();
    if (!Grey && !TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(Source.Channels)))
        return Fail();
    if ((Grey || Source.Bits == 16) && !TIFFSetField(Tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT))
        return Fail();
    const std::int64_t ScanBytes = std::max<std::int64_t>(1, TIFFScanlineSize64(Tiff));
    const std::int64_t Rows = Grey || Source.Bits == 8
                                  ? std::clamp<std::int64_t>((std::int64_t(4) << 20) / ScanBytes, 1, 0xffffffffLL)
                                  : 0;
    if (!TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(Tiff, std::uint32_t(Rows))))
        return Fail();
    std::vector<std::uint8_t> Row(static_cast<std::size_t>(ScanBytes));
    for (int Y = 0; Y < Source.Height; ++Y) {
        try {
            Source.Rows(Y, Row.data());
        } catch (...) {
            // The rows' source refused (a file read as it is written, found cut).
            TIFFClose(Tiff);
            throw;
        }
        if (TIFFWriteScanline(Tiff, Row.data(), std::uint32_t(Y), 0) != 1)
            return Fail();
    }
    const bool Flushed = TIFFFlush(Tiff) == 1;
    TIFFClose(Tiff);
    return Flushed;
}
