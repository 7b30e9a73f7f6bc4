/*
 * Loads sample pictures from the test data and compares them with an answer reached another way:
 * reference renderings for bitmaps, values recomputed from the raw bytes for FITS, the toolkit's
 * reader for PNG and JPEG. The FITS value test takes the layout from a table and the scaling from
 * the file's own header, then works out what the frame should hold. Files that may or must be
 * refused are checked to leave no pixels behind.
 */
#include "Errors.h"
#include "Fixtures.h"
#include "ToolkitImage.h"

#include <QDir>
#include <QImage>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Full paths in name order. A missing folder gives an empty list, not an error, so callers assert
// that something was found.
QStringList BitmapsIn(const QString &Folder)
{
    const QDir Dir(TestDataPath("bmpsuite/" + Folder));
    QStringList Paths;
    for (const QString &Name : Dir.entryList({"*.bmp"}, QDir::Files, QDir::Name))
        Paths << Dir.filePath(Name);
    return Paths;
}

} // namespace

// Valid files load with the colours of their reference rendering, where there is one.
TEST(BmpSuite, ValidFilesLoadWithTheirColours)
{
    const QStringList Paths = BitmapsIn("g");
    ASSERT_FALSE(Paths.isEmpty());
    for (const QString &Path : Paths) {
        SCOPED_TRACE(Path.toStdString());
        LoadedFrame Loaded;
        ASSERT_NO_THROW(Loaded.Frame.LoadFromFile(Path, Loaded.Image));
        // Only the last extension is dropped: g/x.y.bmp is compared with html/x.y.png.
        const QString Reference = TestDataPath("bmpsuite/html/" + QFileInfo(Path).completeBaseName() + ".png");
        if (!QFileInfo::exists(Reference))
            continue;
        const QImage Expected = QImage(Reference).convertToFormat(QImage::Format_RGB32);
        // LastX and LastY are the highest indexes, one less than the size. The sizes must agree
        // before the loops below, which read both pictures at the same X and Y.
        ASSERT_EQ(Expected.width(), Loaded.Frame.LastX + 1);
        ASSERT_EQ(Expected.height(), Loaded.Frame.LastY + 1);
        int Differences = 0;
        // The mask drops the alpha byte, which RGB32 sets to 255. Differences are counted so that
        // a wrong picture gives one failure, not one per pixel.
        for (int Y = 0; Y < Expected.height(); ++Y)
            for (int X = 0; X < Expected.width(); ++X)
                Differences += (Expected.pixel(X, Y) & 0xFFFFFF) != ColourAt(Loaded.Image.Picture(), X, Y);
        EXPECT_EQ(Differences, 0);
    }
}

// Questionable and corrupt files either load whole or are refused with the bitmap error.
TEST(BmpSuite, OtherFilesLoadOrAreRefusedCleanly)
{
    const QStringList Paths = BitmapsIn("q") + BitmapsIn("b");
    ASSERT_FALSE(Paths.isEmpty());
    for (const QString &Path : Paths) {
        SCOPED_TRACE(Path.toStdString());
        LoadedFrame Loaded;
        // Only the program's own error counts as a refusal; an exception of another type leaves
        // the test body and fails it.
        try {
            Loaded.Frame.LoadFromFile(Path, Loaded.Image);
            EXPECT_EQ(Loaded.Image.Width(), Loaded.Frame.LastX + 1);
            EXPECT_EQ(Loaded.Image.Height(), Loaded.Frame.LastY + 1);
        } catch (const QuivanError &Error) {
            EXPECT_FALSE(Loaded.Frame.HasPixels());
            EXPECT_FALSE(Loaded.Image.HasPicture());
        }
    }
}

namespace {

// Where each sample's first plane lies, taken from the files' own description.
struct FitsSample
{
    const char *File;
    // Counted in blocks of 2880 bytes; the pixels start right after them.
    int HeaderBlocks;
    // Bits per stored pixel, negative for floating point: -32 is a float, 16 an integer.
    int Bitpix;
    double Bzero;
    double Bscale;
    int Width;
    int Height;
};

const FitsSample FitsSamples[] = {
    {"1904-66_AZP.fit", 4, -32, 0, 1, 192, 192},
    {"a8280271.fit", 1, 16, 32768, 1, 536, 520},
    {"ad43021000gis25670_lo.totsky.fit", 4, 32, 0, 1, 256, 256},
    {"arange.fit", 1, 32, 0, 1, 11, 10},
    {"Astro_UIT.fit", 4, 16, 0, 2.05872e-16, 512, 512},
    {"dss.14.29.56-62.41.05.fit", 4, 16, 0, 1, 100, 100},
    {"efz20040301.000010_s.fit", 3, -64, 0, 1, 128, 128},
    {"fixed-1890.fit", 4, 16, 32768, 1, 100, 100},
    {"hopper.fit", 1, 8, 0, 1, 128, 128},
    {"HST_WFPC_II.fit", 8, -32, 0, 1, 200, 200},
    {"HST_WFPC_II_bis.fit", 8, -32, 0, 1, 100, 100},
    {"m13.fit", 1, 16, 0, 1, 300, 300},
    {"m13real.fit", 1, -32, 0, 1, 300, 300},
    {"scale.fit", 2, 16, 1500, 0.0457778, 20, 21},
    {"sip-wcs.fit", 4, 16, 32768, 1, 100, 50},
};

// The physical value of one stored pixel, read the plain way: byte by byte.
Extended Physical(const QByteArray &Bytes, const FitsSample &S, qint64 Index, double Bzero, double Bscale)
{
    // Index counts pixels in file order. In a8280271.fit, with one header block and two bytes a
    // pixel, pixel 536 starts the second row at byte 2880 + 536 x 2 = 3952. Bytes must hold the
    // whole file, as the offset is not checked here.
    const char *At = Bytes.constData() + qint64(S.HeaderBlocks) * 2880 + Index * (std::abs(S.Bitpix) / 8);
    Extended Stored = 0;
    switch (S.Bitpix) {
    case 8: Stored = static_cast<unsigned char>(*At); break;
    // Unscaled 16-bit samples count as unsigned: bytes FF FF are 65535. With scaling they are
    // signed, so the same bytes are -1, and a BZERO of 32768 makes them 32767.
    case 16: Stored = (Bzero == 0 && Bscale == 1) ? qFromBigEndian<quint16>(At) : qFromBigEndian<qint16>(At); break;
    case 32: Stored = qFromBigEndian<qint32>(At); break;
    case -32: Stored = qFromBigEndian<float>(At); break;
    case -64: Stored = qFromBigEndian<double>(At); break;
    }
    // NaN and infinities pass through unscaled, for the caller to recognise.
    return std::isfinite(Stored) ? Extended(Bzero) + Extended(Bscale) * Stored : Stored;
}

// The exact BZERO and BSCALE as written in the header, which the table above only rounds.
double HeaderReal(const QByteArray &Bytes, const char *Keyword, double Absent)
{
    // Headers are cards of 80 bytes. Stopping at END keeps pixel bytes from being taken for cards.
    for (qint64 At = 0; At + 80 <= Bytes.size(); At += 80) {
        if (Bytes.mid(At, 3) == "END")
            break;
        // The keyword must be nine characters, the name padded to eight and the equals sign, or it
        // never matches. The number lies between offset 10 and the slash that opens the card's
        // comment.
        if (Bytes.mid(At, 9) == Keyword)
            return Bytes.mid(At + 10, 70).split('/').first().trimmed().toDouble();
    }
    return Absent;
}

} // namespace

TEST(FitsSamples, EveryImageLoadsAsTheRuleSays)
{
    for (const FitsSample &S : FitsSamples) {
        SCOPED_TRACE(S.File);
        const QByteArray Bytes = ReadFile(TestDataPath(QStringLiteral("fits/") + S.File));
        ASSERT_FALSE(Bytes.isEmpty());
        const double Bzero = HeaderReal(Bytes, "BZERO   =", 0);
        const double Bscale = HeaderReal(Bytes, "BSCALE  =", 1);
        LoadedFrame Loaded;
        ASSERT_NO_THROW(Loaded.Frame.LoadFromFile(TestDataPath(QStringLiteral("fits/") + S.File), Loaded.Image));
        ASSERT_EQ(Loaded.Frame.LastX, S.Width - 1);
        ASSERT_EQ(Loaded.Frame.LastY, S.Height - 1);

        const qint64 Count = qint64(S.Width) * S.Height;
        // Opposite infinities let the first finite value set both ends.
        Extended Min = INFINITY, Max = -INFINITY;
        bool Whole = true;
        for (qint64 I = 0; I < Count; ++I) {
            const Extended V = Physical(Bytes, S, I, Bzero, Bscale);
            // Blank pixels count neither for the range nor for the decision whether the values are
            // whole.
            if (!std::isfinite(V))
                continue;
            Min = std::min(Min, V);
            Max = std::max(Max, V);
            // A single fraction, negative value or value above 65535 makes the rule spread the
            // entire picture.
            Whole = Whole && V >= 0 && V <= 65535 && V == std::floor(V);
        }
        // Whole values stay as they are; others are spread from Min at 0 to Max at 65535, so with
        // a range of -10 to 30 a 0 becomes 10 x 65535 / 40 = 16383.75. A flat picture gives 0
        // instead of dividing by zero, and a blank pixel takes the value of Min.
        const auto Expected = [&](Extended V) {
            if (!std::isfinite(V))
                V = Min;
            return Whole ? V : Max == Min ? 0 : ((V - Min) * 65535) / (Max - Min);
        };
        const qint64 Probes[] = {0, S.Width - 1, Count / 2 + 3, Count - 1};
        for (const qint64 I : Probes) {
            // FITS stores the bottom row first, while Y runs down from the top. In arange.fit, 11
            // by 10, file pixel 58 has X 3 in file row 5, hence Y 10 - 1 - 5 = 4.
            const int X = int(I % S.Width), Y = S.Height - 1 - int(I / S.Width);
            EXPECT_EQ(Loaded.Frame.Data[X][Y], Expected(Physical(Bytes, S, I, Bzero, Bscale))) << "file pixel " << I;
        }
        // Spread values need not reach 65535 exactly: (d x 65535) / d is rounded twice.
        EXPECT_EQ(Loaded.Frame.MaxValue, Expected(Max));
    }
}

TEST(FitsSamples, FromTheirFilesAsFromTheirBytes)
{
    const QDir Folder(TestDataPath(QStringLiteral("fits")));
    // The folder also holds the files refused further down, so the comparison has to cope with a
    // load that fails.
    for (const QString &File : Folder.entryList({QStringLiteral("*.fit")})) {
        SCOPED_TRACE(File.toStdString());
        ExpectFileLoadsAsItsBytes(Folder.filePath(File));
    }
}

TEST(FitsSamples, StreamedCopiesAreTheSavedLoads)
{
    ScratchDir Dir;
    const QDir Folder(TestDataPath(QStringLiteral("fits")));
    int Streamed = 0;
    for (const QString &File : Folder.entryList({QStringLiteral("*.fit")})) {
        SCOPED_TRACE(File.toStdString());
        Streamed += ExpectStreamedCopyIsTheSavedLoad(Folder.filePath(File), Dir);
    }
    // As many as the table has rows. Without this floor the test would pass even if no file had
    // been streamed.
    EXPECT_GE(Streamed, 15);
}

TEST(FitsSamples, FilesWithoutAnImageAreRefused)
{
    const char *Files[] = {"blank.fit", "test0.fit", "not_actually_fits.fit"};
    for (const char *File : Files) {
        SCOPED_TRACE(File);
        LoadedFrame Loaded;
        EXPECT_THROW(Loaded.Frame.LoadFromFile(TestDataPath(QStringLiteral("fits/") + File), Loaded.Image), QuivanError);
        EXPECT_FALSE(Loaded.Frame.HasPixels());
    }
}

// Every PNG and JPEG of the samples loads as the toolkit's reader loaded it.
TEST(SampleImages, LoadAsTheToolkitLoadedThem)
{
    const QDir Dir(TestDataPath("bmpsuite/html"));
    const QStringList Names = Dir.entryList({"*.png", "*.jpg"}, QDir::Files, QDir::Name);
    ASSERT_FALSE(Names.isEmpty());
    for (const QString &Name : Names) {
        SCOPED_TRACE(Name.toStdString());
        const QByteArray Bytes = ReadFile(Dir.filePath(Name));
        const char *Format = Name.endsWith(".png") ? "png" : "jpeg";
        const TLoadedImage Before = ToolkitLoad(Bytes, Format);
        // If the toolkit failed as well, two failures could agree and the comparison would prove
        // nothing.
        EXPECT_TRUE(Before.Loaded);
        // Both readers get the same bytes and format name; an empty text means no difference.
        const std::string Difference = LoadDifference(Before, FrameLoad(Bytes, Format));
        EXPECT_TRUE(Difference.empty()) << Difference;
    }
}
