/*
 * Checks how FITS bytes become frame values and a displayed picture. One table of small files
 * drives two tests: the first compares each file's loaded values, or its refusal, with what the
 * table states, and the second writes the same bytes to disk, with larger and stranger files
 * added, and expects the same load from there. The other tests cover grey scaling, the place of
 * each row in a file read in bands, and the message for a missing file. Frame coordinates run
 * top-down while FITS rows run bottom-up, so expected rows are flipped throughout.
 */
#include "Errors.h"
#include "Fixtures.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// A 2 x 2 image whose file pixels are A, B, C, D; the first file row is the bottom row.
FitsBuilder Header2x2(const std::string &Bitpix)
{
    // END is left out so that a case can still add BZERO, BSCALE or BLANK before closing the
    // header itself. The axis cards carry a "/" comment after the number, so every case built on
    // this header also needs the value parsed apart from its comment.
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", Bitpix).Card("NAXIS", "2").Card("NAXIS1", "2 / columns")
        .Card("NAXIS2", "2 / rows");
    return Fits;
}

// A position in the frame, not in the file: Y = 0 is the top row. In a 2 x 2 file holding A, B, C,
// D, A is expected at (0, 1), B at (1, 1), C at (0, 0) and D at (1, 0).
struct Pixel { int X; int Y; Extended Value; };

// One file and what loading it must give. An accepted case may list only some of its pixels, but
// it needs at least one, since an empty list selects the refusal path.
struct FitsCase
{
    const char *Name;
    QByteArray File;
    std::vector<Pixel> Expected;   // empty: the file is refused
    // A part of the message, not the whole of it. Left at "", it would match whatever the message
    // says, so a refused case should give its own text.
    const char *Refusal = "";
};

// Taken from float and cast back to float where a case stores it, since the samples it goes into
// are 32-bit.
const Extended NaN = std::numeric_limits<float>::quiet_NaN();
// One third of the full range, exactly 21845. Four floats evenly spaced therefore land on 0,
// 21845, 43690 and 65535 with no rounding, which lets the test compare for equality.
const Extended Scale3 = Extended(65535) / 3;

// Builds the whole table afresh at each call. The test that reads from disk also uses its size as
// an index, so the number of cases may change but must not vary from one call to the next.
std::vector<FitsCase> Cases()
{
    // 0x8000 and 0xFFFF would be -32768 and -1 if read as signed; without BZERO they must come out
    // as 32768 and 65535. The refused cases that reuse these bytes have enough data, so only their
    // header can be the cause.
    const QByteArray Abcd16 = BigEndian<quint16>({1, 0x8000, 0xFFFF, 4});
    // Whole values within 0..65535 are kept; otherwise the range is spread, smallest to 0 and
    // largest to 65535. With -4, -1, -2, -3 the span is 3, so -2 gives 2 x 65535 / 3 = 43690.
    // BLANK is matched against the stored number, before BSCALE and BZERO: with BSCALE 2 and BLANK
    // -5, the samples -5, 100, 50, 60 leave 50 as the smallest, and the missing pixel takes 50 x 2
    // = 100. For 16-bit counts without BZERO, 0xFFFF matches both -1 and 65535.
    return {
        {"unsigned 16-bit, first file row at the bottom", Header2x2("16").End().Bytes(Abcd16).Build(),
         {{0, 1, 1}, {1, 1, 32768}, {0, 0, 65535}, {1, 0, 4}}},
        {"NAXIS2 before NAXIS1",
         FitsBuilder().Card("NAXIS2", "1").Card("NAXIS1", "3").End().Int16({5, 6, 7}).Build(),
         {{0, 0, 5}, {2, 0, 7}}},
        {"BZERO 32768: signed values shifted", Header2x2("16").Card("BZERO", "32768").End()
             .Bytes(BigEndian<qint16>({-32768, 0, 32767, 1})).Build(),
         {{0, 1, 0}, {1, 1, 32768}, {0, 0, 65535}, {1, 0, 32769}}},
        {"8-bit unsigned bytes", Header2x2("8").End().Bytes(QByteArray("\x00\x7F\x80\xFF", 4)).Build(),
         {{0, 1, 0}, {1, 1, 127}, {0, 0, 128}, {1, 0, 255}}},
        {"32-bit whole counts kept", Header2x2("32").End().Bytes(BigEndian<qint32>({0, 1911, 7, 65535})).Build(),
         {{0, 1, 0}, {1, 1, 1911}, {0, 0, 7}, {1, 0, 65535}}},
        {"64-bit float whole counts kept", Header2x2("-64").End().Bytes(BigEndian<double>({3, 0, 1991, 2})).Build(),
         {{0, 1, 3}, {1, 1, 0}, {0, 0, 1991}}},
        {"32-bit floats spread over 0..65535", Header2x2("-32").End()
             .Bytes(BigEndian<float>({0.5f, 1.5f, 2.5f, 3.5f})).Build(),
         {{0, 1, 0}, {1, 1, Scale3}, {0, 0, 2 * Extended(65535) / 3}, {1, 0, 65535}}},
        {"negative floats", Header2x2("-32").End().Bytes(BigEndian<float>({-4, -1, -2, -3})).Build(),
         {{0, 1, 0}, {1, 1, 65535}, {0, 0, 2 * Scale3}, {1, 0, Scale3}}},
        {"values past 65535 spread", Header2x2("32").End().Bytes(BigEndian<qint32>({0, 131070, 65535, 0})).Build(),
         {{0, 1, 0}, {1, 1, 65535}, {0, 0, Extended(65535) * 65535 / 131070}}},
        {"BSCALE and BZERO, one product then one sum",
         Header2x2("16").Card("BZERO", "1500.").Card("BSCALE", "2.5D-1").End()
             .Bytes(BigEndian<qint16>({0, 4, 8, 12})).Build(),
         {{0, 1, 1500}, {1, 1, 1501}, {0, 0, 1502}, {1, 0, 1503}}},
        {"BLANK takes the smallest other value", Header2x2("64").Card("BLANK", "2").End()
             .Bytes(BigEndian<qint64>({2, 9, 5, 2})).Build(),
         {{0, 1, 5}, {1, 1, 9}, {0, 0, 5}, {1, 0, 5}}},
        {"BLANK of -2^63", Header2x2("64").Card("BLANK", "-9223372036854775808").End()
             .Bytes(BigEndian<qint64>({std::numeric_limits<qint64>::min(), 4, 5, 6})).Build(),
         {{0, 1, 4}, {1, 1, 4}}},
        {"BLANK compared with the unsigned reading", Header2x2("16").Card("BLANK", "65535").End()
             .Bytes(BigEndian<quint16>({0xFFFF, 10, 20, 30})).Build(),
         {{0, 1, 10}, {1, 1, 10}}},
        // BLANK as the file stores its numbers, whatever type they are kept in here.
        {"BLANK -32768 of 16-bit counts without BZERO", Header2x2("16").Card("BLANK", "-32768").End()
             .Bytes(BigEndian<quint16>({0x8000, 10, 20, 30})).Build(),
         {{0, 1, 10}, {1, 1, 10}}},
        {"BLANK -1 of 16-bit counts without BZERO", Header2x2("16").Card("BLANK", "-1").End()
             .Bytes(BigEndian<quint16>({40, 0xFFFF, 20, 30})).Build(),
         {{0, 1, 40}, {1, 1, 20}}},
        {"BLANK -32767 of 16-bit counts without BZERO", Header2x2("16").Card("BLANK", "-32767").End()
             .Bytes(BigEndian<quint16>({0x8001, 0x8000, 20, 30})).Build(),
         {{0, 1, 20}, {1, 1, 32768}}},
        {"BLANK -32768 with BZERO 32768", Header2x2("16").Card("BZERO", "32768").Card("BLANK", "-32768").End()
             .Bytes(BigEndian<qint16>({-32768, 0, 5, 1})).Build(),
         {{0, 1, 32768}, {1, 1, 32768}, {0, 0, 32773}}},
        {"BLANK -5 with BSCALE 2", Header2x2("16").Card("BSCALE", "2").Card("BLANK", "-5").End()
             .Bytes(BigEndian<qint16>({-5, 100, 50, 60})).Build(),
         {{0, 1, 100}, {1, 1, 200}}},
        {"BLANK 0 of bytes", Header2x2("8").Card("BLANK", "0").End().Bytes(QByteArray("\x00\x07\x09\x08", 4)).Build(),
         {{0, 1, 7}, {1, 1, 7}}},
        {"BLANK -1 of 32-bit numbers", Header2x2("32").Card("BLANK", "-1").End().Bytes(BigEndian<qint32>({-1, 3, 4, 5})).Build(),
         {{0, 1, 3}, {1, 1, 3}}},
        {"NaN and infinities take the smallest other value", Header2x2("-32").End()
             .Bytes(BigEndian<float>({float(NaN), std::numeric_limits<float>::infinity(), 7, 9})).Build(),
         {{0, 1, 7}, {1, 1, 7}, {0, 0, 7}, {1, 0, 9}}},
        {"all equal, not whole: all 0", Header2x2("-32").End().Bytes(BigEndian<float>({2.5f, 2.5f, 2.5f, 2.5f})).Build(),
         {{0, 1, 0}, {1, 0, 0}}},
        {"a cube gives its first plane", FitsBuilder().Card("BITPIX", "16").Card("NAXIS", "3").Card("NAXIS1", "2")
             .Card("NAXIS2", "1").Card("NAXIS3", "5").End().Int16({11, 12}).Build(),
         {{0, 0, 11}, {1, 0, 12}}},
        {"the last BITPIX wins", FitsBuilder().Card("BITPIX", "32").Card("BITPIX", "8").Card("NAXIS1", "1")
             .Card("NAXIS2", "1").End().Bytes("\x2A").Build(),
         {{0, 0, 42}}},
        {"cards after END do not count", FitsBuilder().Card("NAXIS1", "1").Card("NAXIS2", "1").RawCard("END")
             .Card("BZERO", "100").PadToBlock().Int16({3}).Build(),
         {{0, 0, 3}}},
        {"a two-block header shifts the pixels", [] {
             FitsBuilder Fits;
             Fits.Card("NAXIS1", "1").Card("NAXIS2", "1");
             // Forty cards of 80 bytes make 3200, more than a 2880-byte block on their own. A
             // reader that took the pixels at 2880 regardless would read filler text as the
             // sample.
             for (int I = 0; I < 40; ++I)
                 Fits.RawCard("COMMENT filler");
             return Fits.End().Int16({77}).Build();
         }(),
         {{0, 0, 77}}},
        {"no END: pixels at 2880", FitsBuilder().Card("NAXIS1", "1").Card("NAXIS2", "1").PadToBlock().Int16({9}).Build(),
         {{0, 0, 9}}},

        {"NAXIS 0", FitsBuilder().Card("NAXIS", "0").Card("NAXIS1", "1").Card("NAXIS2", "1").End().Int16({1}).Build(),
         {}, "NAXIS = 0"},
        {"one blank before =", FitsBuilder().Card("SIMPLE", "T").RawCard("NAXIS1 = 2").Card("NAXIS2", "1").End()
             .Int16({1, 2}).Build(), {}, "NAXIS1 et NAXIS2 absents"},
        {"lower-case keyword", FitsBuilder().Card("SIMPLE", "T").Card("naxis1", "2").Card("NAXIS2", "1").End()
             .Int16({1, 2}).Build(), {}, "NAXIS1 et NAXIS2 absents"},
        {"no SIMPLE and no image", FitsBuilder().RawCard("NAXIS1 = 2").Card("NAXIS2", "1").End().Int16({1, 2}).Build(),
         {}, "ce n'est pas un fichier FITS, il ne commence pas par SIMPLE"},
        {"random bytes", QByteArray(3000, '\x5a'), {}, "ce n'est pas un fichier FITS"},
        {"BITPIX 12", Header2x2("12").End().Bytes(Abcd16).Build(), {}, "BITPIX = 12"},
        {"BZERO not finite", Header2x2("16").Card("BZERO", "1E400").End().Bytes(Abcd16).Build(), {}, "BZERO"},
        {"every pixel missing", Header2x2("-32").End().Bytes(BigEndian<float>({float(NaN), float(NaN), float(NaN), float(NaN)})).Build(),
         {}, "aucun pixel"},
        {"every pixel BLANK -32768, 16-bit counts", Header2x2("16").Card("BLANK", "-32768").End()
             .Bytes(BigEndian<quint16>({0x8000, 0x8000, 0x8000, 0x8000})).Build(), {}, "aucun pixel"},
        {"NAXIS1 = -1", FitsBuilder().Card("NAXIS1", "-1").Card("NAXIS2", "1").End().Int16({1}).Build(),
         {}, "NAXIS1 = -1, NAXIS2 = 1 : l'image n'a aucun pixel"},
        {"NAXIS2 = 0", FitsBuilder().Card("NAXIS1", "1").Card("NAXIS2", "0").End().Int16({1}).Build(),
         {}, "NAXIS1 = 1, NAXIS2 = 0 : l'image n'a aucun pixel"},
        {"data too short", Header2x2("16").End().Int16({1, 2, 3}).Build(), {}, "trop court"},
        {"header cut short", FitsBuilder().Card("SIMPLE", "T").Card("NAXIS1", "2").Build(), {}, "absents"},
        {"sizes whose product overflows",
         FitsBuilder().Card("NAXIS1", "99999999999999999999").Card("NAXIS2", "99999999999").End().Build(), {}, "trop grande"},
        {"empty file", QByteArray(), {}, "ce n'est pas un fichier FITS"},
    };
}

} // namespace

TEST(FitsLoader, ReadsEveryStandardImageAndRefusesTheRest)
{
    for (const FitsCase &C : Cases()) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Loaded;
        // Every case starts from a picture already loaded, so a refusal can be seen to leave it
        // alone and an accepted file has to replace it. The three channels differ, and their mean
        // is (171 + 205 + 239) / 3 = 205.
        LoadPicture(Loaded, SolidPicture(3, 3, 0xABCDEF));
        if (C.Expected.empty()) {
            // Parsing and loading both run inside the call, so a refusal raised by either step is
            // caught.
            const QString Message = RefusalOf([&] { Loaded.Frame.LoadPicture(ReadFitsBytes(C.File), Loaded.Image); });
            EXPECT_TRUE(Message.contains(C.Refusal)) << Message.toStdString();
            EXPECT_EQ(Loaded.Frame.LastX, 2) << "the frame keeps its values";
            EXPECT_EQ(Loaded.Frame.Data[2][2], Extended(0xAB + 0xCD + 0xEF) / 3);
            EXPECT_EQ(ColourAt(Loaded.Image.Picture(), 2, 2), 0xABCDEFu) << "the picture shown stays";
            continue;
        }
        Loaded.Frame.LoadPicture(ReadFitsBytes(C.File), Loaded.Image);
        // Equality is exact, with no tolerance: a change in the order of the scaling arithmetic
        // that alters the last bit can fail here.
        for (const Pixel &P : C.Expected)
            EXPECT_EQ(Loaded.Frame.Data[P.X][P.Y], P.Value) << "at (" << P.X << ", " << P.Y << ")";
    }
}

// Grey = Round(value x 255 / MaxValue), halves to even.
TEST(FitsLoader, ShowsGreyScaledToTheLargestValue)
{
    // With 510 as the largest value, 1, 3 and 255 fall on exact halves: 0.5 goes to 0, 1.5 to 2
    // and 127.5 to 128. Rounding halves up would give 1 for the first.
    const QByteArray File = FitsBuilder().Card("NAXIS1", "5").Card("NAXIS2", "1").End().Int16({1, 3, 255, 510, 0}).Build();
    LoadedFrame Loaded;
    Loaded.Frame.LoadPicture(ReadFitsBytes(File), Loaded.Image);
    EXPECT_EQ(Loaded.Frame.MaxValue, 510);
    const unsigned Expected[] = {0, 2, 128, 255, 0};
    // Multiplying by 0x010101 repeats the grey byte in all three channels: 128 becomes 0x808080.
    for (int X = 0; X < 5; ++X)
        EXPECT_EQ(ColourAt(Loaded.Image.Picture(), X, 0), Expected[X] * 0x010101u) << "column " << X;

    // An all-zero image has a largest value of 0, which the grey formula would divide by; it must
    // simply show black.
    LoadedFrame Black;
    Black.Frame.LoadPicture(ReadFitsBytes(FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "1").End().Int16({0, 0}).Build()), Black.Image);
    EXPECT_EQ(Black.Frame.MaxValue, 0);
    EXPECT_EQ(ColourAt(Black.Image.Picture(), 1, 0), 0u);
}

// A file is read from its header's blocks and then its samples in bands of about a megabyte:
// every kind of file gives what the same bytes read whole give.
TEST(FitsLoader, FromItsFileAsFromItsBytes)
{
    // The refused cases go in as well as the accepted ones.
    std::vector<std::pair<std::string, QByteArray>> Files;
    for (const FitsCase &C : Cases())
        Files.push_back({C.Name, C.File});
    std::vector<int> Band(700 * 1000);
    // Covers -32768..32767. As 7919 is odd, a value recurs only after 65536 samples, and no shift
    // of fewer than 1000 rows of 700 is a multiple of that, so a row put in another's place
    // differs in every column.
    for (std::size_t I = 0; I < Band.size(); ++I)
        Band[I] = int(I * 7919 % 65536) - 32768;
    FitsBuilder LongHeader = Header2x2("16");
    for (int K = 0; K < 40; ++K)
        LongHeader.Card("COMMENT", "'a header of two blocks'");
    const QByteArray Abcd = BigEndian<qint16>({1, 2, 3, 4});
    // The banded file must stay first in this list: it is fetched again below by the index
    // Cases().size().
    Files.insert(Files.end(), {
        {"two bands and a part", FitsBuilder::Unsigned16(700, 1000).End().Bytes(BigEndian(std::vector<qint16>(Band.begin(), Band.end()))).PadToBlock().Build()},
        {"image and table extensions, stale checksums", FitsWithExtensions()},
        {"END in the second block", LongHeader.End().Bytes(Abcd).PadToBlock().Build()},
        {"planes after the first kept", Header2x2("16").Card("NAXIS", "3").Card("NAXIS3", "2").End().Bytes(Abcd + Abcd).Build()},
        {"colour planes", Header2x2("8").Card("NAXIS", "3").Card("NAXIS3", "3").End().Bytes(QByteArray(12, '\x40')).Build()},
        {"no END: every card counts", FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "2").PadToBlock().Bytes(Abcd).Build()},
        {"an extension cut short", FitsWithExtensions().chopped(100)},
    });
    ScratchDir Dir;
    for (const auto &[Name, Bytes] : Files) {
        SCOPED_TRACE(Name);
        Dir.Write("file.fits", Bytes);
        ExpectFileLoadsAsItsBytes(Dir.File("file.fits"));
    }

    // Each band's rows in their places, the file's first row at the bottom.
    Dir.Write("bands.fits", Files[Cases().size()].second);
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Dir.File("bands.fits"), Loaded.Image);
    const TDeepLayer &Layer = *Loaded.Image.Deep();
    // Throws unless the layer kept its samples as signed 16-bit, the type they have in the file,
    // so they can be compared with Band without any scaling.
    const auto &Samples = std::get<TSampleVector<qint16>>(Layer.Samples);
    // Counted rather than checked one by one, so a misplaced band gives one failure instead of
    // thousands. Top row Y = 0 is matched with file row 999, which starts at index 999 x 700 =
    // 699300.
    int Misplaced = 0;
    for (int Y = 0; Y < 1000; ++Y)
        for (int X = 0; X < 700; ++X)
            Misplaced += Samples[Layer.IndexOf(0, X, Y)] != Band[std::size_t(999 - Y) * 700 + X];
    EXPECT_EQ(Misplaced, 0);
}

TEST(FitsLoader, AMissingFileNamesItsFullPath)
{
    ScratchDir Dir;
    LoadedFrame Loaded;
    // The whole message is compared here, so the path has to appear exactly as it was passed,
    // folder included.
    EXPECT_EQ(RefusalOf([&] { Loaded.Frame.LoadFromFile(Dir.File("none.fit"), Loaded.Image); }),
              "Impossible d'ouvrir le fichier " + Dir.File("none.fit"));
}
