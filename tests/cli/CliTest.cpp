#include "AutoReduce.h"
#include "BmpFile.h"
#include "Fixtures.h"
#include "ReduceStars.h"
#include "Release.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct CliResult
{
    int Status;
    QString Out;
    QString Err;
};

CliResult RunCli(const QStringList &Arguments)
{
    QProcess Process;
    Process.start(QUIVAN_CLI, Arguments);
    if (!Process.waitForFinished(60000))
        return {-1, {}, "did not finish"};
    return {Process.exitCode(), QString::fromUtf8(Process.readAllStandardOutput()),
            QString::fromUtf8(Process.readAllStandardError())};
}

// A dark sky with one bright star at (9, 6), its halo around it.
Bitmap24 StarPicture()
{
    std::vector<unsigned> Colours;
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 20; ++X) {
            const int Distance = std::abs(X - 9) + std::abs(Y - 6);
            const unsigned Level = Distance == 0 ? 250 : Distance == 1 ? 180 : Distance == 2 ? 90 : 10 + (X * 7 + Y * 3) % 5;
            Colours.push_back(Level * 0x010101u);
        }
    return MakePicture(20, 16, Colours);
}

} // namespace

TEST(Cli, BadArgumentsExitTwoAndWriteNothing)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    const QString In = Dir.File("in.bmp"), Out = Dir.File("out.bmp");
    struct Case { const char *Name; QStringList Arguments; };
    const Case Cases[] = {
        {"nothing", {}},
        {"no output", {In}},
        {"unknown option", {In, Out, "--blur"}},
        {"radius 0", {In, Out, "--radius", "0", "--auto"}},
        {"sensitivity 51", {In, Out, "--sensitivity", "51"}},
        {"factor not a number", {In, Out, "--factor", "x"}},
        {"setting without value", {In, Out, "--radius"}},
        {"three coordinates", {In, Out, "--rect", "1,2,3"}},
        {"press left of the picture", {In, Out, "--rect", "-1,2,3,4"}},
        {"click below the picture", {In, Out, "--click", "3,16"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const CliResult Result = RunCli(C.Arguments);
        EXPECT_EQ(Result.Status, 2);
        EXPECT_TRUE(Result.Err.contains("usage: quivan-cli")) << Result.Err.toStdString();
        EXPECT_FALSE(QFile::exists(Out));
    }
}

// A failure names its cause, exits 1, and an OUTPUT already there keeps every byte.
TEST(Cli, FailuresExitOneAndKeepAnExistingOutput)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    Dir.Write("old.bmp", "previous output");
    Dir.Write("in.gif", "GIF89a");
    Dir.Write("cut.fit", FitsBuilder().Card("NAXIS1", "100").Card("NAXIS2", "100").End().Int16({1, 2, 3}).Build());
    QFile::copy(Dir.File("in.bmp"), Dir.File("broken.bmp"));
    QFile::resize(Dir.File("broken.bmp"), 30);
    struct Case { const char *Name; QString Input; QString Output; QString Says; };
    const Case Cases[] = {
        {"missing input", Dir.File("none.bmp"), Dir.File("old.bmp"), "Impossible d'ouvrir le fichier " + Dir.File("none.bmp")},
        {"unknown extension", Dir.File("in.gif"), Dir.File("old.bmp"), "Extension de fichier inconnue"},
        {"damaged bitmap", Dir.File("broken.bmp"), Dir.File("old.bmp"), "Image bitmap incorrecte"},
        {"FITS cut short", Dir.File("cut.fit"), Dir.File("old.bmp"), "trop court"},
        {"output is a folder", Dir.File("in.bmp"), Dir.File(""), "Impossible de créer le fichier"},
        {"output folder missing", Dir.File("in.bmp"), Dir.File("no/out.bmp"), "Impossible de créer le fichier"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const CliResult Result = RunCli({C.Input, C.Output, "--stats"});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_TRUE(Result.Err.contains(C.Says)) << Result.Err.toStdString();
        EXPECT_EQ(ReadFile(Dir.File("old.bmp")), QByteArray("previous output"));
    }
    EXPECT_FALSE(QFile::exists(Dir.File("no")));
}

// A disk that fills up while OUTPUT is written: exit 1, and neither the old OUTPUT nor any
// half-written file beside it.
TEST(Cli, AWriteCutShortKeepsTheOldOutput)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    Dir.Write("old.bmp", "previous output");
    CliResult Result;
    {
        const WritesCutShort Cut;
        Result = RunCli({Dir.File("in.bmp"), Dir.File("old.bmp")});
    }
    EXPECT_EQ(Result.Status, 1);
    EXPECT_TRUE(Result.Err.contains("Impossible de créer le fichier " + Dir.File("old.bmp"))) << Result.Err.toStdString();
    EXPECT_EQ(ReadFile(Dir.File("old.bmp")), QByteArray("previous output"));
    EXPECT_EQ(QDir(Dir.File("")).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.bmp", "old.bmp"}));
}

TEST(Cli, StatsPrintSizeMaximumAndRoundedStatistics)
{
    ScratchDir Dir;
    // Grey levels 0 and 1/3 then 2/3 and 1: max 1, mean 0.5, deviation sqrt(5/36).
    WriteBmpFile(MakePicture(2, 2, {0x000000, 0x000001, 0x000101, 0x010101}), Dir.File("in.bmp"));
    const CliResult Result = RunCli({Dir.File("in.bmp"), Dir.File("out.bmp"), "--stats"});
    EXPECT_EQ(Result.Status, 0) << Result.Err.toStdString();
    EXPECT_EQ(Result.Out, "2 2 1.0000 0.50 0.37\n");
}

// With no step the output is the picture as loaded, in the one format written.
TEST(Cli, WritesThePictureAsLoaded)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    Dir.Write("in.fit", FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "1").End().Int16({0, 510}).Build());
    EXPECT_EQ(RunCli({Dir.File("in.bmp"), Dir.File("out.txt")}).Status, 0);
    EXPECT_EQ(ReadFile(Dir.File("out.txt")), ReadFile(Dir.File("in.bmp")));
    EXPECT_EQ(RunCli({Dir.File("in.fit"), Dir.File("grey.bmp")}).Status, 0);
    LoadedFrame Grey;
    Grey.Frame.LoadBmp(Dir.File("grey.bmp"), Grey.Image);
    EXPECT_EQ(ColourAt(Grey.Image.Picture(), 1, 0), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(Grey.Image.Picture(), 0, 0), 0u);
}

// Steps run left to right, each with the settings before it, exactly as the window treats.
TEST(Cli, StepsTreatAsTheWindowDoes)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    const CliResult Result = RunCli({Dir.File("in.bmp"), Dir.File("out.bmp"), "--radius", "3", "--click", "8,5",
                                     "--sensitivity", "40", "--rect", "15,12,2,1", "--auto"});
    ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();

    LoadedFrame Expected;
    Expected.Frame.LoadBmp(Dir.File("in.bmp"), Expected.Image);
    const TRect Click = ReleaseBox(Expected.Frame, 8, 5, 8, 5, 3);
    EXPECT_EQ(Click, (TRect{6, 3, 12, 9})) << "the box goes round the star at (9, 6)";
    ReduceStars(Expected.Frame, Expected.Image, Click.X1, Click.Y1, Click.X2, Click.Y2, Extended(10) / 100);
    const TRect Drag = ReleaseBox(Expected.Frame, 15, 12, 2, 1, 3);
    ReduceStars(Expected.Frame, Expected.Image, Drag.X1, Drag.Y1, Drag.X2, Drag.Y2, Extended(40) / 100);
    AutoReduce(Expected.Frame, Expected.Image, 3, Extended(40) / 100, 5);

    LoadedFrame Written;
    Written.Frame.LoadBmp(Dir.File("out.bmp"), Written.Image);
    EXPECT_EQ(FirstDifference(Expected.Image.Picture(), Written.Image.Picture()), "identical");
    EXPECT_NE(FirstDifference(StarPicture(), Written.Image.Picture()), "identical");
}

// OUTPUT's extension picks the format; the treated samples go out at their own depth.
TEST(Cli, OutputFormatFollowsTheExtension)
{
    ScratchDir Dir;
    QImage Deep(20, 16, QImage::Format_Grayscale16);
    const Bitmap24 Stars = StarPicture();
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 20; ++X)
            reinterpret_cast<quint16 *>(Deep.scanLine(Y))[X] = quint16(257 * (ColourAt(Stars, X, Y) & 0xFF) + X);
    ASSERT_TRUE(Deep.save(Dir.File("in.png"), "png"));
    LoadedFrame Expected;
    Expected.Frame.LoadFromFile(Dir.File("in.png"), Expected.Image);
    ReduceStars(Expected.Frame, Expected.Image, 6, 3, 12, 9, Extended(10) / 100);
    for (const char *Output : {"out.TIF", "out.png", "out.fits", "out.fts", "out.bmp", "out.other"}) {
        SCOPED_TRACE(Output);
        const CliResult Result = RunCli({Dir.File("in.png"), Dir.File(Output), "--rect", "6,3,12,9"});
        ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
        LoadedFrame Written;
        if (QString(Output).endsWith("other"))
            Written.Frame.LoadBmp(Dir.File(Output), Written.Image);
        else
            ASSERT_TRUE(Written.Frame.LoadFromFile(Dir.File(Output), Written.Image));
        if (Written.Image.Deep()) {
            for (int Y = 0; Y < 16; ++Y)
                for (int X = 0; X < 20; ++X)
                    ASSERT_EQ(Written.Frame.Data[X][Y], Expected.Image.Deep()->PhysicalAt(Expected.Image.Deep()->IndexOf(0, X, Y)));
        } else {
            EXPECT_EQ(FirstDifference(Expected.Image.Picture(), Written.Image.Picture()), "identical");
        }
    }
}
