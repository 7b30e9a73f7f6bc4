/*
 * Checks which loader the name of a file leads to, and what the format table answers for a name.
 * The first test writes a real one-pixel file per case and loads it over a picture already shown,
 * so a load and a refusal leave different sizes behind. The second works on names alone and
 * touches no file.
 */
#include "BmpFile.h"
#include "Fixtures.h"
#include "Formats.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// One pixel of value 7, where the bitmap of the test below holds 3, so the value read back tells
// which loader ran.
QByteArray TinyFits()
{
    return FitsBuilder().Card("NAXIS1", "1").Card("NAXIS2", "1").End().Int16({7}).PadToBlock().Build();
}

} // namespace

// Only the last extension counts, in any case, and a dot in a folder name is no extension.
struct DispatchCase { const char *Name; const char *File; bool Loads; };
const DispatchCase DispatchCases[] = {
    {"lower bmp", "a.bmp", true},
    {"upper bmp", "a.BMP", true},
    {"mixed bmp", "a.Bmp", true},
    {"lower fit", "a.fit", true},
    {"upper fit", "a.FIT", true},
    {"fit then bmp", "a.fit.bmp", true},
    {"fits", "a.fits", true},
    {"upper fts", "a.FTS", true},
    {"gif", "a.gif", false},
    {"no dot", "image", false},
    {"dot only in folder", "photos.2005/image", false},
    {"blank after bmp", "a.bmp ", false},
};

TEST(LoadFromFile, ChoosesTheLoaderByTheLastExtension)
{
    for (const DispatchCase &C : DispatchCases) {
        SCOPED_TRACE(C.Name);
        ScratchDir Dir;
        // The folder must be there before the case that writes into it, photos.2005/image.
        QDir(Dir.File("")).mkdir("photos.2005");
        const QString Path = Dir.File(C.File);
        // The content follows the name: a.fit.bmp gets a bitmap, since the pattern is tied to the
        // end. Names with an unknown extension get a valid bitmap too, so their refusal can come
        // only from the name.
        const bool IsFits = QRegularExpression("\\.(fit|fits|fts)$", QRegularExpression::CaseInsensitiveOption)
                                .match(C.File).hasMatch();
        if (IsFits)
            Dir.Write(C.File, TinyFits());
        else
            WriteBmpFile(SolidPicture(1, 1, 0x030303), Path);

        LoadedFrame Loaded;
        // Width 2 beforehand, width 1 after a load.
        Loaded.Image.Assign(SolidPicture(2, 2, 0x123456));
        EXPECT_EQ(ErrorOf([&] { Loaded.Frame.LoadFromFile(Path, Loaded.Image); }),
                  C.Loads ? "" : "Extension de fichier inconnue");
        EXPECT_EQ(Loaded.Frame.HasPixels(), C.Loads);
        EXPECT_EQ(Loaded.Image.Width(), C.Loads ? 1 : 2) << "an unknown extension leaves the picture shown";
        if (C.Loads)
            EXPECT_EQ(Loaded.Frame.Data[0][0], IsFits ? 7 : 3);
    }
}

// Every name to the row of the format table its extension names, whatever the case: the
// format, the name without its extension (a compressed FITS losing its FITS extension too),
// and the format a save keeps its depth in.
TEST(Formats, EveryNameFindsItsRow)
{
    using enum TFormatId;
    struct Case { const char *Name; const char *File; std::optional<TFormatId> Format; const char *Stem; TFormatId Saved; };
    // A name without a row still has its stem checked: a.gif gives a. Its last column is never
    // compared.
    const Case Cases[] = {
        {"bmp", "a.bmp", Bmp, "a", Bmp},
        {"upper bmp", "a.BMP", Bmp, "a", Bmp},
        {"tif", "a.tif", Tiff, "a", Tiff},
        {"upper tiff", "a.TIFF", Tiff, "a", Tiff},
        {"png", "a.png", Png, "a", Png},
        {"fit", "a.fit", Fits, "a", Fits},
        {"fits", "a.fits", Fits, "a", Fits},
        {"upper fts", "a.FTS", Fits, "a", Fits},
        {"fz", "a.fz", CompressedFits, "a", Fits},
        {"fits.fz", "a.fits.fz", CompressedFits, "a", Fits},
        {"upper fit.fz", "a.FIT.FZ", CompressedFits, "a", Fits},
        {"fz after another dot", "m31.v2.fz", CompressedFits, "m31.v2", Fits},
        {"fit after fz", "a.fz.fit", Fits, "a.fz", Fits},
        {"jpg", "a.jpg", Jpeg, "a", Bmp},
        {"upper jpeg", "a.JPEG", Jpeg, "a", Bmp},
        {"gif", "a.gif", std::nullopt, "a", Bmp},
        {"no dot", "image", std::nullopt, "image", Bmp},
        {"dot only in folder", "photos.2005/image", std::nullopt, "photos.2005/image", Bmp},
        {"blank after bmp", "a.bmp ", std::nullopt, "a", Bmp},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const TFormat *Found = FormatOfPath(C.File);
        // A null row becomes an empty optional, so found and not found are compared in one step. A
        // mismatch ends the test, leaving the later names untried.
        ASSERT_EQ(Found ? std::optional(Found->Id) : std::nullopt, C.Format);
        EXPECT_EQ(WithoutExtension(C.File).toStdString(), C.Stem);
        if (Found)
            EXPECT_EQ(SaveFormatOf(*Found).Id, C.Saved);
    }
}
