// The TIFF, PNG and JPEG readers against the toolkit's: a table of encodings, made by the
// toolkit's writer and by libpng, libtiff and libjpeg here, each loaded both ways and found the
// same, picture, full-depth samples and frame. Then the files cut short, which are refused.
#include "Errors.h"
#include "Fixtures.h"
#include "Noise.h"
#include "PictureFile.h"
#include "ToolkitImage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <map>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>
#include <QFileInfo>
#include <QtEndian>
#include <sys/resource.h>
#include <tiffio.h>

namespace {

// The forms the toolkit's own writers start from, to read back what they wrote.
const std::pair<std::string, QImage::Format> ToolkitForms[] = {
    {"mono", QImage::Format_Mono},
    {"indexed", QImage::Format_Indexed8},
    {"grey 8", QImage::Format_Grayscale8},
    {"grey 16", QImage::Format_Grayscale16},
    {"rgb32", QImage::Format_RGB32},
    {"argb32", QImage::Format_ARGB32},
    {"argb32 premultiplied", QImage::Format_ARGB32_Premultiplied},
    {"rgb888", QImage::Format_RGB888},
    {"rgbx64", QImage::Format_RGBX64},
    {"rgba64", QImage::Format_RGBA64},
    {"rgba64 premultiplied", QImage::Format_RGBA64_Premultiplied},
};

// An alpha that divides full scale (255 = 3 x 5 x 17, 65535 = 257 x 255), so that every colour
// is brought back from premultiplied exactly: the toolkit's approximate reciprocal, whose last
// bits differ from one processor to another, then rounds alike everywhere, and the files and
// readings the tests compare are the same on every machine.
unsigned ExactAlpha(unsigned Value, int Bits)
{
    // Besides 0, these are the divisors of 255. Zero is kept so that wholly transparent pixels are
    // tested too.
    static const unsigned Divisors[] = {0, 1, 3, 5, 15, 17, 51, 85, 255};
    // The remainder by 9 picks the entry: 100 leaves 1 and gives alpha 1, 8 gives 255.
    const unsigned Alpha = Divisors[Value % std::size(Divisors)];
    // Multiplying by 257 carries a divisor of 255 over to 65535: 85 becomes 21845, and 65535 /
    // 21845 is 3.
    return Bits == 16 ? Alpha * 257 : Alpha;
}

// Sample C of pixel (X, Y), Bits wide: a gradient and noise, and the extremes here and there.
unsigned SampleAt(int X, int Y, int C, int Bits)
{
    // The mask of Bits ones: 1 for one bit, 65535 for sixteen. The results below stay within
    // 0..Most, which the bit packing of the writers relies on.
    const unsigned Most = (1u << Bits) - 1;
    // The noise depends only on the position and channel, so a test can call SampleAt again to
    // learn what was written at a pixel, without keeping the image.
    const quint32 Noise = Mix(quint32(X * 7919 + Y * 104729 + C * 31));
    // About one sample in 17 is an extreme: full scale when the noise is odd, 0 when it is even.
    if (Noise % 17 == 0)
        return Noise % 2 ? Most : 0;
    // The remainder wraps the gradient around, so even 1-bit samples change from pixel to pixel
    // and 8-bit ones have sharp edges.
    return (unsigned(X * 37 + Y * 11 + C * 101) + Noise % 23) % (Most + 1);
}

// ---- PNG, by libpng.

struct TPngCase
{
    // One of libpng's PNG_COLOR_TYPE values; it fixes the number of channels.
    int Type;
    int Bits;
    bool Interlaced = false;
    // Adds a tRNS chunk: alphas for the palette entries, or one transparent colour for grey and
    // RGB. PNG does not allow it with a type that has its own alpha.
    bool Transparency = false;
    // Counts the entries written, which may be fewer than the depth can index. It stays 0 for
    // types without a palette.
    int PaletteSize = 0;
};

// libpng calls this for each piece of output. The pointer it hands back is the QByteArray
// registered with png_set_write_fn, so that array has to outlive the writing.
void PngWrite(png_structp Png, png_bytep Data, size_t Length)
{
    static_cast<QByteArray *>(png_get_io_ptr(Png))->append(reinterpret_cast<const char *>(Data), qsizetype(Length));
}

// Writes the SampleAt pattern as a PNG held in memory. The order is libpng's: header, palette and
// transparency, then png_write_info, the rows and png_write_end. The odd default sizes leave a
// partly filled last byte at depths below 8 bits and uneven interlace passes.
QByteArray MakePng(const TPngCase &Case, int Width = 19, int Height = 13)
{
    QByteArray Bytes;
    png_structp Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop Info = png_create_info_struct(Png);
    // libpng reports an error by jumping back here, so this must be set before the calls that can
    // fail. The case then counts as a test failure and gives empty bytes.
    if (setjmp(png_jmpbuf(Png))) {
        png_destroy_write_struct(&Png, &Info);
        ADD_FAILURE() << "libpng refused to write";
        return {};
    }
    png_set_write_fn(Png, &Bytes, PngWrite, nullptr);
    // Some palette images below hold indices past the palette on purpose; this turns off libpng's
    // own check for them.
    png_set_check_for_invalid_index(Png, 0);
    png_set_IHDR(Png, Info, Width, Height, Case.Bits, Case.Type,
                 Case.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Grey and palette images keep this single channel.
    int Channels = 1;
    switch (Case.Type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: Channels = 2; break;
    case PNG_COLOR_TYPE_RGB: Channels = 3; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: Channels = 4; break;
    default: break;
    }
    std::vector<png_color> Palette;
    std::vector<png_byte> Alpha;
    if (Case.Type == PNG_COLOR_TYPE_PALETTE) {
        // The products wrap at 256: entry 5 has red 265, stored as 9. This keeps entries distinct
        // enough for a wrong index to show.
        for (int I = 0; I < Case.PaletteSize; ++I)
            Palette.push_back({png_byte(I * 53), png_byte(255 - I * 29), png_byte(I * 7 + 100)});
        png_set_PLTE(Png, Info, Palette.data(), int(Palette.size()));
        if (Case.Transparency) {
            // At most five entries get an alpha: 0, 60, 120, 180 and 240. PNG takes entries
            // without one as opaque, so longer palettes test both kinds.
            for (int I = 0; I < std::min(Case.PaletteSize, 5); ++I)
                Alpha.push_back(png_byte(I * 60));
            png_set_tRNS(Png, Info, Alpha.data(), int(Alpha.size()), nullptr);
        }
    } else if (Case.Transparency) {
        // The transparent colour is that of pixel (3, 2), so at least one pixel of the image
        // matches it. libpng takes the gray field for grey images and the other three for RGB.
        png_color_16 Transparent{};
        Transparent.gray = png_uint_16(SampleAt(3, 2, 0, Case.Bits));
        Transparent.red = png_uint_16(SampleAt(3, 2, 0, Case.Bits));
        Transparent.green = png_uint_16(SampleAt(3, 2, 1, Case.Bits));
        Transparent.blue = png_uint_16(SampleAt(3, 2, 2, Case.Bits));
        png_set_tRNS(Png, Info, nullptr, 0, &Transparent);
    }
    png_write_info(Png, Info);
    // Gives 7 for an interlaced image and 1 otherwise. It is asked for before the rows, since it
    // makes libpng pick each pass's pixels out of full rows.
    const int Passes = png_set_interlace_handling(Png);
    // Rounded up to whole bytes: 19 samples of 1 bit take 3 bytes, of 2 bits 5 bytes. The rows
    // start as zeros because samples below 8 bits are ORed into them.
    const std::size_t RowBytes = (std::size_t(Width) * Channels * Case.Bits + 7) / 8;
    std::vector<std::vector<png_byte>> Rows(Height, std::vector<png_byte>(RowBytes));
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            for (int C = 0; C < Channels; ++C) {
                // Palette indices past the palette now and then.
                const int Bits = Case.Bits;
                unsigned Value = SampleAt(X, Y, C, Bits);
                // An index past the palette is brought back inside, except where X + Y is a
                // multiple of 5. With 3 entries at 2 bits, a 3 becomes 0 at (1, 0) but stays 3 at
                // (5, 0).
                if (Case.Type == PNG_COLOR_TYPE_PALETTE && Value >= unsigned(Case.PaletteSize) && (X + Y) % 5)
                    Value %= unsigned(std::max(Case.PaletteSize, 1));
                const std::size_t Sample = std::size_t(X) * Channels + C;
                if (Bits == 16) {
                    // PNG stores 16-bit samples with the high byte first, whatever the processor.
                    Rows[Y][2 * Sample] = png_byte(Value >> 8);
                    Rows[Y][2 * Sample + 1] = png_byte(Value);
                } else if (Bits == 8) {
                    Rows[Y][Sample] = png_byte(Value);
                } else {
                    // Small samples fill a byte from its high end. At 2 bits, sample 5 starts at
                    // bit 10, that is byte 1, and is shifted left by 8 - 2 - 2 = 4.
                    const std::size_t Bit = Sample * Bits;
                    Rows[Y][Bit / 8] |= png_byte(Value << (8 - Bits - Bit % 8));
                }
            }
    // The same full rows are handed over once per pass; an interlaced image needs all seven rounds
    // before png_write_end.
    for (int Pass = 0; Pass < Passes; ++Pass)
        for (int Y = 0; Y < Height; ++Y)
            png_write_row(Png, Rows[Y].data());
    png_write_end(Png, Info);
    png_destroy_write_struct(&Png, &Info);
    return Bytes;
}

// ---- TIFF, by libtiff.

struct TTiffCase
{
    // The fields after Name have defaults and are filled by position in the tables below, so a new
    // field belongs at the end.
    const char *Name;
    int Photometric = PHOTOMETRIC_RGB;
    int Bits = 8;
    int Samples = 3;
    int Extra = -1; // the extra sample's kind, none when -1
    int Planar = PLANARCONFIG_CONTIG;
    // Also decides whether the JPEG colour mode is set.
    int Compression = COMPRESSION_NONE;
    // A tile side must be a multiple of 16 in TIFF; when it is set, RowsPerStrip is not used.
    int Tile = 0;   // tile side, 0 for strips
    int RowsPerStrip = 4;
    // 0 leaves the tag out of the file, which readers take as top-left.
    int Orientation = 0;
    // 37 x 21 is not a multiple of the tile sides used, nor is 37 a multiple of 8, so the last
    // tiles and the last byte of small samples are only partly filled.
    int Width = 37;
    int Height = 21;
};

// Whether a colour is read back from this file divided by its alpha: associated alpha, and
// 8-bit unassociated, which libtiff's colour conversion premultiplies.
bool DividedByAlpha(const TTiffCase &Case)
{
    // MakeTiff uses this to restrict the alpha to values that divide exactly. A 16-bit
    // unassociated alpha is left as drawn.
    return Case.Extra == EXTRASAMPLE_ASSOCALPHA || (Case.Extra == EXTRASAMPLE_UNASSALPHA && Case.Bits == 8);
}

// Writes the SampleAt pattern with libtiff and returns the file's bytes. The tags come first,
// since libtiff works out strip, tile and row sizes from them; then the tiles or rows are written
// plane by plane.
QByteArray MakeTiff(const TTiffCase &Case)
{
    ScratchDir Dir;
    const QString Path = Dir.File("made.tif");
    TIFF *Tiff = TIFFOpen(Path.toLocal8Bit().constData(), "w");
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, Case.Width);
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, Case.Height);
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, Case.Bits);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, Case.Samples);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, Case.Photometric);
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, Case.Planar);
    TIFFSetField(Tiff, TIFFTAG_COMPRESSION, Case.Compression);
    // The rows are handed over as RGB, and the JPEG codec converts them to YCbCr itself. The tag
    // belongs to that codec, so it can be set only after the compression.
    if (Case.Compression == COMPRESSION_JPEG)
        TIFFSetField(Tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (Case.Orientation)
        TIFFSetField(Tiff, TIFFTAG_ORIENTATION, Case.Orientation);
    if (Case.Extra >= 0) {
        // The tag is passed as a count and an array, hence a variable whose address can be taken.
        const std::uint16_t Extra = std::uint16_t(Case.Extra);
        TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, &Extra);
    }
    std::vector<std::uint16_t> Map[3];
    if (Case.Photometric == PHOTOMETRIC_PALETTE) {
        // TIFF wants 2 to the power Bits entries for red, green and blue alike, 16 bits each: 256
        // per colour for 8-bit indices, 4 for 2-bit ones.
        for (int C = 0; C < 3; ++C)
            for (int I = 0; I < (1 << Case.Bits); ++I)
                Map[C].push_back(std::uint16_t(Mix(quint32(I * 3 + C))));
        TIFFSetField(Tiff, TIFFTAG_COLORMAP, Map[0].data(), Map[1].data(), Map[2].data());
    }
    if (Case.Tile) {
        TIFFSetField(Tiff, TIFFTAG_TILEWIDTH, Case.Tile);
        TIFFSetField(Tiff, TIFFTAG_TILELENGTH, Case.Tile);
    } else {
        TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, Case.RowsPerStrip);
    }
    // In separate planes each plane holds one sample a pixel, so an RGB image is written as 3
    // planes of 1 sample rather than 1 plane of 3.
    const bool Separate = Case.Planar == PLANARCONFIG_SEPARATE;
    const int Planes = Separate ? Case.Samples : 1;
    const int PerPixel = Separate ? 1 : Case.Samples;
    // Puts pixel (Column, Y) at place Across of Bytes. The two differ in tiles: column 35 of the
    // image is place 3 of the tile starting at 32. Bytes must hold zeros, since samples below 8
    // bits are ORed in.
    const auto Pack = [&](std::vector<std::uint8_t> &Bytes, int Column, int Y, int Plane, int Across) {
        for (int S = 0; S < PerPixel; ++S) {
            const int C = Separate ? Plane : S;
            // The last channel is the alpha where the reader will divide by it, and only then is
            // it replaced by an exact divisor. Colours and their limit both go through here, so
            // they see the same alpha.
            const auto Sample = [&](int Channel) {
                const unsigned Value = SampleAt(Column, Y, Channel, Case.Bits);
                return Channel == Case.Samples - 1 && DividedByAlpha(Case) ? ExactAlpha(Value, Case.Bits) : Value;
            };
            // Under an associated alpha the colour is then capped: 200 under an alpha of 85 is
            // written as 85.
            unsigned Value = Sample(C);
            // Associated alpha: no colour brighter than its alpha.
            if (Case.Extra == EXTRASAMPLE_ASSOCALPHA && C < Case.Samples - 1)
                Value = std::min(Value, Sample(Case.Samples - 1));
            const std::size_t Index = std::size_t(Across) * PerPixel + S;
            if (Case.Bits == 16) {
                // libtiff takes 16-bit samples in the processor's own order, so the value is
                // copied as it lies in memory and not byte by byte as for PNG.
                std::uint16_t V = std::uint16_t(Value);
                std::memcpy(Bytes.data() + 2 * Index, &V, 2);
            } else if (Case.Bits == 8) {
                Bytes[Index] = std::uint8_t(Value);
            } else {
                // TIFF's usual fill order also starts at a byte's high end, so the packing is the
                // same as in MakePng.
                const std::size_t Bit = Index * Case.Bits;
                Bytes[Bit / 8] |= std::uint8_t(Value << (8 - Case.Bits - Bit % 8));
            }
        }
    };
    if (Case.Tile) {
        std::vector<std::uint8_t> Tile(std::size_t(TIFFTileSize(Tiff)));
        for (int Plane = 0; Plane < Planes; ++Plane)
            for (int Top = 0; Top < Case.Height; Top += Case.Tile)
                for (int Left = 0; Left < Case.Width; Left += Case.Tile) {
                    // The buffer is used again for the next tile. Without this, the part of an
                    // edge tile outside the image would keep the pixels of the tile before: at
                    // width 37 and side 16 the third tile has only 5 columns of image.
                    std::fill(Tile.begin(), Tile.end(), 0);
                    const std::size_t RowBytes = std::size_t(TIFFTileRowSize(Tiff));
                    for (int R = 0; R < Case.Tile && Top + R < Case.Height; ++R) {
                        std::vector<std::uint8_t> Row(RowBytes);
                        for (int X = 0; X < Case.Tile && Left + X < Case.Width; ++X)
                            Pack(Row, Left + X, Top + R, Plane, X);
                        std::memcpy(Tile.data() + R * RowBytes, Row.data(), RowBytes);
                    }
                    // libtiff finds the tile from the position of a pixel in it, here its top left
                    // corner; the 0 is the depth, used only for volumes.
                    TIFFWriteTile(Tiff, Tile.data(), std::uint32_t(Left), std::uint32_t(Top), 0, std::uint16_t(Plane));
                }
    } else {
        // A whole plane is finished before the next begins, and rows go in order from the top, as
        // compressed strips need.
        for (int Plane = 0; Plane < Planes; ++Plane)
            for (int Y = 0; Y < Case.Height; ++Y) {
                std::vector<std::uint8_t> Row(std::size_t(TIFFScanlineSize(Tiff)));
                for (int X = 0; X < Case.Width; ++X)
                    Pack(Row, X, Y, Plane, X);
                TIFFWriteScanline(Tiff, Row.data(), std::uint32_t(Y), std::uint16_t(Plane));
            }
    }
    // Closing writes the directory and what is still buffered, so the file can be read back only
    // after this.
    TIFFClose(Tiff);
    return ReadFile(Path);
}

// ---- JPEG, by libjpeg (CMYK and arithmetic coding, which the toolkit's writer never makes).

QByteArray MakeJpeg(int Components, J_COLOR_SPACE Space, bool Arithmetic, bool Progressive, int Width = 35, int Height = 22)
{
    // Writes the SampleAt pattern as a JPEG in memory. Space must agree with Components: 4 for
    // CMYK, 3 for RGB, 1 for grey.
    jpeg_compress_struct Info{};
    jpeg_error_mgr Error{};
    Info.err = jpeg_std_error(&Error);
    jpeg_create_compress(&Info);
    unsigned char *Out = nullptr;
    unsigned long Size = 0;
    // libjpeg allocates the output buffer itself and may move it while it grows, so Out and Size
    // are to be read only after jpeg_finish_compress.
    jpeg_mem_dest(&Info, &Out, &Size);
    Info.image_width = JDIMENSION(Width);
    Info.image_height = JDIMENSION(Height);
    Info.input_components = Components;
    Info.in_color_space = Space;
    // The defaults depend on the input colour space, so that is set before. The coding choices
    // come after, as the defaults would overwrite them.
    jpeg_set_defaults(&Info);
    Info.arith_code = Arithmetic;
    if (Progressive)
        jpeg_simple_progression(&Info);
    jpeg_start_compress(&Info, TRUE);
    std::vector<JSAMPLE> Row(std::size_t(Width) * Components);
    // next_scanline is advanced by jpeg_write_scanlines, and so the loop ends without a counter of
    // its own.
    while (Info.next_scanline < Info.image_height) {
        for (int X = 0; X < Width; ++X)
            for (int C = 0; C < Components; ++C)
                Row[std::size_t(X) * Components + C] = JSAMPLE(SampleAt(X, int(Info.next_scanline), C, 8));
        JSAMPROW Pointer = Row.data();
        jpeg_write_scanlines(&Info, &Pointer, 1);
    }
    jpeg_finish_compress(&Info);
    jpeg_destroy_compress(&Info);
    // The constructor copies the bytes, so the buffer can be freed on the next line; libjpeg
    // leaves that to the caller.
    QByteArray Bytes(reinterpret_cast<const char *>(Out), qsizetype(Size));
    std::free(Out);
    return Bytes;
}

// ---- The toolkit's writer.

// A premultiplied form made here, not by the toolkit's conversion (which on some processors
// multiplies the alpha by itself too): each alpha divides full scale, so that the toolkit's
// writer and reader bring every colour back to straight exactly, alike on every processor.
QImage PremultipliedPattern(QImage::Format Format, int Width, int Height)
{
    const bool Deep = Format == QImage::Format_RGBA64_Premultiplied;
    const int Bits = Deep ? 16 : 8;
    const std::uint64_t Most = Deep ? 0xFFFF : 0xFF;
    QImage Image(Width, Height, Format);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            // The alpha is drawn as a 16-bit sample for both depths, and ExactAlpha then scales
            // the divisor to the depth.
            const unsigned Alpha = ExactAlpha(SampleAt(X, Y, 3, 16), Bits);
            // Multiplies by the alpha and rounds to the nearest. At 8 bits, colour 100 under alpha
            // 85 gives (8500 + 127) / 255 = 33, which comes back as 33 x 3 = 99 exactly. The
            // product fits 32 bits even at its largest, 65535 x 65535.
            const auto Times = [&](int C) { return unsigned((SampleAt(X, Y, C, Bits) * Alpha + Most / 2) / Most); };
            if (Deep)
                reinterpret_cast<QRgba64 *>(Image.scanLine(Y))[X] =
                    QRgba64::fromRgba64(quint16(Times(0)), quint16(Times(1)), quint16(Times(2)), quint16(Alpha));
            else
                reinterpret_cast<QRgb *>(Image.scanLine(Y))[X] = qRgba(int(Times(0)), int(Times(1)), int(Times(2)), int(Alpha));
        }
    return Image;
}

QImage Pattern(QImage::Format Format, int Width = 23, int Height = 17)
{
    // Premultiplied forms are built directly; for the others the conversion at the end of this
    // function starts from straight colours.
    if (QImage::toPixelFormat(Format).premultiplied() == QPixelFormat::Premultiplied)
        return PremultipliedPattern(Format, Width, Height);
    // The pattern is drawn at 16 bits a channel and then reduced, so the forms start from the same
    // pixels. The alpha is ORed with 0x0F0F, which keeps it at 3855 or more: no pixel is wholly
    // transparent before the conversion.
    QImage Image(Width, Height, QImage::Format_RGBA64);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            reinterpret_cast<QRgba64 *>(Image.scanLine(Y))[X] =
                QRgba64::fromRgba64(quint16(SampleAt(X, Y, 0, 16)), quint16(SampleAt(X, Y, 1, 16)),
                                    quint16(SampleAt(X, Y, 2, 16)), quint16(SampleAt(X, Y, 3, 16) | 0x0F0F));
    return Image.convertToFormat(Format);
}

// Encodes an image with the toolkit's writer for Format. Set may change the writer's options, and
// runs just before the image is written.
QByteArray Written(const QImage &Image, const char *Format, const std::function<void(QImageWriter &)> &Set = {})
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    // An empty function tests false, so a caller without options can leave the argument out.
    if (Set)
        Set(Writer);
    // A failure is reported but does not stop the test; the bytes returned are then whatever had
    // been written.
    EXPECT_TRUE(Writer.write(Image)) << Writer.errorString().toStdString();
    return Bytes;
}

// A file to load, with what the comparison needs to know about it. Only Name, Bytes and Format are
// required; the rest has defaults.
struct TCase
{
    std::string Name;
    QByteArray Bytes;
    const char *Format;
    // Handed to LoadDifference, and set for 16-bit PNGs of grey, with or without alpha.
    bool GreyKept = false;
    // The same pixels in a plainer encoding: what a file the toolkit refused must give, when it
    // loads now, and what one it got wrong (ToolkitWrong) must give.
    QByteArray Plain = {};
    bool ToolkitWrong = false;
};

// Goes through the colour types with their depths, interlacing, transparency and palette sizes,
// then adds the files of the toolkit's writer. A name spells out the combination, because it is
// also the key of the reference value: changing how names are made loses the references.
std::vector<TCase> PngCases()
{
    std::vector<TCase> Cases;
    struct Kind { int Type; std::vector<int> Depths; };
    const Kind Kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                          {PNG_COLOR_TYPE_RGB, {8, 16}}, {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
                          {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}}};
    for (const Kind &K : Kinds)
        for (const int Bits : K.Depths)
            for (const bool Interlaced : {false, true})
                for (const bool Transparency : {false, true}) {
                    // Types with their own alpha cannot carry a tRNS chunk, so these combinations
                    // are left out.
                    if (Transparency && (K.Type & PNG_COLOR_MASK_ALPHA))
                        continue;
                    // A single 0 makes the loop below run once for types without a palette.
                    std::vector<int> Palettes = {0};
                    if (K.Type == PNG_COLOR_TYPE_PALETTE)
                        Palettes = {1, 2, (1 << Bits) - 1, 1 << Bits};
                    for (const int Palette : Palettes) {
                        const TPngCase Case{K.Type, Bits, Interlaced, Transparency, Palette};
                        const std::string Name = "png type " + std::to_string(K.Type) + " bits " + std::to_string(Bits)
                                                 + (Interlaced ? " interlaced" : "") + (Transparency ? " tRNS" : "")
                                                 + (Palette ? " palette " + std::to_string(Palette) : "");
                        const bool Grey16 = Bits == 16 && !(K.Type & PNG_COLOR_MASK_COLOR);
                        // The toolkit read a 16-bit colour with a transparent colour as if each
                        // pixel had four samples: its picture was the samples shifted.
                        const bool Shifted = Bits == 16 && K.Type == PNG_COLOR_TYPE_RGB && Transparency;
                        // The twin holds the same samples and palette, without transparency or
                        // interlacing.
                        TPngCase Plain = Case;
                        Plain.Transparency = false;
                        Plain.Interlaced = false;
                        Cases.push_back({Name, MakePng(Case), "png", Grey16, MakePng(Plain), Shifted});
                    }
                }
    for (const auto &[Name, Format] : ToolkitForms)
        Cases.push_back({"toolkit png " + Name, Written(Pattern(Format), "png"), "png"});
    return Cases;
}

std::vector<TCase> TiffCases()
{
    // Positional fields: name, photometric, bits, samples, then the extra sample's kind and the
    // planar layout where they matter.
    std::vector<TTiffCase> Made = {
        {"mono black", PHOTOMETRIC_MINISBLACK, 1, 1},
        {"mono white", PHOTOMETRIC_MINISWHITE, 1, 1},
        {"grey 2", PHOTOMETRIC_MINISBLACK, 2, 1},
        {"grey 4", PHOTOMETRIC_MINISBLACK, 4, 1},
        {"grey 8", PHOTOMETRIC_MINISBLACK, 8, 1},
        {"grey 8 white", PHOTOMETRIC_MINISWHITE, 8, 1},
        {"grey 16", PHOTOMETRIC_MINISBLACK, 16, 1},
        {"grey 16 white", PHOTOMETRIC_MINISWHITE, 16, 1},
        {"grey alpha 8", PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA},
        {"grey alpha 16", PHOTOMETRIC_MINISBLACK, 16, 2, EXTRASAMPLE_ASSOCALPHA},
        {"palette 8", PHOTOMETRIC_PALETTE, 8, 1},
        {"palette 4", PHOTOMETRIC_PALETTE, 4, 1},
        {"palette 2", PHOTOMETRIC_PALETTE, 2, 1},
        {"rgb 8", PHOTOMETRIC_RGB, 8, 3},
        {"rgb 8 separate", PHOTOMETRIC_RGB, 8, 3, -1, PLANARCONFIG_SEPARATE},
        {"rgb 16", PHOTOMETRIC_RGB, 16, 3},
        {"rgb 16 separate", PHOTOMETRIC_RGB, 16, 3, -1, PLANARCONFIG_SEPARATE},
        {"three grey planes 16", PHOTOMETRIC_MINISBLACK, 16, 3},
        {"rgba 8 associated", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_ASSOCALPHA},
        {"rgba 8 unassociated", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA},
        {"rgba 8 unspecified", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNSPECIFIED},
        {"rgba 16 associated", PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_ASSOCALPHA},
        {"rgba 16 unassociated", PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNASSALPHA},
        {"rgba 16 unspecified", PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNSPECIFIED},
        {"cmyk 8", PHOTOMETRIC_SEPARATED, 8, 4},
    };
    std::vector<TCase> Cases;
    for (const TTiffCase &Base : Made) {
        // One way of storing a base form. Rows is unused when Tile is set, and Orientation 0
        // writes no tag.
        struct Variant { std::string Name; int Compression; int Tile; int Rows; int Orientation; int Width; int Height; };
        const Variant Variants[] = {{"", COMPRESSION_NONE, 0, 4, 0, 37, 21},
                                    {" lzw", COMPRESSION_LZW, 0, 7, 0, 37, 21},
                                    {" deflate", COMPRESSION_ADOBE_DEFLATE, 0, 21, 0, 37, 21},
                                    {" packbits", COMPRESSION_PACKBITS, 0, 1, 0, 37, 21},
                                    {" tiled", COMPRESSION_NONE, 16, 0, 0, 37, 21},
                                    {" tiled lzw", COMPRESSION_LZW, 32, 0, 0, 37, 21},
                                    {" large tiled lzw", COMPRESSION_LZW, 32, 0, 0, 83, 70},
                                    {" bottom-left", COMPRESSION_NONE, 0, 5, ORIENTATION_BOTLEFT, 37, 21},
                                    {" right-top", COMPRESSION_LZW, 0, 5, ORIENTATION_RIGHTTOP, 37, 21}};
        // 25 base forms stored in 9 ways make 225 files, each with a twin.
        for (const Variant &V : Variants) {
            TTiffCase Case = Base;
            Case.Compression = V.Compression;
            Case.Tile = V.Tile;
            Case.RowsPerStrip = V.Rows;
            Case.Orientation = V.Orientation;
            Case.Width = V.Width;
            Case.Height = V.Height;
            // Taken from Base, the twin has no compression and strips of 4 rows. It must keep the
            // variant's orientation and size, or its picture could not be compared with the
            // case's.
            TTiffCase Plain = Base;
            Plain.Planar = PLANARCONFIG_CONTIG;
            Plain.Orientation = V.Orientation;
            Plain.Width = V.Width;
            Plain.Height = V.Height;
            // The toolkit read only the first plane of 16-bit colour planes apart.
            const bool FirstPlaneOnly = Base.Planar == PLANARCONFIG_SEPARATE && Base.Bits == 16;
            Cases.push_back({std::string("tiff ") + Base.Name + V.Name, MakeTiff(Case), "tiff", false, MakeTiff(Plain),
                             FirstPlaneOnly});
        }
    }
    // This case has no twin: the toolkit has to read it itself. A refusal by the toolkit followed
    // by a load here would fail on the empty Plain.
    TTiffCase Jpeg{"ycbcr jpeg", PHOTOMETRIC_YCBCR, 8, 3};
    Jpeg.Compression = COMPRESSION_JPEG;
    // With the usual halved chroma, JPEG codes blocks of 16 rows, so a strip has to hold a
    // multiple of 16.
    Jpeg.RowsPerStrip = 16;
    Cases.push_back({"tiff ycbcr jpeg", MakeTiff(Jpeg), "tiff"});
    // For TIFF, the toolkit's compression setting 1 means LZW and 0 none.
    for (const auto &[Name, Format] : ToolkitForms)
        for (const bool Lzw : {false, true})
            Cases.push_back({"toolkit tiff " + Name + (Lzw ? " lzw" : ""),
                             Written(Pattern(Format), "tiff", [&](QImageWriter &W) { W.setCompression(Lzw ? 1 : 0); }),
                             "tiff"});
    return Cases;
}

std::vector<TCase> JpegCases()
{
    std::vector<TCase> Cases;
    for (const auto &[Name, Format] : std::vector<std::pair<std::string, QImage::Format>>{
             {"grey", QImage::Format_Grayscale8}, {"colour", QImage::Format_RGB32}})
        for (const int Quality : {5, 75, 100})
            for (const bool Progressive : {false, true})
                Cases.push_back({"toolkit jpeg " + Name + " quality " + std::to_string(Quality)
                                     + (Progressive ? " progressive" : ""),
                                 Written(Pattern(Format, 45, 31), "jpeg",
                                         [&](QImageWriter &W) {
                                             W.setQuality(Quality);
                                             W.setProgressiveScanWrite(Progressive);
                                         }),
                                 "jpeg"});
    Cases.push_back({"jpeg cmyk", MakeJpeg(4, JCS_CMYK, false, false), "jpeg"});
    // The last argument is Progressive, so this file differs from the one before by its scans.
    Cases.push_back({"jpeg ycck", MakeJpeg(4, JCS_CMYK, false, true), "jpeg"});
    Cases.push_back({"jpeg arithmetic", MakeJpeg(3, JCS_RGB, true, false), "jpeg"});
    Cases.push_back({"jpeg arithmetic progressive", MakeJpeg(3, JCS_RGB, true, true), "jpeg"});
    // 9 columns need two blocks of 8, the second with a single column of the image, and 300 rows
    // make many rows of blocks.
    Cases.push_back({"jpeg grey", MakeJpeg(1, JCS_GRAYSCALE, false, false, 9, 300), "jpeg"});
    return Cases;
}

// What a load gave, in a line: SHA-1 of the picture's pixels, the samples and the frame's
// values, or "refused".
QByteArray Digest(const TLoadedImage &Loaded)
{
    // A refused load has a digest too, so a file that starts to load, or stops loading, no longer
    // matches its reference.
    if (!Loaded.Loaded)
        return "refused";
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    // Row by row, and only Width x 3 bytes of each, so that any filling at the end of a row stays
    // out of the digest.
    for (int Y = 0; Y < Loaded.Picture.Height(); ++Y)
        Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Loaded.Picture.Row(Y)), qsizetype(Loaded.Picture.Width()) * 3));
    Hash.addData(QByteArray::number(Loaded.Channels));
    // Samples are 16-bit, hence two bytes each, hashed as they lie in memory.
    Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Loaded.Samples.data()), qsizetype(Loaded.Samples.size() * 2)));
    // A frame value can be a third, as the mean of three samples: times 3, 61/3 is 61 again. 17
    // digits are enough to tell any two doubles apart.
    for (const Extended Value : Loaded.Frame)
        Hash.addData(QByteArray::number(double(Value * 3), 'g', 17));
    Hash.addData(QByteArray::number(double(Loaded.Largest * 3), 'g', 17));
    return Hash.result().toHex();
}

// The reference values kept in the tree: each lossless encoding's digest, as these readers gave
// it when they replaced the toolkit's and were found equal to it (or, where it went wrong, to
// its reading of a plainer twin). QUIVAN_WRITE_REFERENCES=1 writes them anew.
std::map<std::string, QByteArray> &References()
{
    // Read once, on the first call. If the file cannot be opened the map stays empty, and each
    // lookup then fails with its own message.
    static std::map<std::string, QByteArray> Kept = [] {
        std::map<std::string, QByteArray> Read;
        QFile File(QStringLiteral(QUIVAN_IMAGE_REFERENCES));
        if (File.open(QIODevice::ReadOnly))
            for (const QByteArray &Line : File.readAll().split('\n')) {
                // Names contain spaces and digests do not, so the last space is the one that
                // separates them. An empty line, such as the one after the final newline, has none
                // and is skipped.
                const qsizetype Space = Line.lastIndexOf(' ');
                if (Space > 0)
                    Read[Line.left(Space).toStdString()] = Line.mid(Space + 1);
            }
        return Read;
    }();
    return Kept;
}

// Compares a load with its stored digest, or with the variable set adds a line and compares
// nothing. Lines are appended, and when a name occurs twice in the file the later line wins on
// reading.
void CheckReference(const std::string &Name, const TLoadedImage &Loaded)
{
    const QByteArray Found = Digest(Loaded);
    if (qEnvironmentVariableIsSet("QUIVAN_WRITE_REFERENCES")) {
        QFile File(QStringLiteral(QUIVAN_IMAGE_REFERENCES));
        File.open(QIODevice::Append);
        File.write(QByteArray::fromStdString(Name) + ' ' + Found + '\n');
        return;
    }
    const auto Kept = References().find(Name);
    // Stops here for an unknown name, since the next line would read past the end of the map.
    ASSERT_NE(Kept, References().end()) << Name << ": no reference value";
    EXPECT_EQ(Kept->second, Found) << Name;
}

// Every file the toolkit read loads exactly as it did; one it refused is refused or loads as
// its plainer twin did; one it got wrong loads as its plainer twin did.
int ExpectSameAsToolkit(const std::vector<TCase> &Cases)
{
    // Each case is loaded twice, by the toolkit and by the readers under test, then compared, and
    // for lossless files checked against the stored digest as well. The digest catches a change
    // that alters both readings together.
    int Refused = 0;
    EXPECT_FALSE(Cases.empty());
    // For comparing whole programs: QUIVAN_DUMP_ENCODINGS=FOLDER leaves every file there.
    const QString Dump = qEnvironmentVariable("QUIVAN_DUMP_ENCODINGS");
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (!Dump.isEmpty()) {
            // Spaces become hyphens, so the names are easier to use in a shell.
            QString Name = QString::fromStdString(Case.Name).replace(' ', '-');
            QFile Out(Dump + "/" + Name + (QByteArray(Case.Format) == "jpeg" ? ".jpg" : QByteArray(Case.Format) == "tiff" ? ".tif" : ".png"));
            if (Out.open(QIODevice::WriteOnly))
                Out.write(Case.Bytes);
        }
        // Not const: the twin's reading takes its place below when the toolkit's own cannot serve.
        TLoadedImage Before = ToolkitLoad(Case.Bytes, Case.Format);
        const TLoadedImage Now = FrameLoad(Case.Bytes, Case.Format);
        if (!Before.Loaded) {
            ++Refused;
            if (qEnvironmentVariableIsSet("QUIVAN_SHOW_REFUSED"))
                std::printf("toolkit refused %s; now %s\n", Case.Name.c_str(),
                            Now.Loaded ? "loaded" : Now.Refusal.toUtf8().constData());
        }
        // When the toolkit and the new reader both refuse, neither condition holds and the two
        // refusals are compared as they are.
        if (Case.ToolkitWrong || (!Before.Loaded && Now.Loaded)) {
            // A case may come this way only if it has a twin. Without one, the new reader's
            // picture would have nothing to be compared with.
            EXPECT_FALSE(Case.Plain.isEmpty()) << Case.Name;
            Before = ToolkitLoad(Case.Plain, Case.Format);
            EXPECT_TRUE(Before.Loaded) << Case.Name << ": its plain twin: " << Before.Refusal.toStdString();
        }
        // Gives an empty text when the two loads agree, otherwise what differs.
        const std::string Difference = LoadDifference(Before, Now, Case.GreyKept);
        EXPECT_TRUE(Difference.empty()) << Case.Name << ": " << Difference;
        // Lossy files' pixels follow the encoder's version: the toolkit's reading alone.
        if (QByteArray(Case.Format) != "jpeg")
            CheckReference(Case.Name, Now);
    }
    return Refused;
}

} // namespace

TEST(ImageCodecs, PngLoadsAsTheToolkitLoadedIt)
{
    ExpectSameAsToolkit(PngCases());
}

TEST(ImageCodecs, TiffLoadsAsTheToolkitLoadedIt)
{
    ExpectSameAsToolkit(TiffCases());
}

TEST(ImageCodecs, JpegLoadsAsTheToolkitLoadedIt)
{
    ExpectSameAsToolkit(JpegCases());
}

namespace {

// The highest resident size the process has reached, in kilobytes on Linux. It does not go down
// when memory is freed, so a difference between two calls shows only growth past the earlier peak.
std::size_t PeakResidentKilobytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return std::size_t(Usage.ru_maxrss);
}

// Files of some size, so that a cut falls inside the pixels' data.
std::vector<TCase> FilesToCut()
{
    // 120 x 90 pixels of 6 bytes make 64,800 bytes of samples. The copies below inherit the size,
    // and differ by their compression or tiles.
    TTiffCase Rgb16{"rgb 16", PHOTOMETRIC_RGB, 16, 3};
    Rgb16.Width = 120;
    Rgb16.Height = 90;
    Rgb16.RowsPerStrip = 8;
    TTiffCase Lzw = Rgb16;
    Lzw.Compression = COMPRESSION_LZW;
    TTiffCase Tiled = Rgb16;
    Tiled.Tile = 32;
    TTiffCase Cmyk{"cmyk", PHOTOMETRIC_SEPARATED, 8, 4};
    Cmyk.Width = 120;
    Cmyk.Height = 90;
    Cmyk.Compression = COMPRESSION_ADOBE_DEFLATE;
    // The forms mix plain, compressed, tiled, interlaced and progressive data, since each notices
    // a missing end at a different point of the reading. No twin is needed, as the uncut file must
    // load.
    return {
        {"png rgb 8", MakePng({PNG_COLOR_TYPE_RGB, 8}, 150, 100), "png"},
        {"png grey 16 interlaced", MakePng({PNG_COLOR_TYPE_GRAY, 16, true}, 150, 100), "png"},
        {"png palette 4", MakePng({PNG_COLOR_TYPE_PALETTE, 4, false, false, 16}, 150, 100), "png"},
        {"tiff rgb 16", MakeTiff(Rgb16), "tiff"},
        {"tiff rgb 16 lzw", MakeTiff(Lzw), "tiff"},
        {"tiff rgb 16 tiled", MakeTiff(Tiled), "tiff"},
        {"tiff cmyk deflate", MakeTiff(Cmyk), "tiff"},
        {"toolkit tiff rgbx64", Written(Pattern(QImage::Format_RGBX64, 100, 80), "tiff"), "tiff"},
        {"jpeg colour", Written(Pattern(QImage::Format_RGB32, 150, 100), "jpeg"), "jpeg"},
        {"jpeg progressive", Written(Pattern(QImage::Format_RGB32, 150, 100), "jpeg",
                                     [](QImageWriter &W) { W.setProgressiveScanWrite(true); }), "jpeg"},
        {"jpeg grey", MakeJpeg(1, JCS_GRAYSCALE, false, false, 150, 100), "jpeg"},
        {"jpeg arithmetic", MakeJpeg(3, JCS_RGB, true, false, 150, 100), "jpeg"},
    };
}

} // namespace

// A file cut anywhere is refused, and said to be incomplete; the picture shown stays. (The
// toolkit's PNG reader let the last 4 bytes go missing, the end chunk's check: still so.)
TEST(ImageCodecs, CutFilesAreRefusedAsIncomplete)
{
    for (const TCase &Case : FilesToCut()) {
        // The whole file has to load first; otherwise a refusal after the cut would prove nothing.
        ASSERT_TRUE(FrameLoad(Case.Bytes, Case.Format).Loaded) << Case.Name;
        const qsizetype Size = Case.Bytes.size();
        // A PNG ends with the 4 check bytes of its end chunk, which may be missing. Cutting 5
        // bytes reaches into the chunk's name, and that must be noticed. For the other formats one
        // byte less is enough.
        const qsizetype Spare = QByteArray(Case.Format) == "png" ? 5 : 1;
        // 8 bytes is just the signature of a PNG or the fixed header of a TIFF. The fractions fall
        // in the headers or the pixels, and the last two cuts near the end.
        for (qsizetype Kept : {qsizetype(8), Size / 10, Size / 4, Size / 2, Size * 3 / 4, Size * 9 / 10, Size - 40, Size - Spare}) {
            SCOPED_TRACE(Case.Name + " cut to " + std::to_string(Kept) + " of " + std::to_string(Size));
            LoadedFrame Loaded;
            // A small picture that a refused load must keep: its width of 2 and last column of 1
            // are checked below.
            LoadPicture(Loaded, SolidPicture(2, 2, 0x123456));
            const QString Refusal = RefusalOf([&] { Loaded.Frame.LoadPicture(FormatOf(FormatNamed(Case.Format)).ReadBytes(Case.Bytes.left(Kept)), Loaded.Image); });
            EXPECT_TRUE(Refusal.contains(QStringLiteral("incomplète"))) << Refusal.toStdString();
            EXPECT_EQ(Loaded.Image.Width(), 2);
            EXPECT_EQ(Loaded.Frame.LastX, 1);
        }
    }
}

// The message names the file.
TEST(ImageCodecs, RefusalNamesTheFile)
{
    ScratchDir Dir;
    const QByteArray Jpeg = Written(Pattern(QImage::Format_RGB32, 150, 100), "jpeg");
    // Half of the file leaves the header whole, so the refusal comes from the missing pixels.
    Dir.Write("cut.jpg", Jpeg.left(Jpeg.size() / 2));
    LoadedFrame Loaded;
    // Loaded by path, unlike the cut files above, because only then is there a name to add to the
    // message.
    const QString Refusal = RefusalOf([&] { Loaded.Frame.LoadFromFile(Dir.File("cut.jpg"), Loaded.Image); });
    EXPECT_EQ(Refusal, QStringLiteral("Image JPEG incomplète : ") + QFileInfo(Dir.File("cut.jpg")).absoluteFilePath());
}

// A header claiming a huge picture over a few bytes of data is refused before anything is
// made for the picture: the claim is checked against what the file can hold.
TEST(ImageCodecs, HeaderAloneAllocatesNothing)
{
    // PNG: 16000 x 16000 at 16 bits a channel, its data a few bytes.
    QByteArray Png = MakePng({PNG_COLOR_TYPE_RGB, 16}, 2, 2);
    // Overwrites 4 bytes in place without checking the size, so At + 4 must lie within the array.
    const auto PutBigEndian = [](QByteArray &Bytes, qsizetype At, quint32 Value) {
        qToBigEndian<quint32>(Value, Bytes.data() + At);
    };
    // In a PNG the width is at byte 16 and the height at 20, after 8 bytes of signature, 4 of
    // length and 4 of chunk name.
    PutBigEndian(Png, 16, 16000);
    PutBigEndian(Png, 20, 16000);
    // The header chunk's checksum covers its name and 13 bytes of data, 17 bytes from byte 12, and
    // is stored right after them at 29. It has to be worked out again, or the file could be
    // refused for its checksum and not for its claim.
    PutBigEndian(Png, 29, quint32(crc32(0, reinterpret_cast<const Bytef *>(Png.constData() + 12), 17)));
    // TIFF: the same claim, its strips past the end of the file.
    TTiffCase Big{"big", PHOTOMETRIC_RGB, 16, 3};
    Big.Width = 16000;
    Big.Height = 16000;
    Big.RowsPerStrip = 16000;
    QByteArray Tiff;
    {
        ScratchDir Dir;
        TIFF *Out = TIFFOpen(Dir.File("big.tif").toLocal8Bit().constData(), "w");
        TIFFSetField(Out, TIFFTAG_IMAGEWIDTH, 16000);
        TIFFSetField(Out, TIFFTAG_IMAGELENGTH, 16000);
        TIFFSetField(Out, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(Out, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(Out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        // One row a strip makes 16000 strips, of which only the first is given data below.
        TIFFSetField(Out, TIFFTAG_ROWSPERSTRIP, 1);
        // 16000 pixels of 6 bytes: 96,000 bytes stand against a claim of 1,536,000,000.
        std::vector<std::uint8_t> Row(16000 * 6);
        TIFFWriteScanline(Out, Row.data(), 0, 0);
        TIFFClose(Out);
        Tiff = ReadFile(Dir.File("big.tif"));
    }
    // JPEG: a frame of 16000 x 16000 cut to its first 2000 bytes.
    QByteArray Jpeg = Written(Pattern(QImage::Format_RGB32, 400, 300), "jpeg");
    // FF C0 opens the frame header of a baseline JPEG. After the marker come 2 bytes of length and
    // 1 of precision, so the height is at +5 and the width at +7.
    const qsizetype Frame = Jpeg.indexOf("\xFF\xC0");
    // indexOf gives -1 when the marker is absent, and the write below would then land in the wrong
    // place.
    ASSERT_GT(Frame, 0);
    // One 32-bit write sets both sizes: the height in the upper 16 bits, the width in the lower.
    PutBigEndian(Jpeg, Frame + 5, (16000u << 16) | 16000u);
    Jpeg = Jpeg.left(2000);
    // Arithmetic coding, which has no least size for a block: decoded once, nothing kept.
    QByteArray Arithmetic = MakeJpeg(3, JCS_RGB, true, false, 400, 300);
    // FF C9 is the marker for a sequential frame with arithmetic coding; its header has the same
    // layout.
    const qsizetype ArithmeticFrame = Arithmetic.indexOf("\xFF\xC9");
    ASSERT_GT(ArithmeticFrame, 0);
    PutBigEndian(Arithmetic, ArithmeticFrame + 5, (16000u << 16) | 16000u);
    Arithmetic = Arithmetic.left(2000);
    struct Claim { const char *Name; QByteArray Bytes; const char *Format; };
    for (const Claim &C : {Claim{"png", Png, "png"}, Claim{"tiff", Tiff, "tiff"}, Claim{"jpeg", Jpeg, "jpeg"},
                           Claim{"arithmetic jpeg", Arithmetic, "jpeg"}}) {
        SCOPED_TRACE(C.Name);
        // Taken just before the load, so the files built above are already counted in the peak.
        const std::size_t Before = PeakResidentKilobytes();
        LoadedFrame Loaded;
        const QString Refusal = RefusalOf([&] { Loaded.Frame.LoadPicture(FormatOf(FormatNamed(C.Format)).ReadBytes(C.Bytes), Loaded.Image); });
        EXPECT_TRUE(Refusal.contains(QStringLiteral("incomplète"))) << Refusal.toStdString();
        // The limit is 64 megabytes, while the claimed picture would need 768,000,000 bytes at 3 a
        // pixel. The subtraction cannot go below zero, as the peak does not fall.
        EXPECT_LT(PeakResidentKilobytes() - Before, std::size_t(64 * 1024)) << "kilobytes taken for a header";
    }
}

// A 16-bit grey PNG with alpha (or a transparent grey) stays grey: one plane, written back as
// 16-bit grey, as the toolkit's reader reads it too.
namespace {

// One pixel of grey colour Colour under an associated alpha, Bits a sample (32: floating
// point).
QByteArray PremultipliedTiff(int Bits, unsigned Colour, unsigned Alpha)
{
    // Colour and Alpha are written as given, without checking that the colour is below its alpha:
    // one case needs a colour brighter than its alpha.
    ScratchDir Dir;
    const QString Path = Dir.File("pixel.tif");
    TIFF *Tiff = TIFFOpen(Path.toLocal8Bit().constData(), "w");
    const std::uint16_t Extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(Tiff, TIFFTAG_IMAGEWIDTH, 1);
    TIFFSetField(Tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(Tiff, TIFFTAG_BITSPERSAMPLE, Bits);
    TIFFSetField(Tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(Tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(Tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(Tiff, TIFFTAG_EXTRASAMPLES, 1, &Extra);
    TIFFSetField(Tiff, TIFFTAG_ROWSPERSTRIP, 1);
    if (Bits == 32) {
        // Floating point, Colour and Alpha out of 255: the toolkit's reader takes it.
        TIFFSetField(Tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        // Colour 1 under alpha 2 is written as 1/255 and 2/255, so the floating-point cases keep
        // the same ratios as the 8-bit ones.
        float Pixel[4] = {Colour / 255.f, Colour / 255.f, Colour / 255.f, Alpha / 255.f};
        TIFFWriteScanline(Tiff, Pixel, 0, 0);
    } else if (Bits == 16) {
        std::uint16_t Pixel[4] = {std::uint16_t(Colour), std::uint16_t(Colour), std::uint16_t(Colour), std::uint16_t(Alpha)};
        TIFFWriteScanline(Tiff, Pixel, 0, 0);
    } else {
        std::uint8_t Pixel[4] = {std::uint8_t(Colour), std::uint8_t(Colour), std::uint8_t(Colour), std::uint8_t(Alpha)};
        TIFFWriteScanline(Tiff, Pixel, 0, 0);
    }
    // The file is complete only once closed, so the bytes are read after this.
    TIFFClose(Tiff);
    return ReadFile(Path);
}

} // namespace

// A premultiplied colour comes back by exact division, to the nearest with a half going up and
// no more than full scale: the same pixels on every processor, where the toolkit's approximate
// reciprocal sent some halves down and others up.
TEST(ImageCodecs, PremultipliedColourComesBackExactly)
{
    struct TStraightCase { const char *Name; int Bits; unsigned Colour; unsigned Alpha; unsigned Straight; };
    // Straight is Colour x full scale / Alpha. At 16 bits 1 x 65535 / 2 = 32767.5 becomes 32768,
    // and 1000 x 65535 / 3000 is exactly 21845. At 8 bits 23 x 255 / 46 = 127.5 becomes 128. With
    // alpha 0 there is nothing to divide by: 16 bits keep the colour, 8 bits give black. Floating
    // point is judged on the 8-bit picture.
    const TStraightCase Cases[] = {
        {"16 bits, a half goes up", 16, 1, 2, 32768},
        {"16 bits, a third", 16, 1000, 3000, 21845},
        {"16 bits, opaque", 16, 12345, 65535, 12345},
        {"16 bits, brighter than its alpha", 16, 5000, 1000, 65535},
        {"16 bits, no alpha keeps the colour", 16, 7, 0, 7},
        {"8 bits, a half goes up", 8, 1, 2, 128},
        {"8 bits, another half", 8, 23, 46, 128},
        {"8 bits, opaque", 8, 100, 255, 100},
        {"8 bits, brighter than its alpha", 8, 200, 1, 255},
        {"8 bits, no alpha is black", 8, 7, 0, 0},
        {"floating point, a half goes up", 32, 1, 2, 128},
        {"floating point, opaque", 32, 100, 255, 100},
    };
    for (const TStraightCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TLoadedImage Loaded = FrameLoad(PremultipliedTiff(Case.Bits, Case.Colour, Case.Alpha), "tiff");
        ASSERT_TRUE(Loaded.Loaded) << Loaded.Refusal.toStdString();
        if (Case.Bits == 16) {
            // One pixel with three colour samples: the alpha is not kept among them.
            ASSERT_EQ(Loaded.Samples.size(), 3u);
            EXPECT_EQ(Loaded.Samples[0], Case.Straight);
        } else {
            // The three colours were written equal, so one byte of the pixel stands for the
            // others.
            EXPECT_EQ(Loaded.Picture.Row(0)[2], Case.Straight);
        }
    }
}

TEST(ImageCodecs, SixteenBitGreyWithAlphaStaysGrey)
{
    // The two ways a 16-bit grey PNG can be transparent: an alpha channel, and a tRNS chunk naming
    // one grey.
    for (const TPngCase &Case : {TPngCase{PNG_COLOR_TYPE_GRAY_ALPHA, 16}, TPngCase{PNG_COLOR_TYPE_GRAY, 16, false, true}}) {
        SCOPED_TRACE(Case.Type);
        const QByteArray Png = MakePng(Case);
        LoadedFrame Loaded;
        Loaded.Frame.LoadPicture(FormatOf(TFormatId::Png).ReadBytes(Png), Loaded.Image);
        // The layer must exist before its channel count is read on the next line.
        ASSERT_NE(Loaded.Image.Deep(), nullptr);
        EXPECT_EQ(Loaded.Image.Deep()->Channels, 1);
        ScratchDir Dir;
        for (const char *Name : {"out.png", "out.tif"}) {
            WritePictureFile(Loaded.Image, Dir.File(Name));
            // Read back by the toolkit and not by the readers under test, so that a mistake shared
            // by writing and reading cannot hide.
            const QImage Written(Dir.File(Name));
            EXPECT_EQ(Written.format(), QImage::Format_Grayscale16) << Name;
            for (int Y = 0; Y < Written.height(); ++Y)
                for (int X = 0; X < Written.width(); ++X)
                    ASSERT_EQ(reinterpret_cast<const quint16 *>(Written.constScanLine(Y))[X], SampleAt(X, Y, 0, 16));
        }
    }
}
