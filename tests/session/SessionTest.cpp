// The history beneath the window: many steps back and forth over the working files, older
// steps kept small, and deep pictures deciding alike after Undo.
#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"
#include "Session.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <variant>

namespace {

// A dim uneven sky with a few stars, Width x Height.
Bitmap24 Sky(int Width, int Height)
{
    std::vector<unsigned> Colours(std::size_t(Width) * Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            unsigned Level = 20 + unsigned((X * 7 + Y * 13) % 11);
            for (const auto &[SX, SY] : {std::pair{10, 8}, {30, 20}, {50, 12}, {20, 30}, {45, 33}, {100, 70}, {130, 20}}) {
                const int Distance = std::abs(X - SX) + std::abs(Y - SY);
                if (Distance < 4)
                    Level = std::max(Level, 250u - 50u * unsigned(Distance));
            }
            Colours[std::size_t(Y) * Width + X] = Level * 0x010101;
        }
    return MakePicture(Width, Height, Colours);
}

const QPoint Stars[] = {{10, 8}, {30, 20}, {50, 12}, {20, 30}, {45, 33}, {100, 70}, {130, 20}};

Bitmap24 ReadBack(const QString &Path)
{
    OTrame Frame;
    PictureHolder Holder;
    Frame.LoadBmp(Path, Holder);
    return Holder.Picture();
}

struct Folder
{
    ScratchDir Dir;
    QString Work = Dir.File("work");
    Folder() { QDir().mkpath(Work); }
};

} // namespace

// Changes, then Undos, then Redos: each Undo gives back the picture before its change, the
// undo file always holds what the next Undo brings back, the redo file the next Redo's. The
// picture spans several of the tiles older steps are kept in.
TEST(Session, StepsBackAndForth)
{
    Folder F;
    const Bitmap24 Opened = Sky(150, 100);
    WriteBmpFile(Opened, F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    ASSERT_TRUE(Session.Open(F.Dir.File("sky.bmp")).Known);
    std::vector<Bitmap24> After{Opened};
    for (const QPoint &Star : Stars) {
        Session.Release(Star, Star, {});
        After.push_back(Session.Picture().Picture());
        ASSERT_FALSE(After.back() == After[After.size() - 2]) << "each click changes the picture";
    }
    Session.Release({64, 10}, {140, 80}, {30});
    After.push_back(Session.Picture().Picture());
    Session.Auto({20, 3, 1});
    After.push_back(Session.Picture().Picture());
    EXPECT_EQ(Session.UndoLabel(), "Auto");

    for (std::size_t Step = After.size() - 1; Step > 0; --Step) {
        SCOPED_TRACE(Step);
        ASSERT_TRUE(Session.Undo());
        EXPECT_EQ(Session.Picture().Picture(), After[Step - 1]) << FirstDifference(After[Step - 1], Session.Picture().Picture());
        Session.Finish();
        EXPECT_EQ(ReadBack(Session.UndoFile()), After[Step > 1 ? Step - 2 : 0]);
        EXPECT_EQ(ReadBack(Session.RedoFile()), After[Step]);
    }
    EXPECT_FALSE(Session.Undo()) << "nothing older than the opened picture";
    EXPECT_EQ(Session.Picture().Picture(), Opened);

    for (std::size_t Step = 1; Step < After.size(); ++Step) {
        SCOPED_TRACE(Step);
        ASSERT_TRUE(Session.Redo());
        EXPECT_EQ(Session.Picture().Picture(), After[Step]);
        Session.Finish();
        EXPECT_EQ(ReadBack(Session.UndoFile()), After[Step - 1]);
        EXPECT_EQ(ReadBack(Session.RedoFile()), After[std::min(Step + 1, After.size() - 1)]);
    }
    EXPECT_FALSE(Session.Redo());
    EXPECT_EQ(Session.UndoSteps(), int(After.size()) - 1);
}

// A change after Undo drops the steps ahead, and the history keeps its thirty latest steps.
TEST(Session, KeepsThirtyStepsAndDropsTheStepsAhead)
{
    Folder F;
    WriteBmpFile(Sky(60, 40), F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    Session.Open(F.Dir.File("sky.bmp"));
    Session.Release(Stars[0], Stars[0], {});
    Session.Release(Stars[1], Stars[1], {});
    Session.Undo();
    EXPECT_EQ(Session.RedoSteps(), 1);
    Session.Release(Stars[2], Stars[2], {});
    EXPECT_EQ(Session.RedoSteps(), 0);
    EXPECT_FALSE(Session.Redo());

    std::vector<Bitmap24> After;
    for (int Step = 0; Step < 40; ++Step) {
        After.push_back(Session.Picture().Picture());
        Session.Release({Step % 60, Step % 40}, {59 - Step % 60, 39 - Step % 40}, {});
    }
    Session.Finish();
    EXPECT_EQ(Session.UndoSteps(), TSession::MostSteps);
    for (int Step = 0; Step < TSession::MostSteps; ++Step)
        ASSERT_TRUE(Session.Undo());
    EXPECT_EQ(Session.Picture().Picture(), After[40 - TSession::MostSteps]);
    EXPECT_FALSE(Session.Undo());
}

// Older steps are the tiles in which they differ from their neighbour: a click on a large
// picture costs a little room, not a picture; a small disk budget drops the oldest steps.
TEST(Session, OlderStepsAreSmallAndTheBudgetHolds)
{
    Folder F;
    const Bitmap24 Large = Sky(640, 480);
    WriteBmpFile(Large, F.Dir.File("large.bmp"));
    const qint64 PictureBytes = QFileInfo(F.Dir.File("large.bmp")).size();
    {
        TSession Session(F.Work);
        Session.Open(F.Dir.File("large.bmp"));
        for (const QPoint &Star : Stars)
            Session.Release(Star, Star, {});
        Session.Finish();
        qint64 Steps = 0;
        for (const QFileInfo &Step : QDir(F.Work + "/steps").entryInfoList(QDir::Files))
            Steps += Step.size();
        EXPECT_GT(Steps, 0);
        EXPECT_LT(Steps, PictureBytes / 10) << "four older clicks";
    }
    EXPECT_FALSE(QFileInfo::exists(F.Work + "/steps")) << "the steps go with the session";
    EXPECT_TRUE(QFileInfo::exists(F.Work + "/@.bmp")) << "the working files stay";

    // Room for the two working files and a little more: each Auto changes most tiles.
    TSession Tight(F.Work, 2 * PictureBytes + PictureBytes / 2);
    Tight.Open(F.Dir.File("large.bmp"));
    for (int Factor = 1; Factor <= 4; ++Factor)
        Tight.Auto({30, 2, Factor});
    Tight.Finish();
    EXPECT_GE(Tight.UndoSteps(), 1);
    EXPECT_LT(Tight.UndoSteps(), 4);
    qint64 Used = 0;
    for (const QString &Name : QDir(F.Work).entryList(QDir::Files))
        Used += QFileInfo(F.Work + "/" + Name).size();
    for (const QFileInfo &Step : QDir(F.Work + "/steps").entryInfoList(QDir::Files))
        Used += Step.size();
    EXPECT_LE(Used, 2 * PictureBytes + PictureBytes / 2);
}

// A 16-bit frame: a click, Undo, the same click gives the same samples, since the frame after
// Undo holds the twin's full-depth values and not the grey levels of the working bitmap.
TEST(Session, DeepFrameDecidesAlikeAfterUndo)
{
    Folder F;
    std::vector<int> Values;
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 40; ++X) {
            const int Distance = std::abs(X - 20) + std::abs(Y - 15);
            Values.push_back(std::max(1200 + (X * 37 + Y * 53) % 300, 30000 - 6000 * Distance) - 32768);
        }
    QByteArray Bytes = FitsBuilder::Unsigned16(40, 30).End().Build();
    Bytes += BigEndian(std::vector<qint16>(Values.begin(), Values.end()));
    Bytes += QByteArray((2880 - Bytes.size() % 2880) % 2880, '\0');
    F.Dir.Write("star.fits", Bytes);

    TSession Session(F.Work);
    Session.Open(F.Dir.File("star.fits"));
    const TSettings Settings{30, 6, 5};
    const TTreated First = Session.Release({18, 14}, {18, 14}, Settings);
    const TDeepLayer FirstSamples = *Session.Picture().Deep();
    const Bitmap24 FirstPicture = Session.Picture().Picture();
    EXPECT_GT(First.Rebuilt, 0) << "counted on the samples";
    ASSERT_TRUE(Session.Undo());
    const TShown Shown = *Session.Redo();
    Session.Undo();
    EXPECT_EQ(Session.Document().Frame()->MaxValue, Extended(30000));
    const TTreated Again = Session.Release({18, 14}, {18, 14}, Settings);
    EXPECT_EQ(Again.Rebuilt, First.Rebuilt);
    EXPECT_EQ(Session.Picture().Picture(), FirstPicture);
    EXPECT_TRUE(std::get<TSampleVector<qint16>>(Session.Picture().Deep()->Samples)
                == std::get<TSampleVector<qint16>>(FirstSamples.Samples));
    EXPECT_EQ(Shown.Source.Format, &FormatOf(TFormatId::Fits)) << "the source's format, not the working bitmap's";
    EXPECT_EQ(Shown.Source.Bits, 16);
}

// A change whose undo file cannot be written is taken back, history and all.
TEST(Session, FailedUndoFileTakesTheChangeBack)
{
    Folder F;
    const Bitmap24 Opened = Sky(60, 40);
    WriteBmpFile(Opened, F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    Session.Open(F.Dir.File("sky.bmp"));
    QFile::remove(Session.UndoFile());
    QDir().mkdir(Session.UndoFile());
    Session.Release(Stars[0], Stars[0], {});
    EXPECT_EQ(RefusalOf([&] { Session.Finish(); }),
              QStringLiteral("Impossible de créer le fichier %1 (un dossier porte ce nom)").arg(Session.UndoFile()));
    EXPECT_TRUE(Session.RolledBack());
    EXPECT_EQ(Session.Picture().Picture(), Opened);
    EXPECT_EQ(Session.UndoSteps(), 0);
    EXPECT_EQ(Session.Document().History(), QStringList()) << "the change taken back is no step of the picture";
}

// The steps that made the picture, with their settings, for a FITS output's HISTORY: each
// command adds its line, a whole-stars strength tried again replaces its own, Reload starts
// afresh, and after Undo the steps before are said to be unknown rather than left out.
TEST(Session, HistoryNamesTheStepsThatMadeThePicture)
{
    Folder F;
    WriteBmpFile(Sky(150, 100), F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    Session.Open(F.Dir.File("sky.bmp"));
    TSettings Settings;
    Settings.Sensitivity = 20;
    Settings.Radius = 3;
    Session.Release(Stars[0], Stars[0], Settings);
    Session.Release({60, 50}, {80, 70}, Settings);
    Settings.Options.Target = TTarget::Bright;
    Settings.Options.Strength = 40;
    Session.Auto(Settings);
    Settings.Options.Target = TTarget::Stars;
    Session.ReleaseStars({0, 0}, {149, 99}, Settings);
    const int Taken = int(Session.RetakeStars(60)->Stars);
    Session.Finish();
    EXPECT_EQ(Session.Document().History(),
              (QStringList{"box 7,5 to 13,11 (from 0, y down): sensitivity 20, target dark, strength 100",
                           "box 60,50 to 80,70 (from 0, y down): sensitivity 20, target dark, strength 100",
                           "Auto: radius 3, factor 5, sensitivity 20, target bright, strength 40",
                           QStringLiteral("whole stars: %1 taken, strength 60, detection 5").arg(Taken)}));

    Session.Undo();
    EXPECT_EQ(Session.Document().History(), QStringList{"steps before the last undo or redo not recorded"});
    Session.Reload();
    EXPECT_EQ(Session.Document().History(), QStringList());
}
