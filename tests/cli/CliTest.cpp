#include "Arguments.h"
#include "AutoReduce.h"
#include "BmpFile.h"
#include "Fixtures.h"
#include "StarField.h"
#include "BatchMemory.h"
#include "Machine.h"
#include "PictureFile.h"
#include "ReduceStars.h"
#include "Session.h"
#include "Release.h"
#include "SlowReduce.h"
#include "Workers.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct CliResult
{
    // The tool's exit status as the tests read it: 0 for success, 1 for a failure while running, 2
    // for bad arguments. RunCli puts -1 here when the process did not finish.
    int Status;
    QString Out;
    QString Err;
};

// Blocks until the tool ends, for 60 seconds at most. The tool's messages are decoded as UTF-8,
// which matters because several tests compare accented French text.
CliResult RunCli(const QStringList &Arguments)
{
    QProcess Process;
    Process.start(QUIVAN_CLI, Arguments);
    // A program that cannot be started ends up here too, since the wait then fails. The QProcess
    // destructor kills a child that is still running, so a hung tool does not outlive its test.
    if (!Process.waitForFinished(60000))
        return {-1, {}, "did not finish"};
    return {Process.exitCode(), QString::fromUtf8(Process.readAllStandardOutput()),
            QString::fromUtf8(Process.readAllStandardError())};
}

// A dark sky with one bright star at (9, 6), its halo around it.
Bitmap24 StarPicture()
{
    // Colours run row by row from the top, 20 to a row. The level depends on the distance in steps
    // along rows and columns: 250 at the star, 180 one step away, 90 two steps away. Farther out
    // the sky takes 10 to 14 by position, for example 10 + 7 % 5 = 12 at (1, 0), so it is not
    // flat.
    std::vector<unsigned> Colours;
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 20; ++X) {
            const int Distance = std::abs(X - 9) + std::abs(Y - 6);
            const unsigned Level = Distance == 0 ? 250 : Distance == 1 ? 180 : Distance == 2 ? 90 : 10 + (X * 7 + Y * 3) % 5;
            // Multiplying a level below 256 by 0x010101 copies it into the three channels, which
            // makes the pixel grey.
            Colours.push_back(Level * 0x010101u);
        }
    return MakePicture(20, 16, Colours);
}

// The same sky as an 8-bit FITS frame.
QByteArray StarFits()
{
    // The picture's top row is written first, but a FITS frame shows its first row at the bottom.
    // The loaded frame is therefore upside down: the star of row 6 appears at row 16 - 1 - 6 = 9.
    // Tests that click on this frame depend on that.
    QByteArray Levels;
    const Bitmap24 Picture = StarPicture();
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (int X = 0; X < Picture.Width(); ++X)
            Levels.append(char(ColourAt(Picture, X, Y) & 0xFF));
    return FitsBuilder().Card("BITPIX", "8").Card("NAXIS1", "20").Card("NAXIS2", "16").End().Bytes(Levels)
        .PadToBlock().Build();
}

// Hidden files are listed as well, so a temporary file left under a dotted name would make a
// comparison fail. The names come sorted, and expected lists must be written in that order.
QStringList FilesIn(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Exit 2 before anything runs: one line says which argument, a second where the usage is, and
// Output is never written.
void ExpectUsageError(const QStringList &Arguments, const QString &Says, const QString &Output)
{
    const CliResult Result = RunCli(Arguments);
    EXPECT_EQ(Result.Status, 2);
    EXPECT_EQ(Result.Err.toStdString(),
              ("quivan-cli: " + Says + "\nTry 'quivan-cli --help' for more information.\n").toStdString());
    EXPECT_FALSE(QFile::exists(Output));
}

} // namespace

// Each row is told apart by its one line, whatever the option.
TEST(Cli, BadArgumentsExitTwoAndWriteNothing)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    const QString In = Dir.File("in.bmp"), Out = Dir.File("out.bmp");
    struct Case { const char *Name; QStringList Arguments; QString Says; };
    // The rows about press points need the size of the input, which is why a real 20 x 16 bitmap
    // stands there. Columns run 0 to 19 and rows 0 to 15, so row 16 is the first one off the
    // picture. The message repeats the point as the user typed it: FITS row 0 is reported as 3,0
    // and not as a converted row. The smallest int guards the conversion from 1-based columns,
    // where subtracting 1 would overflow.
    const Case Cases[] = {
        {"nothing", {}, "INPUT and OUTPUT come first"},
        {"no output", {In}, "INPUT and OUTPUT come first"},
        {"unknown option", {In, Out, "--blur"}, "unknown option: --blur"},
        {"radius 0", {In, Out, "--radius", "0", "--auto"}, "--radius must lie in 1..15: 0"},
        {"sensitivity 51", {In, Out, "--sensitivity", "51"}, "--sensitivity must lie in 1..50: 51"},
        {"factor not a number", {In, Out, "--factor", "x"}, "--factor: not a whole number: x"},
        {"setting without value", {In, Out, "--radius"}, "--radius needs a value"},
        {"unknown target", {In, Out, "--target", "grey"}, "--target must be dark, bright or stars: grey"},
        {"target in capitals", {In, Out, "--target", "BRIGHT"}, "--target must be dark, bright or stars: BRIGHT"},
        {"detect 0", {In, Out, "--detect", "0", "--auto"}, "--detect must be a number in 1..1000: 0"},
        {"detect not a number", {In, Out, "--detect", "five"}, "--detect must be a number in 1..1000: five"},
        {"catalogue of another kind", {In, Out, "--catalog", Dir.File("stars.txt")},
         "--catalog writes a .csv or a .reg file: " + Dir.File("stars.txt")},
        {"mask without a name", {In, Out, "--mask"}, "--mask needs a value"},
        {"target without value", {In, Out, "--target"}, "--target needs a value"},
        {"strength 0", {In, Out, "--strength", "0", "--auto"}, "--strength must lie in 1..100: 0"},
        {"strength 101", {In, Out, "--strength", "101"}, "--strength must lie in 1..100: 101"},
        {"strength not a number", {In, Out, "--strength", "half"}, "--strength: not a whole number: half"},
        {"three coordinates", {In, Out, "--rect", "1,2,3"}, "--rect takes 4 coordinates: 1,2,3"},
        {"press left of the picture", {In, Out, "--rect", "-1,2,3,4"}, "the press point -1,2 lies off the 20 x 16 picture"},
        {"click below the picture", {In, Out, "--click", "3,16"}, "the press point 3,16 lies off the 20 x 16 picture"},
        {"FITS form, three coordinates", {In, Out, "--fits-rect", "1,2,3"}, "--fits-rect takes 4 coordinates: 1,2,3"},
        {"FITS form, row 0", {In, Out, "--fits-click", "3,0"}, "the press point 3,0 lies off the 20 x 16 picture"},
        {"FITS form, the smallest int", {In, Out, "--fits-click", "-2147483648,1"},
         "the press point -2147483648,1 lies off the 20 x 16 picture"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectUsageError(C.Arguments, C.Says, Out);
    }
}

TEST(Cli, HelpPrintsTheUsageAndSucceeds)
{
    // The option stands alone, without INPUT or OUTPUT, so help must be recognised before the
    // check that asks for both. The text goes to standard output here, whereas a usage error sends
    // it to standard error.
    for (const char *Option : {"--help", "-h"}) {
        SCOPED_TRACE(Option);
        const CliResult Result = RunCli({Option});
        EXPECT_EQ(Result.Status, 0);
        EXPECT_TRUE(Result.Out.startsWith("Usage: quivan-cli")) << Result.Out.toStdString();
        EXPECT_TRUE(Result.Err.isEmpty()) << Result.Err.toStdString();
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
        {"FITS cut short", Dir.File("cut.fit"), Dir.File("old.bmp"),
         "Fichier FITS incorrect (" + Dir.File("cut.fit") + ") : fichier trop court pour ses 100 x 100 pixels"},
        {"output is a folder", Dir.File("in.bmp"), Dir.File(""), "Impossible de créer le fichier " + Dir.File("")},
        {"output folder missing", Dir.File("in.bmp"), Dir.File("no/out.bmp"),
         "Impossible de créer le fichier " + Dir.File("no/out.bmp")},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const CliResult Result = RunCli({C.Input, C.Output, "--stats"});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err.toStdString(), ("quivan-cli: " + C.Says + "\n").toStdString());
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
        // The limit holds while this object lives. The inner scope ends it before the checks
        // below, so it bears on the tool's run alone.
        const WritesCutShort Cut;
        Result = RunCli({Dir.File("in.bmp"), Dir.File("old.bmp")});
    }
    EXPECT_EQ(Result.Status, 1);
    EXPECT_TRUE(Result.Err.contains("Impossible de créer le fichier " + Dir.File("old.bmp"))) << Result.Err.toStdString();
    EXPECT_EQ(ReadFile(Dir.File("old.bmp")), QByteArray("previous output"));
    // The exact list of files, hidden ones included, is what shows that no partial file stayed
    // beside the old output.
    EXPECT_EQ(QDir(Dir.File("")).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.bmp", "old.bmp"}));
}

TEST(Cli, StatsPrintSizeMaximumAndRoundedStatistics)
{
    ScratchDir Dir;
    // Grey levels 0 and 1/3 then 2/3 and 1: max 1, mean 0.5, deviation sqrt(5/36).
    WriteBmpFile(MakePicture(2, 2, {0x000000, 0x000001, 0x000101, 0x010101}), Dir.File("in.bmp"));
    // The four levels are 0, 1/3, 2/3 and 1, each a mean of three channels. Their squared
    // distances from 0.5 add up to 20/36, and dividing by the 4 pixels gives 5/36, whose root is
    // 0.3727.
    const CliResult Result = RunCli({Dir.File("in.bmp"), Dir.File("out.bmp"), "--stats"});
    EXPECT_EQ(Result.Status, 0) << Result.Err.toStdString();
    // Width, height, maximum, mean and deviation, in that order. The 0.37 fixes the divisor as the
    // number of pixels: dividing by 3 instead of 4 would print 0.43.
    EXPECT_EQ(Result.Out, "2 2 1.0000 0.50 0.37\n");
}

// With no step the output is the picture as loaded, in the one format written.
TEST(Cli, WritesThePictureAsLoaded)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    Dir.Write("in.fit", FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "1").End().Int16({0, 510}).Build());
    // The extension .txt names no picture format, and the tool then writes a bitmap. The bytes
    // must equal those of the input, so the conversion may not alter headers or padding.
    EXPECT_EQ(RunCli({Dir.File("in.bmp"), Dir.File("out.txt")}).Status, 0);
    EXPECT_EQ(ReadFile(Dir.File("out.txt")), ReadFile(Dir.File("in.bmp")));
    EXPECT_EQ(RunCli({Dir.File("in.fit"), Dir.File("grey.bmp")}).Status, 0);
    LoadedFrame Grey;
    Grey.Frame.LoadFromFile(Dir.File("grey.bmp"), Grey.Image);
    // 510 does not fit in a byte, so the value has to be scaled for display: the brightest sample
    // comes out white and 0 stays black.
    EXPECT_EQ(ColourAt(Grey.Image.Picture(), 1, 0), 0xFFFFFFu);
    EXPECT_EQ(ColourAt(Grey.Image.Picture(), 0, 0), 0u);
}

// Steps run left to right, each with the settings before it, exactly as the window treats.
TEST(Cli, StepsTreatAsTheWindowDoes)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    // The order of the options is part of the test. The click comes before --sensitivity and so
    // runs at the default of 10, while the drag and the scan after it run at 40. The drag goes
    // from lower right to upper left, which the tool must accept.
    const CliResult Result = RunCli({Dir.File("in.bmp"), Dir.File("out.bmp"), "--radius", "3", "--click", "8,5",
                                     "--sensitivity", "40", "--rect", "15,12,2,1", "--auto"});
    ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();

    LoadedFrame Expected;
    Expected.Frame.LoadFromFile(Dir.File("in.bmp"), Expected.Image);
    // A click is a press and a release at the same point. The box is centred on the star at (9, 6)
    // and not on the point clicked at (8, 5): with radius 3 it spans columns 9 - 3 to 9 + 3 and
    // rows 6 - 3 to 6 + 3.
    const TRect Click = ReleaseBox(Expected.Frame, 8, 5, 8, 5, 3);
    EXPECT_EQ(Click, (TRect{6, 3, 12, 9})) << "the box goes round the star at (9, 6)";
    ReduceStars(Expected.Frame, Expected.Image, Click.X1, Click.Y1, Click.X2, Click.Y2, Extended(10) / 100);
    const TRect Drag = ReleaseBox(Expected.Frame, 15, 12, 2, 1, 3);
    ReduceStars(Expected.Frame, Expected.Image, Drag.X1, Drag.Y1, Drag.X2, Drag.Y2, Extended(40) / 100);
    // The command line gives no --factor, so the 5 here stands for the tool's default. Changing
    // that default means changing this call.
    AutoReduce(Expected.Frame, Expected.Image, 3, Extended(40) / 100, 5);

    LoadedFrame Written;
    Written.Frame.LoadFromFile(Dir.File("out.bmp"), Written.Image);
    EXPECT_EQ(FirstDifference(Expected.Image.Picture(), Written.Image.Picture()), "identical");
    // Guards against a tool and a library that both leave the picture alone, which the comparison
    // above would accept.
    EXPECT_NE(FirstDifference(StarPicture(), Written.Image.Picture()), "identical");
}

// The FITS form counts from 1, rows from the bottom for a FITS source (its first row, shown at
// the bottom) and from the top otherwise: each step does what the picture's own form does.
TEST(Cli, FitsCoordinatesCountAsFitsToolsDo)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("in.bmp"));
    Dir.Write("in.fit", StarFits());
    // Fits and Own describe the same step in the two forms. A FITS column x is x - 1. A FITS row y
    // is 16 - y for the FITS source and y - 1 for the bitmap, so the drag 4,3,16,12 becomes
    // 3,13,15,4 on the first, and 16,12,4,3 becomes 15,11,3,2 on the second. A release point off
    // the picture converts by the same rule: -3,40 gives -4,-24.
    struct Case { const char *Name; const char *Input; QStringList Fits; QStringList Own; };
    // The star, at (9, 6) in the file's rows, is FITS (10, 7); a FITS source shows it at (9, 9).
    const Case Cases[] = {
        {"FITS click", "in.fit", {"--fits-click", "10,7"}, {"--click", "9,9"}},
        {"FITS drag", "in.fit", {"--fits-rect", "4,3,16,12"}, {"--rect", "3,13,15,4"}},
        {"FITS release off the picture", "in.fit", {"--fits-rect", "10,7,-3,40"}, {"--rect", "9,9,-4,-24"}},
        {"bitmap click", "in.bmp", {"--fits-click", "10,7"}, {"--click", "9,6"}},
        {"bitmap drag", "in.bmp", {"--fits-rect", "16,12,4,3"}, {"--rect", "15,11,3,2"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString In = Dir.File(C.Input);
        ASSERT_EQ(RunCli(QStringList{In, Dir.File("fits.bmp"), "--radius", "3"} + C.Fits).Status, 0);
        ASSERT_EQ(RunCli(QStringList{In, Dir.File("own.bmp"), "--radius", "3"} + C.Own).Status, 0);
        // The untreated copy is there for the last check of the loop: equal results prove nothing
        // if neither form reached the star.
        ASSERT_EQ(RunCli({In, Dir.File("untreated.bmp")}).Status, 0);
        EXPECT_EQ(ReadFile(Dir.File("fits.bmp")), ReadFile(Dir.File("own.bmp")));
        EXPECT_NE(ReadFile(Dir.File("fits.bmp")), ReadFile(Dir.File("untreated.bmp"))) << "the step treats the star";
    }
}

// Each frame is treated as a single run treats it; the ones that fail are named with their
// cause, after the others are written, and the count closes standard error. No progress bar
// off a terminal.
TEST(CliBatch, WritesWhatSingleRunsWriteAndCarriesOnPastFailures)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("star.bmp"));
    Dir.Write("sky.FIT", StarFits());
    Dir.Write("small.fit", FitsBuilder().Card("NAXIS1", "2").Card("NAXIS2", "1").End().Int16({0, 510}).Build());
    Dir.Write("notes.gif", "gif");
    QFile::copy(Dir.File("star.bmp"), Dir.File("broken.bmp"));
    QFile::resize(Dir.File("broken.bmp"), 30);
    // The click at 8,5 suits the two 20 x 16 frames but lies off the 2 x 1 frame. In a batch that
    // is an error of the one frame, not a usage error that stops the whole run.
    const QStringList Steps{"--radius", "3", "--click", "8,5", "--sensitivity", "40", "--auto"};

    // Good and bad inputs alternate, so a good frame has to be treated after a failure. The
    // messages are expected in the order of this list.
    const QStringList Inputs{Dir.File("star.bmp"), Dir.File("broken.bmp"), Dir.File("sky.FIT"), Dir.File("notes.gif"),
                             Dir.File("small.fit")};
    const CliResult Result = RunCli(QStringList{"batch", "--out", Dir.File("out")} + Steps + Inputs);
    EXPECT_EQ(Result.Status, 1);
    EXPECT_EQ(Result.Err.toStdString(), ("quivan-cli: " + Dir.File("broken.bmp") + ": Image bitmap incorrecte\n"
                          "quivan-cli: " + Dir.File("notes.gif") + ": Extension de fichier inconnue\n"
                          "quivan-cli: " + Dir.File("small.fit") + ": the press point 8,5 lies off the 2 x 1 picture\n"
                          "2 écrites, 3 en erreur\n").toStdString());
    // The frames that failed leave neither an output nor a partial file. Without --format the
    // outputs are bitmaps, so sky.FIT becomes sky.bmp.
    EXPECT_EQ(FilesIn(Dir.File("out")), (QStringList{"sky.bmp", "star.bmp"}));

    for (const char *Name : {"star.bmp", "sky.FIT"}) {
        SCOPED_TRACE(Name);
        // The same steps in a single run give the reference bytes, so this test needs no knowledge
        // of what the treatment does.
        ASSERT_EQ(RunCli(QStringList{Dir.File(Name), Dir.File("single.bmp")} + Steps).Status, 0);
        const QString Written = Dir.File("out/" + QFileInfo(Name).completeBaseName() + ".bmp");
        EXPECT_EQ(ReadFile(Written), ReadFile(Dir.File("single.bmp")));
        EXPECT_NE(ReadFile(Written), ReadFile(Dir.File("star.bmp"))) << "the steps have treated the star";
    }
}

// An output is named after its input without the input's whole extension: a compressed FITS
// loses ".fz" and the FITS extension before it.
TEST(CliBatch, NamesEachOutputAfterItsInputsStem)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("star.bmp"));
    QStringList Inputs;
    // The names separate the rules: the extension is recognised in capitals, d.v2.bmp loses just
    // its last part, and e.fz.fit keeps its .fz because that is not at the end.
    for (const char *Name : {"a.fits.fz", "b.FIT.FZ", "c.fz", "d.v2.bmp", "e.fz.fit"}) {
        // The tool itself makes these inputs, so that the extension decides what each file
        // contains.
        ASSERT_EQ(RunCli({Dir.File("star.bmp"), Dir.File(Name)}).Status, 0) << Name;
        Inputs << Dir.File(Name);
    }
    const CliResult Result = RunCli(QStringList{"batch", "--out", Dir.File("out"), "--format", "fits"} + Inputs);
    ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
    EXPECT_EQ(FilesIn(Dir.File("out")), (QStringList{"a.fits", "b.fits", "c.fits", "d.v2.fits", "e.fz.fits"}));
}

// A FITS output records the program, its version and every step with its settings; a
// conversion records only the program.
TEST(Cli, FitsOutputRecordsItsSteps)
{
    ScratchDir Dir;
    Dir.Write("sky.fit", StarFits());
    // Walks the header in cards of 80 bytes and stops at the END card, before the pixels, whose
    // bytes could look like a keyword. The keyword takes 8 bytes and the text the other 72;
    // trimming removes the padding.
    const auto History = [](const QByteArray &File) {
        QStringList Lines;
        for (qsizetype At = 0; At + 80 <= File.size() && !File.mid(At, 4).startsWith("END "); At += 80)
            if (File.mid(At, 8) == "HISTORY ")
                Lines << QString::fromLatin1(File.mid(At + 8, 72)).trimmed();
        return Lines;
    };
    ASSERT_EQ(RunCli({Dir.File("sky.fit"), Dir.File("plain.fits")}).Status, 0);
    EXPECT_EQ(History(ReadFile(Dir.File("plain.fits"))), QStringList{"Quivan " QUIVAN_VERSION_TEXT});
    // Settings apply from where they stand: the click runs with the default target and strength,
    // and the scan with bright and 50. A record made from the final settings would get the click
    // wrong.
    ASSERT_EQ(RunCli({Dir.File("sky.fit"), Dir.File("out.fits"), "--sensitivity", "20", "--radius", "2", "--click",
                      "9,6", "--target", "bright", "--strength", "50", "--auto"}).Status, 0);
    // The click's record is longer than the 72 characters a card holds. Its first part, up to the
    // word strength, is exactly 72 long, so 100 moves to a second card. The box recorded is the
    // one treated, centred on (9, 8), and not the point that was clicked.
    EXPECT_EQ(History(ReadFile(Dir.File("out.fits"))),
              (QStringList{"Quivan " QUIVAN_VERSION_TEXT,
                           "box 7,6 to 11,10 (from 0, y down): sensitivity 20, target dark, strength", "100",
                           "Auto: radius 2, factor 5, sensitivity 20, target bright, strength 50"}));
}

// However many workers share the frames, every output is the same, and each statistics
// line is the one-file form's, after the name of its input.
TEST(CliBatch, OneWorkerOrThreeWriteTheSameFiles)
{
    ScratchDir Dir;
    QStringList Inputs;
    QStringList ExpectedStats;
    for (int Shift = 0; Shift < 6; ++Shift) {
        const QString Name = QStringLiteral("frame%1.bmp").arg(Shift);
        Bitmap24 Picture = StarPicture();
        // Each row is turned left by Shift pixels of 3 bytes, which puts the star in column 9 -
        // Shift, from 9 down to 4. The six frames therefore differ, and an output written under
        // another frame's name would show.
        for (int Y = 0; Y < Picture.Height(); ++Y)
            std::rotate(Picture.Row(Y), Picture.Row(Y) + 3 * Shift, Picture.Row(Y) + 3 * Picture.Width());
        WriteBmpFile(Picture, Dir.File(Name));
        Inputs << Dir.File(Name);
        // The single run has no --auto while the batch below has one, yet both must print the same
        // figures for a frame. Trimming drops the newline so that the lines compare as list
        // entries.
        ExpectedStats << Dir.File(Name) + ": " + RunCli({Dir.File(Name), Dir.File("single.bmp"), "--stats"}).Out.trimmed();
    }
    QStringList Stats[2];
    for (const int Jobs : {1, 3}) {
        const CliResult Result = RunCli(QStringList{"batch", "--out", Dir.File(QString::number(Jobs)), "--jobs",
                                                    QString::number(Jobs), "--radius", "4", "--auto", "--stats"} + Inputs);
        ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
        EXPECT_EQ(Result.Err.toStdString(), "6 écrites, 0 en erreur\n");
        // Integer division turns 1 and 3 jobs into the indexes 0 and 1.
        Stats[Jobs / 3] = Result.Out.trimmed().split(u'\n');
        // With several workers the lines come in the order the frames finish. The expected list
        // needs no sorting, because frame0 to frame5 were added in name order.
        Stats[Jobs / 3].sort();
    }
    EXPECT_EQ(Stats[0], ExpectedStats);
    EXPECT_EQ(Stats[1], ExpectedStats);
    EXPECT_EQ(FilesIn(Dir.File("3")), FilesIn(Dir.File("1")));
    for (const QString &Name : FilesIn(Dir.File("1"))) {
        SCOPED_TRACE(Name.toStdString());
        EXPECT_EQ(ReadFile(Dir.File("3/" + Name)), ReadFile(Dir.File("1/" + Name)));
    }
    // Without this count, two empty folders would satisfy the comparisons above.
    EXPECT_EQ(FilesIn(Dir.File("1")).size(), 6);
}

// Bad arguments, two inputs bound for one output among them: exit 2 before anything runs,
// the first line saying which argument.
TEST(CliBatch, BadArgumentsExitTwoAndWriteNothing)
{
    ScratchDir Dir;
    WriteBmpFile(StarPicture(), Dir.File("a.bmp"));
    Dir.Write("a.fit", StarFits());
    QDir(Dir.File("")).mkdir("other");
    // The same file name in another folder: inputs from different folders still meet in one output
    // folder, so their names clash.
    WriteBmpFile(StarPicture(), Dir.File("other/a.bmp"));
    const QString A = Dir.File("a.bmp"), Out = Dir.File("out");
    struct Case { const char *Name; QStringList Arguments; QString Says; };
    // A clash is judged on the output name: a.bmp and a.fit share the stem a, and both would
    // become a.bmp. The message names the two inputs in the order given. Since Out must not exist
    // afterwards, the folder may not be created before the whole command line has been accepted.
    const Case Cases[] = {
        {"no folder", {"batch", "--auto", A}, "batch needs --out DIR"},
        {"no input", {"batch", "--out", Out, "--auto"}, "batch needs at least one INPUT"},
        {"folder without value", {"batch", "--auto", "--out"}, "--out needs a value"},
        {"option after the inputs", {"batch", "--out", Out, A, "--auto"}, "options come before the inputs: --auto"},
        {"unknown option", {"batch", "--out", Out, "--blur", A}, "unknown option: --blur"},
        {"radius 16", {"batch", "--out", Out, "--radius", "16", A}, "--radius must lie in 1..15: 16"},
        {"strength 101", {"batch", "--out", Out, "--strength", "101", A}, "--strength must lie in 1..100: 101"},
        {"unknown target", {"batch", "--out", Out, "--target", "dim", A}, "--target must be dark, bright or stars: dim"},
        {"no workers", {"batch", "--out", Out, "--jobs", "0", A}, "--jobs must lie in 1..256: 0"},
        {"workers not a number", {"batch", "--out", Out, "--jobs", "two", A}, "--jobs: not a whole number: two"},
        {"unknown format", {"batch", "--out", Out, "--format", "jpg", A}, "--format must be one of bmp, tif, png, fits, fits.fz: jpg"},
        {"same name, other extension", {"batch", "--out", Out, A, Dir.File("a.fit")},
         A + " and " + Dir.File("a.fit") + " would both be written to " + Out + "/a.bmp"},
        {"same name, other folder", {"batch", "--out", Out, Dir.File("other/a.bmp"), A},
         Dir.File("other/a.bmp") + " and " + A + " would both be written to " + Out + "/a.bmp"},
        {"same input twice", {"batch", "--out", Out, A, A}, A + " and " + A + " would both be written to " + Out + "/a.bmp"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        ExpectUsageError(C.Arguments, C.Says, Out);
    }
}

// Ctrl+C: the frame under way is finished and written whole, no other starts, exit 1.
TEST(CliBatch, InterruptStopsStartingFrames)
{
    ScratchDir Dir;
    Bitmap24 Sky(600, 400);
    // The bytes vary from pixel to pixel over 600 x 400 pixels, which gives the scan real work.
    // The interrupt has to arrive while frames are still waiting, so a much smaller picture would
    // make the test unreliable.
    for (int Y = 0; Y < Sky.Height(); ++Y)
        for (int X = 0; X < 3 * Sky.Width(); ++X)
            Sky.Row(Y)[X] = std::uint8_t((X * 37 + Y * 11) % 251);
    WriteBmpFile(Sky, Dir.File("sky.bmp"));
    // The copies in the batch are identical, so this one output is the reference for whichever of
    // them get written.
    ASSERT_EQ(RunCli({Dir.File("sky.bmp"), Dir.File("single.bmp"), "--auto"}).Status, 0);
    // With one worker there is a single frame under way when the signal comes, and the first
    // output shows that the others are still to do.
    QStringList Arguments{"batch", "--out", Dir.File("out"), "--jobs", "1", "--auto"};
    constexpr int Frames = 40;
    for (int I = 0; I < Frames; ++I) {
        const QString Name = QStringLiteral("sky%1.bmp").arg(I, 2, 10, QChar(u'0'));
        QFile::copy(Dir.File("sky.bmp"), Dir.File(Name));
        Arguments << Dir.File(Name);
    }

    QProcess Batch;
    Batch.start(QUIVAN_CLI, Arguments);
    ASSERT_TRUE(Batch.waitForStarted());
    // Waiting for the first output makes sure that the batch has begun its frames, and gives the
    // check for at least one file its ground.
    while (!QFile::exists(Dir.File("out/sky00.bmp")) && Batch.state() == QProcess::Running)
        QThread::msleep(1);
    ::kill(pid_t(Batch.processId()), SIGINT);
    ASSERT_TRUE(Batch.waitForFinished(60000));
    // A normal exit means that the tool handled the signal; the default action of SIGINT would
    // have ended the process and counted as a crash.
    EXPECT_EQ(Batch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Batch.exitCode(), 1);

    const QStringList Written = FilesIn(Dir.File("out"));
    EXPECT_GE(Written.size(), 1);
    EXPECT_LT(Written.size(), Frames);
    // How many frames were finished depends on timing. What must hold is that each file present is
    // complete, so each is compared with the reference.
    for (const QString &Name : Written) {
        SCOPED_TRACE(Name.toStdString());
        EXPECT_EQ(ReadFile(Dir.File("out/" + Name)), ReadFile(Dir.File("single.bmp")));
    }
    // The two counts must add up to the 40 frames. Those never started are reported as not treated
    // and do not count as errors, although the exit status is 1.
    EXPECT_EQ(QString::fromUtf8(Batch.readAllStandardError()).toStdString(),
              QStringLiteral("quivan-cli: interrompu, %1 non traitées\n%2 écrites, 0 en erreur\n")
                  .arg(Frames - Written.size()).arg(Written.size()).toStdString());
}

// The default number of workers rests on these: the cores the process may run on, the memory
// the system says is free, and a bitmap's pixels as its header gives them, however few bytes a
// run-length file takes.
TEST(CliBatch, MemoryEstimateReadsTheSystemAndTheHeader)
{
    const qint64 Physical = qint64(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    EXPECT_GT(UsableMemory(), 0);
    EXPECT_LE(UsableMemory(), Physical);
    EXPECT_GE(UsableCores(), 1u);
    // A process kept to one core, as taskset or a job's cpuset keeps it, counts one.
    const pid_t Child = fork();
    if (Child == 0) {
        cpu_set_t One;
        CPU_ZERO(&One);
        CPU_SET(sched_getcpu(), &One);
        _exit(sched_setaffinity(0, sizeof One, &One) == 0 ? int(UsableCores()) : 100);
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 1);

    constexpr int Side = 1000;
    QByteArray Runs;
    for (int Y = 0; Y < Side; ++Y)
        Runs.append(QByteArray::fromHex("fa00fa00fa00fa000000"));   // 4 runs of 250, end of line
    Runs.append(QByteArray::fromHex("0001"));                       // end of picture
    QByteArray Header(54, '\0');
    const auto Put = [&](int Offset, quint32 Value) { qToLittleEndian<quint32>(Value, Header.data() + Offset); };
    Header[0] = 'B';
    Header[1] = 'M';
    Put(2, quint32(54 + 8 + Runs.size()));
    Put(10, 54 + 8);
    Put(14, 40);
    Put(18, Side);
    Put(22, Side);
    Put(26, 1 | 8 << 16);   // one plane, 8 bits
    Put(30, 1);             // run-length coded
    Put(34, quint32(Runs.size()));
    Put(46, 2);             // two colours
    ScratchDir Dir;
    Dir.Write("runs.bmp", Header + QByteArray::fromHex("0000000000ffffff") + Runs);
    // Decoded by the toolkit (four bytes a pixel) before its picture and codes are made.
    EXPECT_EQ(LoadPeakOf(Dir.File("runs.bmp")).Whole.Peak, qint64(Side) * Side * (4 + 4 + 2) + (qint64(WorkerCount()) << 19));
    LoadedFrame Loaded;
    Loaded.Frame.LoadFromFile(Dir.File("runs.bmp"), Loaded.Image);
    EXPECT_EQ(Loaded.Image.Width(), Side) << "a picture the tool reads";
    // A header may claim any size: the estimate stays a number, counting such a file as the
    // largest picture, which its load then refuses.
    Put(18, 0x7FFFFFFF);
    Put(22, 0x80000001);
    Dir.Write("huge.bmp", Header);
    EXPECT_GT(LoadPeakOf(Dir.File("huge.bmp")).Whole.Peak, qint64(1) << 56);
    // A compressed FITS holds far more pixels than bytes too, and is read decompressed.
    LoadedFrame Fits;
    Dir.Write("in.fits", FitsWithExtensions());
    Fits.Frame.LoadFromFile(Dir.File("in.fits"), Fits.Image);
    WritePictureFile(Fits.Image, Dir.File("in.fits.fz"));
    const qint64 Samples = 40 * 30 * 2;
    EXPECT_GT(LoadPeakOf(Dir.File("in.fits.fz")).Whole.Peak, 2 * Samples + QFileInfo(Dir.File("in.fits.fz")).size());
}

// The estimate holds what a treatment of each kind of file and step really holds at its peak,
// measured on the tool itself. The workers are as many as the cores this test may use, and the
// estimate counts what each holds: it holds on one core as on eight. Its margin over the
// measure is at most a half, for what it counts a pixel that is not all taken at once (the
// treatments' working copies, the stars' catalogue), and the half megabyte a worker it allows
// for their stacks and pools, which on frames this small weighs more than a half.
TEST(CliBatch, MemoryEstimateHoldsTheMeasuredPeak)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizers their own memory hides the tool's";
#endif
    constexpr int Width = 2000;
    constexpr int Height = 1500;
    ScratchDir Dir;
    // Made and let go before the first run, so that this process holds little when it forks.
    {
    WriteBmpFile(SolidPicture(2, 2, 0x101010), Dir.File("tiny.bmp"));
    Bitmap24 Sky(Width, Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < 3 * Width; ++X)
            Sky.Row(Y)[X] = std::uint8_t((X * 7 + Y * 13) % 61);
    WriteBmpFile(Sky, Dir.File("sky.bmp"));
    std::vector<qint16> Grey(std::size_t(Width) * Height);
    for (std::size_t I = 0; I < Grey.size(); ++I)
        Grey[I] = qint16(int(I * 7919 % 60000) - 32768);
    Dir.Write("grey.fits", FitsBuilder::Unsigned16(Width, Height).End().Bytes(BigEndian(Grey)).PadToBlock().Build());
    QImage Rgb(Width, Height, QImage::Format_RGBX64);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            reinterpret_cast<QRgba64 *>(Rgb.scanLine(Y))[X] =
                QRgba64::fromRgba64(quint16(X * 31 + Y), quint16(Y * 17 + X), quint16((X ^ Y) * 5), 65535);
    ASSERT_TRUE(Rgb.save(Dir.File("rgb.tif"), "tiff"));
    std::vector<qint16> Planes;
    for (int Plane = 0; Plane < 3; ++Plane)
        Planes.insert(Planes.end(), Grey.begin(), Grey.end());
    FitsBuilder Colour;
    Colour.Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "3").Card("NAXIS1", std::to_string(Width))
        .Card("NAXIS2", std::to_string(Height)).Card("NAXIS3", "3").Card("BZERO", "32768").End()
        .Bytes(BigEndian(Planes)).PadToBlock();
    Dir.Write("colour.fits", Colour.Build());
    for (const int Channels : {1, 3}) {
        TStarFieldOptions Options;
        Options.Width = Width;
        Options.Height = Height;
        Options.Channels = Channels;
        const TStarField Field = MakeStarField(Options, RandomStars(Options, 3000));
        WritePictureFile(Field.Picture(), Dir.File(Channels == 1 ? "stars.fits" : "colourstars.fits"));
    }
    }
    malloc_trim(0);

    // The tool's own peak, from the system's account of that one process.
    const auto Peak = [&](const char *Input, const char *Output, const QStringList &Steps) {
        std::vector<QByteArray> Arguments{QUIVAN_CLI, Dir.File(Input).toLocal8Bit(), Dir.File(Output).toLocal8Bit()};
        for (const QString &Step : Steps)
            Arguments.push_back(Step.toLocal8Bit());
        std::vector<char *> Argv;
        for (QByteArray &Argument : Arguments)
            Argv.push_back(Argument.data());
        Argv.push_back(nullptr);
        // A plain fork: a child spawned on this process's memory starts from its high-water mark.
        const pid_t Child = fork();
        if (Child == 0) {
            execv(QUIVAN_CLI, Argv.data());
            _exit(127);
        }
        int Status = 0;
        rusage Usage{};
        wait4(Child, &Status, 0, &Usage);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
        return qint64(Usage.ru_maxrss) * 1024;
    };
    constexpr qint64 WorkersMargin = qint64(MostWorkers) << 19;
    const QStringList Click{"--click", "1,1"};
    const qint64 Base = Peak("tiny.bmp", "out.bmp", Click);
    const QString Catalogue = Dir.File("stars.csv"), Mask = Dir.File("mask.tif");
    struct PeakCase
    {
        const char *Input;
        const char *Output;
        QStringList Steps;
    };
    const PeakCase Cases[] = {
        {"sky.bmp", "out.bmp", Click},
        {"grey.fits", "out.bmp", Click},
        {"rgb.tif", "out.bmp", Click},
        {"colour.fits", "out.bmp", Click},
        {"stars.fits", "out.fits", {"--target", "stars", "--auto"}},
        {"stars.fits", "out.bmp", {"--target", "stars", "--auto"}},
        {"stars.fits", "out.fits", {"--catalog", Catalogue, "--mask", Mask, "--target", "stars", "--auto"}},
        {"colourstars.fits", "out.fits", {"--target", "stars", "--auto"}},
        {"colourstars.fits", "out.tif", {"--click", "1,1", "--target", "stars", "--auto"}},
        {"colourstars.fits", "out.fits", {"--mask", Mask}},
        {"colourstars.fits", "out.fits", {"--target", "stars", "--auto", "--stars-layer", Dir.File("layer.fits")}},
        {"colourstars.fits", "out.fits", {"--add-stars", Dir.File("colourstars.fits")}},
        {"rgb.tif", "out.tif", {"--target", "stars", "--auto", "--stars-layer", Dir.File("layer.tif")}},
    };
    for (const PeakCase &C : Cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(C.Input, C.Steps.join(u' ')).toStdString());
        const qint64 Held = Peak(C.Input, C.Output, C.Steps) - Base;
        std::vector<CliStep> Steps = ParseArguments(QStringList{"in", "out"} + C.Steps).Steps;
        const qint64 Estimate = FramePeakOf(Dir.File(C.Input), Dir.File(C.Output), Steps);
        EXPECT_GE(Estimate, Held) << "estimate " << Estimate / 1000000 << " MB, held " << Held / 1000000 << " MB";
        EXPECT_LE(Estimate, Held * 3 / 2 + WorkersMargin) << "estimate " << Estimate / 1000000 << " MB, held "
                                                          << Held / 1000000 << " MB";
    }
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
    // The capitals in out.TIF test that case does not matter, and out.other that an unknown
    // extension gives a bitmap.
    for (const char *Output : {"out.TIF", "out.png", "out.fits", "out.fts", "out.bmp", "out.other"}) {
        SCOPED_TRACE(Output);
        const CliResult Result = RunCli({Dir.File("in.png"), Dir.File(Output), "--rect", "6,3,12,9"});
        ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
        LoadedFrame Written;
        // The loader refuses an extension it does not know, so this file is read directly as a
        // bitmap.
        if (QString(Output).endsWith("other"))
            Written.Frame.LoadPicture(ReadBmpPicture(Dir.File(Output)), Written.Image);
        else
            Written.Frame.LoadFromFile(Dir.File(Output), Written.Image);
        // Formats that keep 16 bits are compared sample by sample with the treated values, the
        // others by the picture shown. Data is indexed by column first, then row.
        if (Written.Image.Deep()) {
            for (int Y = 0; Y < 16; ++Y)
                for (int X = 0; X < 20; ++X)
                    ASSERT_EQ(Written.Frame.Data[X][Y], Expected.Image.Deep()->PhysicalAt(Expected.Image.Deep()->IndexOf(0, X, Y)));
        } else {
            EXPECT_EQ(FirstDifference(Expected.Image.Picture(), Written.Image.Picture()), "identical");
        }
    }
}

namespace {

// The star picture in every kind of file the tool reads, each under its own name.
struct SourceFile
{
    // The extension matters, since the loader goes by it. The stem names the outputs, so stems
    // must differ between sources or the batch would refuse them as a clash.
    const char *Name;
    QByteArray Bytes;
};

QByteArray Encoded(const QImage &Image, const char *Format)
{
    // Encoding goes to memory. A format the toolkit cannot write fails the test at this point, not
    // later as an unreadable input.
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Image.save(&Buffer, Format));
    return Bytes;
}

// 16 bits a channel: each channel its own, so that the grey levels are no display bytes.
QImage DeepStars(bool Grey)
{
    const Bitmap24 Stars = StarPicture();
    QImage Image(20, 16, Grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    for (int Y = 0; Y < 16; ++Y)
        for (int X = 0; X < 20; ++X) {
            // The largest value is at the star: 257 x 250 + 3 x 9 + 6 = 64283, so nothing
            // overflows 16 bits. The terms in X and Y keep the levels off the multiples of 257
            // that a widened byte would give.
            const quint16 Level = quint16(257 * (ColourAt(Stars, X, Y) & 0xFF) + 3 * X + Y);
            if (Grey)
                reinterpret_cast<quint16 *>(Image.scanLine(Y))[X] = Level;
            else
                reinterpret_cast<QRgba64 *>(Image.scanLine(Y))[X] =
                    QRgba64::fromRgba64(Level, quint16(Level / 2 + 40), quint16(Level / 3 + 7 * X), 65535);
        }
    return Image;
}

// Planes red, green, blue of 16-bit values, the first file row at the bottom.
QByteArray ColourStarFits()
{
    // Rows are written from 15 down to 0, so that the frame shows the star upright at (9, 6),
    // unlike the frame of StarFits. The planes differ in scale and offset: at the star they hold
    // 10045, 5046 and 3380, which lets a swap of channels show.
    const Bitmap24 Stars = StarPicture();
    std::vector<qint16> Planes;
    for (int Plane = 0; Plane < 3; ++Plane)
        for (int Row = 15; Row >= 0; --Row)
            for (int X = 0; X < 20; ++X)
                Planes.push_back(qint16(40 * (ColourAt(Stars, X, Row) & 0xFF) / (Plane + 1) + 5 * X + Plane));
    return FitsBuilder().Card("SIMPLE", "T").Card("BITPIX", "16").Card("NAXIS", "3").Card("NAXIS1", "20")
        .Card("NAXIS2", "16").Card("NAXIS3", "3").End().Bytes(BigEndian(Planes)).PadToBlock().Build();
}

// The bitmap writer takes a path, so its bytes are read back from a scratch file. The other
// sources are built in memory.
std::vector<SourceFile> EveryKindOfSource()
{
    QByteArray Bmp;
    {
        ScratchDir Dir;
        WriteBmpFile(StarPicture(), Dir.File("star.bmp"));
        Bmp = ReadFile(Dir.File("star.bmp"));
    }
    return {{"star.bmp", Bmp}, {"sky.fit", StarFits()}, {"grey16.png", Encoded(DeepStars(true), "png")},
            {"colour16.tif", Encoded(DeepStars(false), "tiff")}, {"colour.fits", ColourStarFits()}};
}

// The settings of the steps below, as the plain way takes them.
struct PlainStep
{
    enum Kind { Click, Rect, Auto } What;
    // The press point in X1, Y1 and the release point in X2, Y2, in the order of the gesture and
    // not sorted: the drag of the table runs from 15,12 to 2,1. A click has both the same, and a
    // scan leaves it unused.
    TRect Drag;
    int Radius;
    // In percent, as on the command line; PlainWayPicture divides it by 100.
    int Sensitivity;
    // The target first, true for bright, then the strength in percent.
    TSlowSettings Settings;
};

// A click and a drag with the bright target at part strength, a scan at full strength, then
// the dark target at part strength: each setting holds until it is set again.
const QStringList MixedSteps{"--target", "bright", "--strength", "60", "--radius", "3", "--click", "8,5",
                             "--sensitivity", "30", "--rect", "15,12,2,1", "--strength", "100", "--auto",
                             "--target", "dark", "--strength", "35", "--click", "9,6", "--auto"};
// The five steps of MixedSteps with their settings written out, one row a step. The two lists are
// kept alike by hand, so a change to one needs the same change in the other. The first row has
// sensitivity 10, the default, because --sensitivity comes after that click.
const PlainStep MixedPlainSteps[] = {
    {PlainStep::Click, {8, 5, 8, 5}, 3, 10, {true, 60}},
    {PlainStep::Rect, {15, 12, 2, 1}, 3, 30, {true, 60}},
    {PlainStep::Auto, {}, 3, 30, {true, 100}},
    {PlainStep::Click, {9, 6, 9, 6}, 3, 30, {false, 35}},
    {PlainStep::Auto, {}, 3, 30, {false, 35}},
};

Bitmap24 PlainWayPicture(const QString &Input)
{
    // Loads the input afresh and applies the steps in order to the same frame, so each one works
    // on what the earlier ones left, as in a run of the tool.
    LoadedFrame Expected;
    EXPECT_NO_THROW(Expected.Frame.LoadFromFile(Input, Expected.Image));
    for (const PlainStep &Step : MixedPlainSteps) {
        const Extended Fraction = Extended(Step.Sensitivity) / 100;
        if (Step.What == PlainStep::Auto) {
            SlowAutoReduce(Expected.Frame, Expected.Image, Step.Radius, Fraction, 5, Step.Settings);
            continue;
        }
        // The box comes from ReleaseBox, as in the test against the window's way; the treatment
        // inside it is what the slow version replaces.
        const TRect Box = ReleaseBox(Expected.Frame, Step.Drag.X1, Step.Drag.Y1, Step.Drag.X2, Step.Drag.Y2, Step.Radius);
        SlowReduceStars(Expected.Frame, Expected.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction, Step.Settings);
    }
    return Expected.Image.Picture();
}

} // namespace

// Targets and strengths, mixed in one run, write byte for byte what the plain way gives, from
// every kind of file; the batch form writes the same files.
TEST(Cli, TargetAndStrengthMatchThePlainWay)
{
    ScratchDir Dir;
    QStringList Inputs;
    for (const SourceFile &Source : EveryKindOfSource()) {
        SCOPED_TRACE(Source.Name);
        Dir.Write(Source.Name, Source.Bytes);
        const QString Input = Dir.File(Source.Name);
        Inputs << Input;
        // The part .single keeps this file apart from the inputs, among which is star.bmp itself.
        const QString Output = Dir.File(QFileInfo(Input).completeBaseName() + ".single.bmp");
        const CliResult Result = RunCli(QStringList{Input, Output} + MixedSteps);
        ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
        const Bitmap24 Plain = PlainWayPicture(Input);
        WriteBmpFile(Plain, Dir.File("plain.bmp"));
        LoadedFrame Written;
        Written.Frame.LoadFromFile(Output, Written.Image);
        // A plain comparison in EXPECT_TRUE keeps whole files out of the failure message, which
        // names the first pixel that differs instead.
        EXPECT_TRUE(ReadFile(Output) == ReadFile(Dir.File("plain.bmp"))) << FirstDifference(Plain, Written.Image.Picture());

        // The run without --target must take dark. Were bright to give the same file, the
        // comparison with the plain way could not tell whether the target was obeyed.
        const CliResult Dark = RunCli({Input, Dir.File("dark.bmp"), "--radius", "3", "--click", "8,5"});
        const CliResult Bright = RunCli({Input, Dir.File("bright.bmp"), "--radius", "3", "--target", "bright", "--click", "8,5"});
        ASSERT_EQ(Dark.Status + Bright.Status, 0);
        EXPECT_TRUE(ReadFile(Dir.File("dark.bmp")) != ReadFile(Dir.File("bright.bmp"))) << "the targets differ here";
    }
    // The batch gets the five sources at once, so the settings must start afresh for each frame:
    // MixedSteps ends with dark at 35, while its first step relies on the default sensitivity.
    const CliResult Batch = RunCli(QStringList{"batch", "--out", Dir.File("out")} + MixedSteps + Inputs);
    ASSERT_EQ(Batch.Status, 0) << Batch.Err.toStdString();
    for (const QString &Input : Inputs) {
        const QString Name = QFileInfo(Input).completeBaseName();
        SCOPED_TRACE(Name.toStdString());
        EXPECT_TRUE(ReadFile(Dir.File("out/" + Name + ".bmp")) == ReadFile(Dir.File(Name + ".single.bmp")));
    }
}

namespace {

// A 16-bit picture, grey or colour, some noise over a gradient.
QImage DeepPicture(bool Grey, int Width = 40, int Height = 30)
{
    QImage Image(Width, Height, Grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            // The sum is reduced modulo 65536, so the gradient wraps where it grows too large. For
            // example, (1, 1) gives 1543 + 977 + 4099 = 6619. Green is the complement of red,
            // which keeps the channels apart.
            const quint16 Level = quint16((X * 1543 + Y * 977 + (X * Y) % 13 * 4099) % 65536);
            if (Grey)
                reinterpret_cast<quint16 *>(Image.scanLine(Y))[X] = Level;
            else
                reinterpret_cast<QRgba64 *>(Image.scanLine(Y))[X] =
                    QRgba64::fromRgba64(Level, quint16(65535 - Level), quint16(Level / 3 + X), 65535);
        }
    return Image;
}

} // namespace

// A TIFF, PNG or JPEG cut short: exit 1, the file named, an OUTPUT already there kept, with or
// without steps (a conversion alone streams the file straight into OUTPUT), nothing left beside.
TEST(Cli, ACutPictureIsRefusedAndWritesNothing)
{
    ScratchDir Dir;
    ASSERT_TRUE(DeepPicture(false).save(Dir.File("whole.tif"), "tiff"));
    ASSERT_TRUE(DeepPicture(true).save(Dir.File("whole.png"), "png"));
    // JPEG stores 8 bits a channel, hence the conversion before saving.
    ASSERT_TRUE(DeepPicture(false).convertToFormat(QImage::Format_RGB32).save(Dir.File("whole.jpg"), "jpeg"));
    struct Case { const char *Name; const char *Format; };
    for (const Case &C : {Case{"cut.tif", "TIFF"}, Case{"cut.png", "PNG"}, Case{"cut.jpg", "JPEG"}}) {
        const QString Whole = Dir.File(QString("whole.") + QFileInfo(C.Name).suffix());
        const QByteArray Bytes = ReadFile(Whole);
        // Two thirds leave the start of the file intact, so the format and size can be read and
        // the failure comes in the middle of the pixels, when some output may already have been
        // produced.
        Dir.Write(C.Name, Bytes.left(Bytes.size() * 2 / 3));
        for (const char *Output : {"old.tif", "old.png", "old.bmp", "old.fits"})
            for (const bool Steps : {false, true}) {
                SCOPED_TRACE(std::string(C.Name) + " to " + Output + (Steps ? " with a step" : ""));
                // Written again before each run, so that one run's damage cannot affect the next.
                // The four extensions lead to different writers, each of which has to give up
                // without touching the old file.
                Dir.Write(Output, "previous output");
                QStringList Arguments{Dir.File(C.Name), Dir.File(Output)};
                if (Steps)
                    Arguments << "--click" << "5,5";
                const CliResult Result = RunCli(Arguments);
                EXPECT_EQ(Result.Status, 1);
                EXPECT_EQ(Result.Err.toStdString(),
                          QString("quivan-cli: Image %1 incomplète : %2\n").arg(C.Format, Dir.File(C.Name)).toStdString());
                EXPECT_EQ(ReadFile(Dir.File(Output)), QByteArray("previous output"));
            }
    }
    // Three whole pictures, three cut ones and four old outputs make ten. A further file would be
    // something the tool left behind.
    EXPECT_EQ(QDir(Dir.File("")).entryList(QDir::Files).size(), 10) << QDir(Dir.File("")).entryList(QDir::Files).join(' ').toStdString();
}

// A frame whose output cannot be written takes back the catalogue and the mask its steps wrote,
// alone and in a batch: nothing of a failed frame is left to pass for its results.
TEST(Cli, AFailedFrameLeavesNoCatalogueNorMask)
{
    ScratchDir Dir;
    TStarFieldOptions Options;
    WritePictureFile(MakeStarField(Options, RandomStars(Options, 20)).Picture(), Dir.File("field.fits"));
    const CliResult Single = RunCli({Dir.File("field.fits"), Dir.File("missing/out.fits"), "--catalog", Dir.File("stars.csv"),
                                     "--mask", Dir.File("mask.tif"), "--target", "stars", "--auto"});
    EXPECT_EQ(Single.Status, 1);
    EXPECT_TRUE(Single.Err.contains("Impossible de créer le fichier")) << Single.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Dir.File("stars.csv")));
    EXPECT_FALSE(QFile::exists(Dir.File("mask.tif")));
    // In a batch, the output's folder holds a folder of the output's name: it cannot be written.
    ASSERT_TRUE(QDir().mkpath(Dir.File("out/field.fits")));
    const CliResult Batch = RunCli({"batch", "--out", Dir.File("out"), "--format", "fits", "--catalog", "stars.csv",
                                    "--mask", "mask.tif", Dir.File("field.fits")});
    EXPECT_EQ(Batch.Status, 1);
    EXPECT_EQ(FilesIn(Dir.File("out")), QStringList()) << FilesIn(Dir.File("out")).join(' ').toStdString();
}

// A write that finds the disk full says so, for every format, and leaves nothing behind. The
// disk is a small memory file system, where the test may mount one.
TEST(Cli, AFullDiskIsSaidSo)
{
    ScratchDir Dir;
    const QString Disk = Dir.File("disk");
    ASSERT_TRUE(QDir().mkpath(Disk));
    if (mount("tmpfs", QFile::encodeName(Disk).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no right to mount a small disk here";
    struct Unmount
    {
        QByteArray Path;
        ~Unmount() { umount(Path.constData()); }
    } const Mounted{QFile::encodeName(Disk)};
    TStarFieldOptions Options;
    WritePictureFile(MakeStarField(Options, RandomStars(Options, 20)).Picture(), Dir.File("field.fits"));
    for (const char *Output : {"out.fits", "out.fits.fz", "out.bmp", "out.tif", "out.png"}) {
        SCOPED_TRACE(Output);
        const QString Path = Disk + "/" + Output;
        const CliResult Result = RunCli({Dir.File("field.fits"), Path, "--click", "5,5"});
        EXPECT_EQ(Result.Status, 1);
        EXPECT_EQ(Result.Err.toStdString(),
                  QStringLiteral("quivan-cli: Impossible de créer le fichier %1 : le disque est plein\n").arg(Path).toStdString());
        EXPECT_EQ(FilesIn(Disk), QStringList());
    }
}

// A conversion alone writes the very file a load and a save write.
TEST(Cli, AConversionWritesWhatALoadAndASaveWrite)
{
    ScratchDir Dir;
    ASSERT_TRUE(DeepPicture(true).save(Dir.File("grey.tif"), "tiff"));
    ASSERT_TRUE(DeepPicture(false).save(Dir.File("colour.tif"), "tiff"));
    ASSERT_TRUE(DeepPicture(true).save(Dir.File("grey.png"), "png"));
    ASSERT_TRUE(DeepPicture(false).save(Dir.File("colour.png"), "png"));
    // A source with an alpha channel, which the conversion has to treat as a load followed by a
    // save does.
    ASSERT_TRUE(DeepPicture(false).convertToFormat(QImage::Format_RGBA64).save(Dir.File("alpha.png"), "png"));
    Dir.Write("frame.fits", FitsWithExtensions());
    for (const char *Input : {"grey.tif", "colour.tif", "grey.png", "colour.png", "alpha.png", "frame.fits"})
        for (const char *Output : {"out.tif", "out.png", "out.fits", "out.fits.fz", "out.bmp"}) {
            SCOPED_TRACE(std::string(Input) + " to " + Output);
            const CliResult Result = RunCli({Dir.File(Input), Dir.File(Output)});
            ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
            LoadedFrame Loaded;
            ASSERT_NO_THROW(Loaded.Frame.LoadFromFile(Dir.File(Input), Loaded.Image));
            // The complete suffix is used, so that out.fits.fz gives saved.fits.fz and the file is
            // written compressed; the last suffix alone would drop the .fits.
            const QString Saved = Dir.File(QString("saved.") + QFileInfo(Output).completeSuffix());
            WritePictureFile(Loaded.Image, Saved);
            EXPECT_EQ(ReadFile(Dir.File(Output)), ReadFile(Saved));
        }
}

// A run whose steps read the samples alone holds no picture shown and no frame of values when
// its output is written from the samples: what it writes must be what a whole load writes. A
// statistics step needs the frame, so a run with one loads the whole picture.
TEST(CliStars, StepsOnTheSamplesAloneWriteWhatAWholeLoadWrites)
{
    ScratchDir Dir;
    for (const int Channels : {1, 3}) {
        TStarFieldOptions Options;
        Options.Width = 160;
        Options.Height = 120;
        Options.Channels = Channels;
        // An ordinary star, one whose peak of 70000 is beyond what a 16-bit sample can hold, and a
        // faint one centred 2.5 columns from the left edge, where its light runs off the picture.
        std::vector<TTrueStar> Stars(3);
        Stars[0].X = 40.3, Stars[0].Y = 30.6, Stars[0].Peak = 3000, Stars[0].Fwhm = 3.5;
        Stars[1].X = 100.8, Stars[1].Y = 70.2, Stars[1].Peak = 70000, Stars[1].Fwhm = 4;
        Stars[2].X = 2.5, Stars[2].Y = 90.5, Stars[2].Peak = 900, Stars[2].Fwhm = 3;
        PictureHolder Picture = MakeStarField(Options, Stars).Picture();
        WritePictureFile(Picture, Dir.File("field.fits"));
        for (const char *Output : {"fits", "fits.fz", "tif", "png", "bmp"}) {
            SCOPED_TRACE(std::to_string(Channels) + " channels to " + Output);
            // The two calls differ in the names and in --stats alone. A difference in the bytes
            // they return therefore comes from the way the picture was held during the run.
            const auto Run = [&](const QString &Name, const QStringList &More) {
                const QString Out = Dir.File(Name + "." + Output);
                const CliResult Result = RunCli(QStringList{Dir.File("field.fits"), Out, "--target", "stars",
                                                            "--strength", "60", "--auto", "--catalog",
                                                            Dir.File(Name + ".csv"), "--mask", Dir.File(Name + ".png")}
                                                + More);
                EXPECT_EQ(Result.Status, 0) << Result.Err.toStdString();
                return ReadFile(Out) + ReadFile(Dir.File(Name + ".csv")) + ReadFile(Dir.File(Name + ".png"));
            };
            EXPECT_EQ(Run("alone", {}), Run("whole", {"--stats"}));
        }
    }
}

// Whole stars from the tool: a field's stars taken out, their catalogue in FITS coordinates
// (rows from the bottom, first pixel 1,1) and their mask written; a batch writes each input's
// beside its output.
TEST(CliStars, TakesTheStarsOutAndWritesTheirCatalogueAndMask)
{
    ScratchDir Dir;
    TStarFieldOptions Options;
    Options.Width = 160;
    Options.Height = 120;
    TTrueStar Star;
    Star.X = 40.3, Star.Y = 30.6, Star.Peak = 3000, Star.Fwhm = 3.5;
    const TStarField Field = MakeStarField(Options, {Star});
    PictureHolder Picture = Field.Picture();
    WritePictureFile(Picture, Dir.File("field.fits"));
    // --catalog appears twice, before and after --auto, with two extensions: the extension chooses
    // between the table and the region file.
    const CliResult Result = RunCli({Dir.File("field.fits"), Dir.File("out.fits"), "--target", "stars", "--catalog",
                                     Dir.File("before.csv"), "--auto", "--catalog", Dir.File("after.reg"), "--mask",
                                     Dir.File("mask.tif")});
    ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
    const QList<QByteArray> Lines = ReadFile(Dir.File("before.csv")).split('\n');
    ASSERT_GE(Lines.size(), 2);
    EXPECT_TRUE(Lines[0].startsWith("x,y,flux,fwhm,peak,saturated"));
    const QList<QByteArray> First = Lines[1].split(',');
    // Columns count from 0 in the field and from 1 in the catalogue, so 40.3 is listed as 41.3.
    // Rows are turned over as well: 30.6 from the top of 120 rows is 120 - 30.6 = 89.4 from the
    // bottom. A slip of one pixel in either exceeds the tolerance of 0.2.
    EXPECT_NEAR(First[0].toDouble(), Star.X + 1, 0.2);
    EXPECT_NEAR(First[1].toDouble(), Options.Height - Star.Y, 0.2);
    EXPECT_TRUE(ReadFile(Dir.File("after.reg")).startsWith("# Region file format"));
    EXPECT_TRUE(QFileInfo::exists(Dir.File("mask.tif")));

    // In a batch the catalogue's name is a suffix for each input: stars.csv becomes
    // field.stars.csv in the output folder, so several inputs do not overwrite one another's.
    const CliResult Batch = RunCli({"batch", "--out", Dir.File("out"), "--format", "fits", "--target", "stars",
                                    "--auto", "--catalog", "stars.csv", Dir.File("field.fits")});
    ASSERT_EQ(Batch.Status, 0) << Batch.Err.toStdString();
    // The first run wrote two catalogues and a mask, this one a single catalogue. Equal files,
    // headers included, show that writing them leaves the picture and its recorded steps as they
    // are.
    EXPECT_EQ(ReadFile(Dir.File("out/field.fits")), ReadFile(Dir.File("out.fits")));
    EXPECT_TRUE(ReadFile(Dir.File("out/field.stars.csv")).startsWith("x,y,flux"));
}

namespace {

// A field of stars of every brightness, grey or in colour.
TStarField LayerField(int Channels)
{
    TStarFieldOptions Options;
    Options.Width = 180;
    Options.Height = 140;
    Options.Channels = Channels;
    return MakeStarField(Options, RandomStars(Options, 40));
}

// The field as 32-bit reals, a quarter above each whole count.
QByteArray RealFits(const TStarField &Field)
{
    std::vector<float> Values;
    const int W = Field.Options.Width, H = Field.Options.Height;
    for (int Y = H - 1; Y >= 0; --Y)
        for (int X = 0; X < W; ++X)
            Values.push_back(float(Field.Observed[std::size_t(Y) * std::size_t(W) + std::size_t(X)] + 0.25));
    return FitsBuilder().Card("BITPIX", "-32").Card("NAXIS1", std::to_string(W)).Card("NAXIS2", std::to_string(H))
        .End().Bytes(BigEndian(Values)).PadToBlock().Build();
}

// A picture file's samples as the layer reads them: physical values of its full-depth samples,
// or its bytes.
std::vector<double> SamplesIn(const QString &Path)
{
    TPictureRead Read = ReadPictureFile(Path);
    PictureHolder Picture;
    Picture.Assign(std::move(Read.Picture), std::move(Read.Layer));
    std::vector<double> Samples;
    const int Channels = Picture.Deep() ? Picture.Deep()->Channels : 3;
    for (int C = 0; C < Channels; ++C)
        for (int Y = 0; Y < Picture.Height(); ++Y)
            for (int X = 0; X < Picture.Width(); ++X)
                Samples.push_back(SampleOf(Picture, C, X, Y));
    return Samples;
}

struct LayerCase
{
    const char *Name;
    const char *Extension;        // of the picture
    const char *LayerExtension;
    std::function<void(const QString &Path)> Write;
};

std::vector<LayerCase> LayerCases()
{
    const auto Deep = [](int Channels) {
        return [Channels](const QString &Path) { WritePictureFile(LayerField(Channels).Picture(), Path); };
    };
    const auto Bytes = [](int Channels) {
        return [Channels](const QString &Path) {
            PictureHolder Picture;
            Picture.Assign(Bitmap24(LayerField(Channels).Picture().Picture()));
            WritePictureFile(Picture, Path);
        };
    };
    return {
        {"16-bit FITS", "fits", "fits", Deep(1)},
        {"16-bit FITS in colour", "fits", "fits", Deep(3)},
        {"32-bit real FITS", "fits", "fits", [](const QString &Path) {
             QFile File(Path);
             ASSERT_TRUE(File.open(QIODevice::WriteOnly));
             File.write(RealFits(LayerField(1)));
         }},
        {"16-bit TIFF in colour", "tif", "tif", Deep(3)},
        {"16-bit PNG", "png", "png", Deep(1)},
        {"8-bit PNG", "png", "png", Bytes(1)},
        {"8-bit BMP in colour", "bmp", "bmp", Bytes(3)},
    };
}

} // namespace

// The stars layer of a picture put back whole onto its starless picture gives the picture
// back, sample for sample; half of it puts half of each star's light back and changes nothing
// where the layer holds no star.
TEST(CliStarsLayer, StarlessAndItsLayerGiveThePictureBack)
{
    for (const LayerCase &Case : LayerCases()) {
        SCOPED_TRACE(Case.Name);
        ScratchDir Dir;
        const QString Picture = Dir.File(QStringLiteral("in.") + Case.Extension);
        const QString Starless = Dir.File(QStringLiteral("starless.") + Case.Extension);
        const QString Layer = Dir.File(QStringLiteral("layer.") + Case.LayerExtension);
        Case.Write(Picture);
        const CliResult Taken = RunCli({Picture, Starless, "--target", "stars", "--auto", "--stars-layer", Layer});
        ASSERT_EQ(Taken.Status, 0) << Taken.Err.toStdString();
        for (const int Share : {100, 50}) {
            SCOPED_TRACE(Share);
            const QString Back = Dir.File(QStringLiteral("back%1.").arg(Share) + Case.Extension);
            const CliResult Put = RunCli({Starless, Back, "--stars-share", QString::number(Share), "--add-stars", Layer});
            ASSERT_EQ(Put.Status, 0) << Put.Err.toStdString();
            const std::vector<double> Original = SamplesIn(Picture), Without = SamplesIn(Starless), With = SamplesIn(Back);
            const std::vector<double> Stars = SamplesIn(Layer);
            ASSERT_EQ(With.size(), Original.size());
            qint64 StarSamples = 0, Off = 0, Moved = 0;
            for (std::size_t I = 0; I < Original.size(); ++I) {
                const double Light = Original[I] - Without[I];
                StarSamples += Light != 0;
                if (Share == 100) {
                    Moved += With[I] != Original[I];
                } else if (Stars[I] == 0) {
                    Off += With[I] != Without[I];
                } else {
                    // Each of the two pictures is rounded once.
                    Moved += std::fabs(With[I] - Without[I] - Light / 2) > 1;
                }
            }
            EXPECT_GT(StarSamples, 500) << "stars were taken out";
            EXPECT_EQ(Moved, 0);
            EXPECT_EQ(Off, 0) << "nothing off the stars changes";
        }
    }
}

// A layer that does not fit the picture, or none to read, is refused before anything is
// written; so is a linear picture's layer asked for in a format that cannot hold negatives.
TEST(CliStarsLayer, BadLayersAreRefusedAndWriteNothing)
{
    ScratchDir Dir;
    WritePictureFile(LayerField(1).Picture(), Dir.File("grey.fits"));
    WritePictureFile(LayerField(3).Picture(), Dir.File("colour.fits"));
    TStarFieldOptions Small;
    Small.Width = 60;
    Small.Height = 50;
    WritePictureFile(MakeStarField(Small, {}).Picture(), Dir.File("small.fits"));
    Dir.Write("garbage.fits", QByteArray(4000, 'x'));
    const QString Out = Dir.File("out.fits");
    struct Case { const char *Name; QStringList Arguments; int Status; const char *Said; };
    const Case Cases[] = {
        {"a layer of another size", {Dir.File("grey.fits"), Out, "--add-stars", Dir.File("small.fits")}, 1, "60 x 50"},
        {"a layer of other channels", {Dir.File("colour.fits"), Out, "--add-stars", Dir.File("grey.fits")}, 1, "1 canal)"},
        {"an unreadable layer", {Dir.File("grey.fits"), Out, "--add-stars", Dir.File("garbage.fits")}, 1, "garbage.fits"},
        {"no layer file", {Dir.File("grey.fits"), Out, "--add-stars", Dir.File("none.fits")}, 1, "none.fits"},
        {"a linear layer as TIFF", {Dir.File("grey.fits"), Out, "--target", "stars", "--auto", "--stars-layer", Dir.File("layer.tif")},
         1, "qu'en FITS"},
        {"a share past 200", {Dir.File("grey.fits"), Out, "--stars-share", "201", "--add-stars", Dir.File("grey.fits")}, 2, "0..200"},
        {"a share below 0", {Dir.File("grey.fits"), Out, "--stars-share", "-1", "--add-stars", Dir.File("grey.fits")}, 2, "0..200"},
        {"no layer named", {Dir.File("grey.fits"), Out, "--add-stars"}, 2, "--add-stars needs a value"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const CliResult Result = RunCli(C.Arguments);
        EXPECT_EQ(Result.Status, C.Status);
        EXPECT_TRUE(Result.Err.contains(QString::fromUtf8(C.Said))) << Result.Err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Out));
        EXPECT_FALSE(QFileInfo::exists(Dir.File("layer.tif")));
    }
}

// The layer is what the steps took: after whole stars at strength 40, 40 % of each star's light
// (the median star's, over a disc of three FWHM around each star above 10 noise units).
TEST(CliStarsLayer, HoldsTheShareOfLightTheStepsTook)
{
    ScratchDir Dir;
    const TStarField Field = LayerField(1);
    WritePictureFile(Field.Picture(), Dir.File("in.fits"));
    const CliResult Taken = RunCli({Dir.File("in.fits"), Dir.File("out.fits"), "--target", "stars", "--strength", "40",
                                    "--auto", "--stars-layer", Dir.File("layer.fits")});
    ASSERT_EQ(Taken.Status, 0) << Taken.Err.toStdString();
    const std::vector<double> Layer = SamplesIn(Dir.File("layer.fits"));
    const int W = Field.Options.Width, H = Field.Options.Height;
    std::vector<double> Shares;
    for (const TTrueStar &Star : Field.Stars) {
        if (Star.Peak < 10 * Field.Options.Noise)
            continue;
        double Light = 0, InLayer = 0;
        const double Reach = 3 * Star.Fwhm;
        for (int Y = std::max(0, int(Star.Y - Reach)); Y <= std::min(H - 1, int(Star.Y + Reach)); ++Y)
            for (int X = std::max(0, int(Star.X - Reach)); X <= std::min(W - 1, int(Star.X + Reach)); ++X) {
                const std::size_t I = std::size_t(Y) * std::size_t(W) + std::size_t(X);
                Light += Field.Observed[I] - Field.Truth[I];
                InLayer += Layer[I];
            }
        Shares.push_back(InLayer / Light);
    }
    ASSERT_GT(Shares.size(), 10u);
    std::nth_element(Shares.begin(), Shares.begin() + std::ptrdiff_t(Shares.size() / 2), Shares.end());
    EXPECT_NEAR(Shares[Shares.size() / 2], 0.40, 0.05);
}

// The command line and the window's session run a step the same way: the same steps write the
// same bytes from either.
TEST(Cli, WritesWhatTheWindowSaves)
{
    ScratchDir Dir;
    TStarFieldOptions Options;
    Options.Width = 200;
    Options.Height = 150;
    std::vector<TTrueStar> Stars = RandomStars(Options, 40);
    const TStarField Field = MakeStarField(Options, Stars);
    WritePictureFile(Field.Picture(), Dir.File("field.fits"));
    WriteBmpFile(Field.Picture().Picture(), Dir.File("field.bmp"));
    std::sort(Stars.begin(), Stars.end(), [](const TTrueStar &A, const TTrueStar &B) { return A.Peak > B.Peak; });
    const QString Star = QStringLiteral("%1,%2").arg(int(Stars[0].X + 0.5)).arg(int(Stars[0].Y + 0.5));
    const struct
    {
        const char *Input;
        const char *Output;
        QStringList Steps;
    } Cases[] = {
        {"field.fits", "out.tif", {"--target", "stars", "--strength", "60", "--click", Star, "--rect", "10,10,120,90", "--strength", "100", "--auto"}},
        {"field.fits", "out.png", {"--click", Star, "--rect", "5,5,40,30", "--target", "bright", "--strength", "50", "--auto"}},
        {"field.bmp", "out.bmp", {"--click", Star, "--target", "stars", "--auto", "--target", "dark", "--auto"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Steps.join(u' ').toStdString());
        const QString Input = Dir.File(C.Input), FromCli = Dir.File(QStringLiteral("cli-") + C.Output),
                      FromWindow = Dir.File(QStringLiteral("window-") + C.Output);
        const CliResult Result = RunCli(QStringList{Input, FromCli} + C.Steps);
        ASSERT_EQ(Result.Status, 0) << Result.Err.toStdString();
        ASSERT_TRUE(QDir().mkpath(Dir.File("work")));
        TSession Session(Dir.File("work"));
        Session.Open(Input);
        for (const CliStep &Step : ParseArguments(QStringList{"in", "out"} + C.Steps).Steps)
            Session.Run(Step);
        Session.Save(FromWindow);
        EXPECT_TRUE(ReadFile(FromCli) == ReadFile(FromWindow));
    }
}

