/*
 * Checks how BMP input becomes a grey frame and the picture shown beside it, both held by a
 * LoadedFrame. Input comes from pictures built in memory, files saved through Qt, and bytes
 * patched or assembled by hand to get headers an ordinary writer would not give. Files and bytes
 * go through a reader whose result is handed to LoadPicture, or through LoadFromFile in one call.
 * Frame values are indexed column first, and LastX and LastY are last indices, one less than the
 * width and height.
 */
#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"

#include <QDir>
#include <QImage>
#include <QtEndian>
#include <gtest/gtest.h>

TEST(BmpLoader, GreyLevelIsTheUnroundedMeanOfTheThreeBytes)
{
    // Red 31, green 20, blue 10; then white, black, and a plain grey.
    const Bitmap24 Picture = MakePicture(2, 2, {0x1F140A, 0xFFFFFF, 0x000000, 0x808080});
    LoadedFrame Loaded;
    LoadPicture(Loaded, Picture);
    const OTrame &Frame = Loaded.Frame;
    EXPECT_EQ(Frame.LastX, 1);
    EXPECT_EQ(Frame.LastY, 1);
    // 31 + 20 + 10 = 61, so the level is 20.333...; dividing as Extended keeps the fraction, where
    // integer division would give 20.
    EXPECT_EQ(Frame.Data[0][0], Extended(61) / 3);
    EXPECT_EQ(Frame.Data[1][0], 255);
    EXPECT_EQ(Frame.Data[0][1], 0);
    EXPECT_EQ(Frame.Data[1][1], 128);
    EXPECT_EQ(Frame.MaxValue, 255);
    EXPECT_EQ(FirstDifference(Picture, Loaded.Image.Picture()), "identical");
}

TEST(BmpLoader, AllBlackHasMaxValueZeroAndOnePixelLoads)
{
    LoadedFrame Loaded;
    LoadPicture(Loaded, SolidPicture(1, 1, 0));
    EXPECT_EQ(Loaded.Frame.LastX, 0);
    EXPECT_EQ(Loaded.Frame.LastY, 0);
    EXPECT_EQ(Loaded.Frame.MaxValue, 0);
}

// Palette files are shown in their colours; the frame holds the palette entries' grey levels.
TEST(BmpLoader, PaletteFilesGiveTheirEntriesColours)
{
    ScratchDir Dir;
    // Pixel X takes entry 2 - X, so the levels run 250, 100, 0 against the order of the table: a
    // loader that took indices for levels, or ignored the palette, would fail.
    QImage Grey(3, 1, QImage::Format_Indexed8);
    Grey.setColorTable({qRgb(0, 0, 0), qRgb(100, 100, 100), qRgb(250, 250, 250)});
    for (int X = 0; X < 3; ++X)
        Grey.setPixel(X, 0, uint(2 - X));
    ASSERT_TRUE(Grey.save(Dir.File("grey.bmp"), "BMP"));
    // Nine pixels at one bit each spill into a second byte, and the single white pixel is the one
    // in that byte on the second row, so a wrong bit, byte or row order shows.
    QImage Mono(9, 2, QImage::Format_Mono);
    Mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // QImage leaves new pixels uninitialised, so they must be cleared before one is set.
    Mono.fill(0);
    Mono.setPixel(8, 1, 1);
    ASSERT_TRUE(Mono.save(Dir.File("mono.bmp"), "BMP"));

    LoadedFrame Palette;
    Palette.Frame.LoadFromFile(Dir.File("grey.bmp"), Palette.Image);
    EXPECT_EQ(Palette.Frame.Data[0][0], 250);
    EXPECT_EQ(Palette.Frame.Data[1][0], 100);
    EXPECT_EQ(Palette.Frame.Data[2][0], 0);
    EXPECT_EQ(ColourAt(Palette.Image.Picture(), 1, 0), 0x646464u);

    LoadedFrame TwoColours;
    TwoColours.Frame.LoadFromFile(Dir.File("mono.bmp"), TwoColours.Image);
    for (int X = 0; X <= TwoColours.Frame.LastX; ++X)
        for (int Y = 0; Y <= TwoColours.Frame.LastY; ++Y)
            EXPECT_EQ(TwoColours.Frame.Data[X][Y], X == 8 && Y == 1 ? 255 : 0);
}

// A failed load changes nothing: the frame keeps its values, the picture shown stays.
TEST(BmpLoader, RefusedFilesLoadNothing)
{
    ScratchDir Dir;
    Dir.Write("text.bmp", "this is not a bitmap");
    Dir.Write("empty.bmp", "");
    struct Case { const char *Name; QString Path; QString Message; };
    const Case Cases[] = {
        {"not a bitmap", Dir.File("text.bmp"), "Image bitmap incorrecte"},
        {"empty", Dir.File("empty.bmp"), "Image bitmap incorrecte"},
        {"missing", Dir.File("missing.bmp"), "Impossible d'ouvrir le fichier " + Dir.File("missing.bmp")},
        {"a folder", Dir.File(""), "Impossible d'ouvrir le fichier " + QDir(Dir.File("")).absolutePath()},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Loaded;
        // A good 2 x 3 picture goes in first, so that the refused load has something to damage.
        LoadPicture(Loaded, SolidPicture(2, 3, 0x112233));
        EXPECT_EQ(RefusalOf([&] { Loaded.Frame.LoadPicture(ReadBmpPicture(C.Path), Loaded.Image); }), C.Message);
        EXPECT_EQ(Loaded.Frame.LastX, 1);
        // The last pixel: (17 + 34 + 51) / 3 = 34.
        EXPECT_EQ(Loaded.Frame.Data[1][2], Extended(0x11 + 0x22 + 0x33) / 3);
        EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 1, 2), 0x112233u);
    }
}

// A header may claim any size; nothing is allocated for a claim past what may be loaded, or
// past what a file of its length can hold.
TEST(BmpLoader, RefusesSizeClaimsBeforeAllocating)
{
    // The first claim's pixel count, 10^10, overflows 32 bits. The others need over a million
    // bytes even at one bit a pixel, far more than this 4 x 4 file has. A negative height means
    // rows stored top down, so its magnitude is what counts.
    const int Claims[][2] = {{100000, 100000}, {3000, 3000}, {3000, -3000}};
    for (const auto &Claim : Claims) {
        SCOPED_TRACE(testing::Message() << Claim[0] << " x " << Claim[1]);
        ScratchDir Dir;
        WriteBmpFile(SolidPicture(4, 4, 0xFFFFFF), Dir.File("huge.bmp"));
        QByteArray Bytes = ReadFile(Dir.File("huge.bmp"));
        // Width and height sit at bytes 18 and 22; the rest of the header stays as written.
        qToLittleEndian<qint32>(Claim[0], Bytes.data() + 18);
        qToLittleEndian<qint32>(Claim[1], Bytes.data() + 22);
        LoadedFrame Loaded;
        EXPECT_EQ(RefusalOf([&] { Loaded.Frame.LoadPicture(ReadBmpBytes(Bytes), Loaded.Image); }), "Image bitmap incorrecte");
        EXPECT_FALSE(Loaded.Frame.HasPixels());
    }
}

namespace {

// A one-pixel 16-bit file; with masks, they follow the 40-byte header.
QByteArray Bmp16(quint16 Pixel, std::initializer_list<quint32> Masks)
{
    // 54 is the 14-byte file header plus the 40-byte one; three masks move the pixels to 66. The
    // single two-byte pixel is padded to a four-byte row.
    const int PixelOffset = 54 + 4 * int(Masks.size());
    QByteArray Bytes(PixelOffset + 4, '\0');
    char *At = Bytes.data();
    At[0] = 'B';
    At[1] = 'M';
    qToLittleEndian<quint32>(quint32(Bytes.size()), At + 2);
    qToLittleEndian<quint32>(quint32(PixelOffset), At + 10);
    qToLittleEndian<quint32>(40, At + 14);
    qToLittleEndian<qint32>(1, At + 18);
    qToLittleEndian<qint32>(1, At + 22);
    qToLittleEndian<quint16>(1, At + 26);
    qToLittleEndian<quint16>(16, At + 28);
    // 3 announces channel masks; 0 means plain 5-5-5.
    qToLittleEndian<quint32>(Masks.size() ? 3 : 0, At + 30);
    int Offset = 54;
    for (const quint32 Mask : Masks) {
        qToLittleEndian<quint32>(Mask, At + Offset);
        Offset += 4;
    }
    qToLittleEndian<quint16>(Pixel, At + PixelOffset);
    return Bytes;
}

} // namespace

// Five or six-bit channels span the whole 0..255: white is white, not F8F8F8.
TEST(BmpLoader, SixteenBitChannelsAreWidenedToTheFullRange)
{
    struct Case { const char *Name; QByteArray File; unsigned Colour; };
    // The partial values tell scaling from bit shifting: 3 * 255 / 31 = 24.7 rounds to 25 (0x19)
    // where a shift gives 24, and 11 * 255 / 63 = 44.5 rounds to 45 (0x2D) where a shift gives 44.
    const Case Cases[] = {
        {"5-5-5 white", Bmp16(0x7FFF, {}), 0xFFFFFF},
        {"5-5-5 red 3 of 31", Bmp16(3 << 10, {}), 0x190000},
        {"5-6-5 green 11 of 63", Bmp16(11 << 5, {0xF800, 0x07E0, 0x001F}), 0x002D00},
        {"5-6-5 white", Bmp16(0xFFFF, {0xF800, 0x07E0, 0x001F}), 0xFFFFFF},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Loaded;
        Loaded.Frame.LoadPicture(ReadBmpBytes(C.File), Loaded.Image);
        EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 0, 0), C.Colour);
    }
}
