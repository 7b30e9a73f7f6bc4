#include "BmpFile.h"
#include "Errors.h"
#include "FitsCards.h"
#include "ReduceFixtures.h"
#include "PictureFile.h"
#include "AutoReduce.h"
#include "ReduceStars.h"
#include "Release.h"
#include "ToolkitImage.h"
#include "WorkFileTwin.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// A 16-bit picture with a star: a dark sky, brighter towards (4, 3), each channel its own.
QImage DeepPicture(bool Grey, int Width = 9, int Height = 7)
{
    QImage Image(Width, Height, Grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const int Distance = std::abs(X - 4) + std::abs(Y - 3);
            const quint16 Level = quint16(std::max(300, 60000 - 13000 * Distance) + 7 * X + 3 * Y);
            if (Grey)
                reinterpret_cast<quint16 *>(Image.scanLine(Y))[X] = Level;
            else
                reinterpret_cast<QRgba64 *>(Image.scanLine(Y))[X] =
                    QRgba64::fromRgba64(Level, quint16(Level / 2 + 11), quint16(65535 - Level), 65535);
        }
    return Image;
}

QByteArray Encoded(const QImage &Image, const char *Format)
{
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    QImageWriter Writer(&Buffer, Format);
    EXPECT_TRUE(Writer.write(Image)) << Writer.errorString().toStdString();
    return Bytes;
}

// A 3 x 2 colour FITS: planes red, green, blue, the first file row at the bottom.
FitsBuilder ColourHeader(const std::string &Bitpix, const std::string &Planes = "3")
{
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", Bitpix).Card("NAXIS", "3").Card("NAXIS1", "3").Card("NAXIS2", "2")
        .Card("NAXIS3", Planes);
    return Fits;
}

std::vector<qint16> ColourPlanes()
{
    return {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60, 100, 200, 300, 400, 500, 900};
}

std::vector<Extended> FrameOf(const OTrame &Frame)
{
    std::vector<Extended> Values;
    for (int X = 0; X <= Frame.LastX; ++X)
        for (int Y = 0; Y <= Frame.LastY; ++Y)
            Values.push_back(Frame.Data[X][Y]);
    return Values;
}

std::vector<Extended> PhysicalOf(const TDeepLayer &Deep)
{
    std::vector<Extended> Values;
    for (std::size_t I = 0; I < std::size_t(Deep.Channels) * Deep.Width * Deep.Height; ++I)
        Values.push_back(Deep.PhysicalAt(I));
    return Values;
}

} // namespace

// Each extension, in any case, reaches the reader of its format.
TEST(Depth, EachExtensionReachesItsReader)
{
    const QImage Eight = QImage(2, 1, QImage::Format_RGB32);
    QImage Source = Eight;
    Source.setPixel(0, 0, qRgb(30, 60, 90));
    Source.setPixel(1, 0, qRgb(3, 6, 9));
    struct Case { const char *Name; const char *Format; };
    const Case Cases[] = {{"a.tif", "tiff"}, {"a.TIFF", "tiff"}, {"a.Png", "png"}, {"a.jpg", "jpeg"}, {"a.JPEG", "jpeg"},
                          {"a.fits", nullptr}, {"a.fts", nullptr}, {"a.FIT", nullptr}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        ScratchDir Dir;
        if (C.Format)
            Dir.Write(C.Name, Encoded(Source, C.Format));
        else
            Dir.Write(C.Name, ColourHeader("16").End().Bytes(BigEndian(ColourPlanes())).PadToBlock().Build());
        LoadedFrame Loaded;
        ASSERT_NO_THROW(Loaded.Frame.LoadFromFile(Dir.File(C.Name), Loaded.Image));
        EXPECT_EQ(Loaded.Frame.LastX, C.Format ? 1 : 2);
        if (C.Format && QByteArray(C.Format) != "jpeg")
            EXPECT_EQ(Loaded.Frame.Data[0][0], 60);
    }
}

// 8 bits a channel load exactly as a bitmap of the same pixels, with no full-depth layer.
TEST(Depth, EightBitFilesLoadAsTheSameBitmap)
{
    QImage Source(5, 3, QImage::Format_RGB32);
    for (int Y = 0; Y < 3; ++Y)
        for (int X = 0; X < 5; ++X)
            Source.setPixel(X, Y, qRgb(50 * X + 1, 80 * Y + 2, 13 * X * Y));
    QImage GreyAlpha = Source.convertToFormat(QImage::Format_ARGB32);
    GreyAlpha.setPixel(1, 1, qRgba(7, 7, 7, 10));
    // The toolkit writes a TIFF's alpha premultiplied: only a PNG keeps the colour under it.
    struct Case { QImage Image; const char *Format; };
    const Case Cases[] = {{Source, "png"}, {Source, "tiff"}, {Source.convertToFormat(QImage::Format_Grayscale8), "png"},
                          {Source.convertToFormat(QImage::Format_Grayscale8), "tiff"}, {GreyAlpha, "png"}};
    for (const auto &[Image, Format] : Cases) {
        {
            SCOPED_TRACE(Format);
            LoadedFrame FromImage;
            FromImage.Frame.LoadPicture(FormatOf(FormatNamed(Format)).ReadBytes(Encoded(Image, Format)), FromImage.Image);
            Bitmap24 Same(Image.width(), Image.height());
            for (int Y = 0; Y < Image.height(); ++Y)
                for (int X = 0; X < Image.width(); ++X) {
                    const QRgb Colour = Image.pixel(X, Y);
                    std::uint8_t *Pixel = Same.Row(Y) + 3 * X;
                    Pixel[0] = std::uint8_t(qBlue(Colour));
                    Pixel[1] = std::uint8_t(qGreen(Colour));
                    Pixel[2] = std::uint8_t(qRed(Colour));
                }
            LoadedFrame FromBitmap;
            LoadPicture(FromBitmap, Same);
            EXPECT_EQ(FrameOf(FromImage.Frame), FrameOf(FromBitmap.Frame));
            EXPECT_EQ(FromImage.Frame.MaxValue, FromBitmap.Frame.MaxValue);
            EXPECT_TRUE(Same == FromImage.Image.Picture()) << FirstDifference(Same, FromImage.Image.Picture());
            EXPECT_EQ(FromImage.Image.Deep(), nullptr);
        }
    }
}

// Data is the unrounded mean of the 16-bit channels; each display byte is v x 255 / 65535
// rounded; the samples are kept as they came.
TEST(Depth, SixteenBitFilesKeepTheirSamples)
{
    for (const bool Grey : {true, false})
        for (const char *Format : {"png", "tiff"}) {
            SCOPED_TRACE(std::string(Format) + (Grey ? " grey" : " colour"));
            const QImage Source = DeepPicture(Grey);
            LoadedFrame Loaded;
            Loaded.Frame.LoadPicture(FormatOf(FormatNamed(Format)).ReadBytes(Encoded(Source, Format)), Loaded.Image);
            const TDeepLayer *Deep = Loaded.Image.Deep();
            ASSERT_NE(Deep, nullptr);
            ASSERT_EQ(Deep->Channels, Grey ? 1 : 3);
            Extended Largest = 0;
            for (int Y = 0; Y < Source.height(); ++Y)
                for (int X = 0; X < Source.width(); ++X) {
                    const QRgba64 C = Source.pixelColor(X, Y).rgba64();
                    const Extended Expected = Grey ? Extended(C.red())
                                                   : (Extended(C.red()) + Extended(C.green()) + Extended(C.blue())) / 3;
                    ASSERT_EQ(Loaded.Frame.Data[X][Y], Expected) << X << "," << Y;
                    Largest = std::max(Largest, Expected);
                    EXPECT_EQ(Deep->PhysicalAt(Deep->IndexOf(0, X, Y)), C.red());
                    const std::uint8_t *Pixel = Loaded.Image.Picture().Row(Y) + 3 * X;
                    EXPECT_EQ(Pixel[2], RoundHalfEven(Extended(C.red()) * 255 / 65535));
                    if (!Grey)
                        EXPECT_EQ(Pixel[0], RoundHalfEven(Extended(C.blue()) * 255 / 65535));
                }
            EXPECT_EQ(Loaded.Frame.MaxValue, Largest);
        }
}

// Planes red, green, blue; one range over the three; any other plane count reads the first.
TEST(Depth, ColourFitsIsTheMeanOfItsPlanes)
{
    struct Case { const char *Name; QByteArray File; Extended Scale; bool Colour; };
    const QByteArray Planes = BigEndian(ColourPlanes());
    const Case Cases[] = {
        {"whole counts", ColourHeader("16").End().Bytes(Planes).PadToBlock().Build(), 1, true},
        {"scaled: one range over the three", ColourHeader("16").Card("BSCALE", "0.5").End().Bytes(Planes).PadToBlock().Build(),
         Extended(65535) / (450 - Extended(0.5)), true},
        {"two planes: the first", ColourHeader("16", "2").End().Bytes(Planes.left(24)).PadToBlock().Build(), 1, false},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Loaded;
        Loaded.Frame.LoadPicture(ReadFitsBytes(C.File), Loaded.Image);
        const std::vector<qint16> P = ColourPlanes();
        const bool Scaled = C.Scale != 1;
        const auto Mapped = [&](int Plane, int X, int Y) {
            const Extended Physical = Scaled ? Extended(0.5) * P[std::size_t(Plane * 6 + (1 - Y) * 3 + X)]
                                             : Extended(P[std::size_t(Plane * 6 + (1 - Y) * 3 + X)]);
            return Scaled ? ((Physical - Extended(0.5)) * 65535) / (450 - Extended(0.5)) : Physical;
        };
        for (int Y = 0; Y < 2; ++Y)
            for (int X = 0; X < 3; ++X) {
                const Extended Expected =
                    C.Colour ? (Mapped(0, X, Y) + Mapped(1, X, Y) + Mapped(2, X, Y)) / 3 : Mapped(0, X, Y);
                EXPECT_EQ(Loaded.Frame.Data[X][Y], Expected) << X << "," << Y;
            }
        const Extended M = C.Colour ? Mapped(2, 2, 0) : Mapped(0, 2, 0);
        EXPECT_EQ(Loaded.Image.Picture().Row(0)[2 * 3 + 0], RoundHalfEven(Mapped(C.Colour ? 2 : 0, 2, 0) * 255 / M));
        EXPECT_EQ(Loaded.Image.Picture().Row(1)[0 * 3 + 2], RoundHalfEven(Mapped(0, 0, 1) * 255 / M));
        EXPECT_EQ(Loaded.Image.Deep()->Channels, C.Colour ? 3 : 1);
    }
}

// Open, save, open: the same frame and the same full-depth samples, whatever the formats.
TEST(Depth, RoundTripsKeepFrameAndSamples)
{
    struct Source { const char *Name; QByteArray Bytes; const char *Extension; };
    const Source Sources[] = {
        {"16-bit grey png", Encoded(DeepPicture(true), "png"), "png"},
        {"16-bit colour tiff", Encoded(DeepPicture(false), "tiff"), "tif"},
        {"colour fits", ColourHeader("16").Card("BZERO", "32768").End().Bytes(BigEndian(ColourPlanes())).PadToBlock().Build(),
         "fits"},
        {"8-bit bitmap", QByteArray(), "bmp"},
    };
    for (const Source &S : Sources)
        for (const char *Output : {"out.tif", "out.png", "out.fits", "out.fts"}) {
            SCOPED_TRACE(std::string(S.Name) + " to " + Output);
            ScratchDir Dir;
            const QString In = Dir.File(QStringLiteral("in.") + S.Extension);
            if (S.Bytes.isEmpty())
                WriteBmpFile(MakePicture(3, 2, {0x102030, 0x405060, 0x708090, 0xFFFFFF, 0x000000, 0x0A0B0C}), In);
            else
                Dir.Write(QStringLiteral("in.") + S.Extension, S.Bytes);
            LoadedFrame First;
            ASSERT_NO_THROW(First.Frame.LoadFromFile(In, First.Image));
            WritePictureFile(First.Image, Dir.File(Output));
            LoadedFrame Second;
            ASSERT_NO_THROW(Second.Frame.LoadFromFile(Dir.File(Output), Second.Image));
            EXPECT_EQ(FrameOf(First.Frame), FrameOf(Second.Frame));
            if (First.Image.Deep()) {
                ASSERT_NE(Second.Image.Deep(), nullptr);
                EXPECT_EQ(PhysicalOf(*First.Image.Deep()), PhysicalOf(*Second.Image.Deep()));
            }
        }
}

// The 16-bit samples go through the same steps as the display bytes: brought to 8 bits, they
// stay within a couple of levels of them, and nothing outside the box moves.
TEST(Depth, TreatmentFollowsTheDisplayAtFullDepth)
{
    for (const bool Grey : {true, false}) {
        SCOPED_TRACE(Grey ? "grey" : "colour");
        LoadedFrame Loaded;
        Loaded.Frame.LoadPicture(FormatOf(TFormatId::Png).ReadBytes(Encoded(DeepPicture(Grey, 15, 13), "png")), Loaded.Image);
        const std::vector<Extended> Before = PhysicalOf(*Loaded.Image.Deep());
        ReduceStars(Loaded.Frame, Loaded.Image, 1, 1, 12, 10, Extended(0.9));
        const TDeepLayer &Deep = *Loaded.Image.Deep();
        int Changed = 0;
        for (int Channel = 0; Channel < Deep.Channels; ++Channel)
            for (int Y = 0; Y < Deep.Height; ++Y)
                for (int X = 0; X < Deep.Width; ++X) {
                    const std::size_t I = Deep.IndexOf(Channel, X, Y);
                    const int Byte = Loaded.Image.Picture().Row(Y)[3 * X + (Grey ? 0 : 2 - Channel)];
                    EXPECT_NEAR(double(Deep.PhysicalAt(I) * 255 / 65535), Byte, 2.0) << X << "," << Y;
                    if (X < 1 || X > 12 || Y < 1 || Y > 10)
                        EXPECT_EQ(Deep.PhysicalAt(I), Before[I]);
                    Changed += Deep.PhysicalAt(I) != Before[I];
                }
        EXPECT_GT(Changed, 10);
    }
}

// Bytes of a FITS file whose brightest value is 255 are their own display bytes, and every
// mean rounds the same way at both depths: the samples must follow the picture exactly, click
// and Auto alike, whatever the target and the strength.
void ExpectEightBitSamplesFollowThePicture(const TReduceOptions &Options)
{
    std::vector<quint8> Values;
    for (int I = 0; I < 30 * 20; ++I) {
        const int X = I % 30, Y = I / 30;
        const int Star = std::max({0, 255 - 60 * (std::abs(X - 9) + std::abs(Y - 7)), 200 - 70 * (std::abs(X - 22) + std::abs(Y - 12))});
        Values.push_back(quint8(std::max(Star, (X * 7 + Y * 13) % 23)));
    }
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", "8").Card("NAXIS", "2").Card("NAXIS1", "30").Card("NAXIS2", "20").End();
    LoadedFrame Loaded;
    Loaded.Frame.LoadPicture(ReadFitsBytes(Fits.Bytes(QByteArray(reinterpret_cast<const char *>(Values.data()), 600)).PadToBlock().Build()), Loaded.Image);
    ReduceStars(Loaded.Frame, Loaded.Image, 5, 3, 13, 11, Extended(0.3), Options);
    AutoReduce(Loaded.Frame, Loaded.Image, 4, Extended(0.2), 1, {}, Options);
    const TDeepLayer &Deep = *Loaded.Image.Deep();
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 30; ++X)
            ASSERT_EQ(Deep.PhysicalAt(Deep.IndexOf(0, X, Y)), Loaded.Image.Picture().Row(Y)[3 * X]) << X << "," << Y;
    EXPECT_NE(Loaded.Image.Picture().Row(7)[3 * 9], 255);
}

TEST(Depth, EightBitSamplesFollowThePictureExactly)
{
    ExpectEightBitSamplesFollowThePicture({});
}

TEST(Depth, EightBitSamplesFollowThePictureAtAnyTargetAndStrength)
{
    for (const TReduceOptions &Options : {TReduceOptions{TTarget::Bright, 100}, TReduceOptions{TTarget::Bright, 50},
                                          TReduceOptions{TTarget::Dark, 50}, TReduceOptions{TTarget::Dark, 37}}) {
        SCOPED_TRACE(std::string(Options.Target == TTarget::Bright ? "bright" : "dark") + ", strength " +
                     std::to_string(Options.Strength));
        ExpectEightBitSamplesFollowThePicture(Options);
    }
}

// A sharp 16-bit star on a sky of about 1000: a click with the bright target rebuilds the
// peak from the sky around it; at strength 50 the peak lands halfway, rounded as the layer
// rounds; the dark target leaves it.
TEST(Depth, BrightTargetTakesTheStarOutAtFullDepth)
{
    QImage Source(13, 11, QImage::Format_Grayscale16);
    for (int Y = 0; Y < 11; ++Y)
        for (int X = 0; X < 13; ++X) {
            const int Distance = std::abs(X - 6) + std::abs(Y - 5);
            reinterpret_cast<quint16 *>(Source.scanLine(Y))[X] =
                quint16(Distance == 0 ? 60000 : Distance == 1 ? 30000 : 1000 + 5 * X + 3 * Y);
        }
    const QByteArray Png = Encoded(Source, "png");
    const auto PeakAfter = [&](const TReduceOptions &Options) {
        LoadedFrame Loaded;
        Loaded.Frame.LoadPicture(FormatOf(TFormatId::Png).ReadBytes(Png), Loaded.Image);
        const TRect Box = ReleaseBox(Loaded.Frame, 6, 5, 6, 5, 3);
        ReduceStars(Loaded.Frame, Loaded.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Extended(0.1), Options);
        return Loaded.Image.Deep()->PhysicalAt(Loaded.Image.Deep()->IndexOf(0, 6, 5));
    };
    const Extended TakenOut = PeakAfter({TTarget::Bright, 100});
    EXPECT_GE(TakenOut, 1000);
    EXPECT_LE(TakenOut, 1000 + 5 * 9 + 3 * 8) << "no brighter than the box's sky";
    EXPECT_EQ(PeakAfter({TTarget::Bright, 50}), RoundHalfEven((60000 + TakenOut) / 2));
    EXPECT_EQ(PeakAfter({TTarget::Dark, 100}), 60000);
}

// A missing sample the treatment does not reach stays missing below full strength: its blend
// with itself is not written back as the smallest value.
TEST(Depth, BlendLeavesUntouchedMissingSamples)
{
    std::vector<float> Values(7 * 5, 100);
    Values[std::size_t(4 * 7 + 3)] = std::numeric_limits<float>::quiet_NaN();   // file row 4 is the top row: never visited
    Values[std::size_t(2 * 7 + 3)] = 900;
    LoadedFrame Loaded;
    Loaded.Frame.LoadPicture(ReadFitsBytes(FitsBuilder().Card("SIMPLE", "T").Card("BITPIX", "-32").Card("NAXIS", "2")
                                  .Card("NAXIS1", "7").Card("NAXIS2", "5").End()
                                  .Bytes(BigEndian(Values)).PadToBlock().Build()), Loaded.Image);
    ReduceStars(Loaded.Frame, Loaded.Image, 1, 0, 5, 4, Extended(0.1), {TTarget::Bright, 50});
    const TDeepLayer &Deep = *Loaded.Image.Deep();
    const auto Missing = [&](int X, int Y) {
        return std::visit([&](const auto &Samples) { return std::isnan(Deep.Rule.Physical(Samples[Deep.IndexOf(0, X, Y)])); },
                          Deep.Samples);
    };
    EXPECT_TRUE(Missing(3, 0));
    EXPECT_FALSE(Missing(2, 0));
    EXPECT_LT(Deep.PhysicalAt(Deep.IndexOf(0, 3, 2)), 900) << "the star is treated";
}

// A FITS file goes back out with every card of its header in order, one HISTORY card more, and
// the same values outside the treated box.
TEST(Depth, FitsKeepsItsHeaderAndUntreatedValues)
{
    const QString Path = TestDataPath("fits/m13.fit");
    if (!QFile::exists(Path))
        GTEST_SKIP() << "no sample files";
    LoadedFrame Original;
    Original.Frame.LoadFromFile(Path, Original.Image);
    const QByteArray Cards = Original.Image.Deep()->Cards;
    ReduceStars(Original.Frame, Original.Image, 100, 100, 140, 130, Extended(0.1));
    ScratchDir Dir;
    WritePictureFile(Original.Image, Dir.File("m13.fits"));
    const QByteArray Written = ReadFile(Dir.File("m13.fits"));
    ASSERT_EQ(Written.size() % 2880, 0);
    // Every card in its place; only the checksums' values follow the data.
    for (qsizetype At = 0; At < Cards.size(); At += 80)
        if (!Cards.mid(At, 8).startsWith("CHECKSUM") && !Cards.mid(At, 8).startsWith("DATASUM"))
            EXPECT_EQ(Written.mid(At, 80), Cards.mid(At, 80));
        else
            EXPECT_EQ(Written.mid(At, 11), Cards.mid(At, 11));
    EXPECT_TRUE(Written.mid(Cards.size(), 80).startsWith("HISTORY Quivan"));
    EXPECT_TRUE(Written.mid(Cards.size() + 80, 80).startsWith("END     "));
    LoadedFrame Again;
    Again.Frame.LoadFromFile(Dir.File("m13.fits"), Again.Image);
    for (int X = 0; X <= Again.Frame.LastX; ++X)
        for (int Y = 0; Y <= Again.Frame.LastY; ++Y)
            if (X < 100 || X > 140 || Y < 100 || Y > 130)
                ASSERT_EQ(Again.Frame.Data[X][Y], Original.Frame.Data[X][Y]) << X << "," << Y;
}

// Without END every card of the file counts, those in the data too: what goes back out must
// read the same. Here the data's first card says BITPIX 8, and the axis lengths lie past the
// first block.
TEST(Depth, FitsWithoutEndReadsBackTheSame)
{
    QByteArray Data = FitsCard("BITPIX", "8") + FitsCard("NAXIS1", "6") + FitsCard("NAXIS2", "5");
    for (int I = 0; I < 60; ++I)
        Data.append(char(I * 37));
    FitsBuilder Fits;
    Fits.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "2").PadToBlock();
    LoadedFrame First;
    First.Frame.LoadPicture(ReadFitsBytes(Fits.Bytes(Data).Build()), First.Image);
    ScratchDir Dir;
    WritePictureFile(First.Image, Dir.File("again.fit"));
    LoadedFrame Second;
    Second.Frame.LoadFromFile(Dir.File("again.fit"), Second.Image);
    EXPECT_EQ(Second.Frame.LastX, 5);
    EXPECT_EQ(FrameOf(First.Frame), FrameOf(Second.Frame));
}

// The twin gives the full depth back only with the BMP it was written with.
TEST(Depth, TwinIsTakenOnlyWhenItMatches)
{
    ScratchDir Dir;
    LoadedFrame Deep;
    Deep.Frame.LoadPicture(FormatOf(TFormatId::Tiff).ReadBytes(Encoded(DeepPicture(false), "tiff")), Deep.Image);
    ReduceStars(Deep.Frame, Deep.Image, 1, 1, 7, 5, Extended(0.5));
    const QString Bmp = Dir.File("@.bmp");
    WriteWorkFile(Deep.Image, Bmp);
    EXPECT_TRUE(QFile::exists(Dir.File("@.fits")));

    LoadedFrame Undone;
    Undone.Frame.LoadFromFile(Bmp, Undone.Image);
    ASSERT_EQ(TakeTwin(Undone.Image, Bmp), TTwinOutcome::Taken);
    EXPECT_EQ(PhysicalOf(*Undone.Image.Deep()), PhysicalOf(*Deep.Image.Deep()));
    EXPECT_FALSE(Undone.Image.Deep()->FromFits);
    ScratchDir Out;
    WritePictureFile(Undone.Image, Out.File("a.tif"));
    WritePictureFile(Deep.Image, Out.File("b.tif"));
    EXPECT_EQ(ReadFile(Out.File("a.tif")), ReadFile(Out.File("b.tif")));

    // Another picture in the BMP, then a garbage twin: both stay at 8 bits.
    WriteBmpFile(SolidPicture(9, 7, 0x010203), Bmp);
    LoadedFrame Other;
    Other.Frame.LoadFromFile(Bmp, Other.Image);
    EXPECT_EQ(TakeTwin(Other.Image, Bmp), TTwinOutcome::Refused);
    EXPECT_EQ(Other.Image.Deep(), nullptr);
    Dir.Write("@.fits", QByteArray(5000, 'x'));
    EXPECT_EQ(TakeTwin(Other.Image, Bmp), TTwinOutcome::Refused);

    // An 8-bit picture leaves no twin behind it.
    WriteWorkFile(Other.Image, Bmp);
    EXPECT_FALSE(QFile::exists(Dir.File("@.fits")));
    EXPECT_EQ(TakeTwin(Other.Image, Bmp), TTwinOutcome::NoTwin);
}

// A FITS picture's twin keeps its own header for the next save.
TEST(Depth, TwinOfFitsKeepsTheSourceHeader)
{
    ScratchDir Dir;
    LoadedFrame Fits;
    Fits.Frame.LoadPicture(ReadFitsBytes(ColourHeader("16").Card("BSCALE", "0.5").Card("OBJECT", "'M13'").End()
                                .Bytes(BigEndian(ColourPlanes())).PadToBlock().Build()), Fits.Image);
    WriteWorkFile(Fits.Image, Dir.File("@r.bmp"));
    ExpectTakenBackSavesAlike(Fits.Image, Dir, "@r.bmp", {"fits", "png"});
}

// Damaged files are refused, each with its own French message, and the picture shown stays.
TEST(Depth, DamagedFilesChangeNothing)
{
    const QByteArray Png = Encoded(DeepPicture(false), "png");
    QByteArray BadChecksum = Png;
    BadChecksum[BadChecksum.indexOf("IDAT") + 6] = char(BadChecksum[BadChecksum.indexOf("IDAT") + 6] ^ 0x55);
    const QByteArray Tiff = Encoded(DeepPicture(false), "tiff");
    // A little-endian TIFF whose one directory claims 100000 x 100000 pixels.
    QByteArray Huge("II*\0\x08\0\0\0", 8);
    Huge += QByteArray("\x02\0", 2);
    Huge += QByteArray("\x00\x01\x04\0\x01\0\0\0\xA0\x86\x01\0", 12);
    Huge += QByteArray("\x01\x01\x04\0\x01\0\0\0\xA0\x86\x01\0", 12);
    Huge += QByteArray(4, '\0');
    // A GIF87a header claiming a canvas of 2586 x 63 pixels, then a few scraps of data.
    const QByteArray Gif = QByteArray::fromHex("474946383761" "1a0a00003f00302c6c70670d0a0affff1a000000006c00016c6c706c6c"
                                               "0000016c000000000000302c6c70630d0a0a1a000000006c6c706c6c0000016c"
                                               "00006c6c706c6c6c706c6c");
    struct Case { const char *Name; QByteArray Bytes; const char *Format; const char *Refusal; };
    const Case Cases[] = {
        {"gif named png", Gif, "png", "Image PNG incorrecte ou incomplète"},
        {"gif named tiff", Gif, "tiff", "Image TIFF incorrecte ou incomplète"},
        {"gif named jpeg", Gif, "jpeg", "Image JPEG incorrecte ou incomplète"},
        {"truncated png", Png.left(Png.size() / 2), "png", "Image PNG incomplète"},
        {"png with a bad checksum", BadChecksum, "png", "Image PNG incorrecte ou incomplète"},
        {"truncated tiff", Tiff.left(Tiff.size() / 2), "tiff", "Image TIFF incorrecte ou incomplète"},
        {"tiff of 100000 x 100000", Huge, "tiff", "Image TIFF incorrecte ou incomplète"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        LoadedFrame Loaded;
        LoadPicture(Loaded, SolidPicture(2, 2, 0x123456));
        const QString Refusal = RefusalOf([&] { Loaded.Frame.LoadPicture(FormatOf(FormatNamed(C.Format)).ReadBytes(C.Bytes), Loaded.Image); });
        EXPECT_EQ(Refusal.toStdString(), C.Refusal);
        EXPECT_EQ(Loaded.Image.Width(), 2);
        EXPECT_EQ(Loaded.Frame.LastX, 1) << "the frame keeps its values";
    }
}
