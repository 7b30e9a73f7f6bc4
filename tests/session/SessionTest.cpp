// The history beneath the window: many steps back and forth in memory, the oldest spilled to
// disk, the working files a later run finds, a disk that fills, deep pictures deciding alike
// after Undo, and the stars layer written out and put back as a step.
#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"
#include "PictureFile.h"
#include "Session.h"
#include "StarField.h"

#include <QDir>
#include <QDirIterator>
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
    Frame.LoadFromFile(Path, Holder);
    return Holder.Picture();
}

struct Folder
{
    ScratchDir Dir;
    QString Work = Dir.File("work");
    Folder() { QDir().mkpath(Work); }
    // Every file in the working folder and below, by its path from there.
    QStringList Files() const
    {
        QStringList Names;
        QDirIterator It(Work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (It.hasNext())
            Names << QDir(Work).relativeFilePath(It.next());
        Names.sort();
        return Names;
    }
};

// A 16-bit frame with one star, as a camera writes it.
QByteArray StarFits()
{
    std::vector<int> Values;
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 40; ++X) {
            const int Distance = std::abs(X - 20) + std::abs(Y - 15);
            Values.push_back(std::max(1200 + (X * 37 + Y * 53) % 300, 30000 - 6000 * Distance) - 32768);
        }
    QByteArray Bytes = FitsBuilder::Unsigned16(40, 30).End().Build();
    Bytes += BigEndian(std::vector<qint16>(Values.begin(), Values.end()));
    Bytes += QByteArray((2880 - Bytes.size() % 2880) % 2880, '\0');
    return Bytes;
}

// 120 x 90, twelve stars on a noisy sky: as 16-bit samples, or as the bytes they show.
PictureHolder LayerField(int Channels, bool Deep)
{
    TStarFieldOptions Options;
    Options.Width = 120;
    Options.Height = 90;
    Options.Channels = Channels;
    PictureHolder Field = MakeStarField(Options, RandomStars(Options, 12)).Picture();
    if (!Deep)
        Field.Assign(Bitmap24(Field.Picture()));
    return Field;
}

TSettings WholeStars()
{
    TSettings Settings;
    Settings.Options.Target = TTarget::Stars;
    return Settings;
}

// Share % of the stars layer in the file at Path put back.
TStep StarsPutBack(const QString &Path, int Share)
{
    TSettings Settings;
    Settings.Stars.Share = Share;
    return FileStep(TStep::AddStars, Path, Settings);
}

// The same picture shown and the same samples behind it.
void ExpectSamePicture(const PictureHolder &Actual, const PictureHolder &Expected)
{
    EXPECT_TRUE(Actual.Picture() == Expected.Picture()) << FirstDifference(Expected.Picture(), Actual.Picture());
    ASSERT_EQ(bool(Actual.Deep()), bool(Expected.Deep()));
    if (Expected.Deep())
        EXPECT_TRUE(Actual.Deep()->Samples == Expected.Deep()->Samples);
}

PictureHolder CopyOf(const PictureHolder &Picture)
{
    PictureHolder Copy;
    Copy.AssignCopyOf(Picture);
    return Copy;
}

} // namespace

// Changes, then Undos, then Redos: each gives back the picture it should, and the working
// files, brought up to date at any point, hold what the next Undo and the next Redo bring back.
// The picture spans several tiles.
TEST(Session, StepsBackAndForth)
{
    Folder F;
    const Bitmap24 Opened = Sky(150, 100);
    WriteBmpFile(Opened, F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    ASSERT_NO_THROW(Session.Open(F.Dir.File("sky.bmp")));
    std::vector<Bitmap24> After{Opened};
    for (const QPoint &Star : Stars) {
        Session.Run(ReleaseStep(Star, Star, {}));
        After.push_back(Session.Picture().Picture());
        ASSERT_FALSE(After.back() == After[After.size() - 2]) << "each click changes the picture";
    }
    Session.Run(ReleaseStep({64, 10}, {140, 80}, {30}));
    After.push_back(Session.Picture().Picture());
    Session.Run(AutoStep({20, 3, 1}));
    After.push_back(Session.Picture().Picture());
    EXPECT_EQ(Session.UndoLabel(), "Auto");
    EXPECT_EQ(F.Files(), QStringList()) << "no command writes a file";

    for (std::size_t Step = After.size() - 1; Step > 0; --Step) {
        SCOPED_TRACE(Step);
        ASSERT_TRUE(Session.Undo());
        EXPECT_EQ(Session.Picture().Picture(), After[Step - 1]) << FirstDifference(After[Step - 1], Session.Picture().Picture());
        if (Step % 3 == 0) {
            Session.WriteWorkFiles();
            EXPECT_EQ(ReadBack(Session.UndoFile()), After[Step > 1 ? Step - 2 : 0]);
            EXPECT_EQ(ReadBack(Session.RedoFile()), After[Step]);
        }
    }
    EXPECT_FALSE(Session.Undo()) << "nothing older than the opened picture";
    EXPECT_EQ(Session.Picture().Picture(), Opened);

    for (std::size_t Step = 1; Step < After.size(); ++Step) {
        SCOPED_TRACE(Step);
        ASSERT_TRUE(Session.Redo());
        EXPECT_EQ(Session.Picture().Picture(), After[Step]);
        if (Step % 3 == 0) {
            Session.WriteWorkFiles();
            EXPECT_EQ(ReadBack(Session.UndoFile()), After[Step - 1]);
            EXPECT_EQ(ReadBack(Session.RedoFile()), After[std::min(Step + 1, After.size() - 1)]);
        }
    }
    EXPECT_FALSE(Session.Redo());
    EXPECT_EQ(Session.UndoSteps(), int(After.size()) - 1);
}

// The one-step history of the working files, as a later run finds them after each command
// (A the opened picture, A1 and A2 after a first and a second click): the session ends after
// the command, and a new one on the same folder is the later run.
TEST(Session, WorkFilesAfterTheRunEnds)
{
    Folder F;
    const Bitmap24 A = Sky(150, 100);
    WriteBmpFile(A, F.Dir.File("a.bmp"));
    TSession Probe(F.Dir.File("probe"));
    Probe.Open(F.Dir.File("a.bmp"));
    Probe.Run(ReleaseStep(Stars[0], Stars[0], {}));
    const Bitmap24 A1 = Probe.Picture().Picture();
    Probe.Run(ReleaseStep(Stars[1], Stars[1], {}));
    const Bitmap24 A2 = Probe.Picture().Picture();

    enum TCommand { Open, Change, Undo, Redo };
    const struct
    {
        const char *Name;
        std::vector<TCommand> Commands;
        const Bitmap24 &Undo, &Redo;
    } Cases[] = {
        {"Open A", {Open}, A, A},
        {"a change", {Open, Change}, A, A},
        {"Undo", {Open, Change, Undo}, A, A1},
        {"Redo", {Open, Change, Undo, Redo}, A, A1},
        {"a second change", {Open, Change, Undo, Redo, Change}, A1, A1},
        {"Undo of it", {Open, Change, Undo, Redo, Change, Undo}, A, A2},
        {"Undo again", {Open, Change, Undo, Redo, Change, Undo, Undo}, A, A1},
        {"a change after Undo", {Open, Change, Change, Undo, Change}, A1, A2},
        {"Redo to the top", {Open, Change, Change, Undo, Undo, Redo, Redo}, A1, A2},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        {
            TSession Session(F.Work);
            for (const TCommand Command : C.Commands)
                switch (Command) {
                case Open: Session.Open(F.Dir.File("a.bmp")); break;
                case Change: {
                    // A change after Undo clicks where the step it drops had not.
                    const QPoint At = Stars[std::size_t(Session.UndoSteps() + Session.RedoSteps())];
                    Session.Run(ReleaseStep(At, At, {}));
                    break;
                }
                case Undo: Session.Undo(); break;
                case Redo: Session.Redo(); break;
                }
        }
        EXPECT_EQ(ReadBack(F.Work + "/@.bmp"), C.Undo);
        EXPECT_EQ(ReadBack(F.Work + "/@r.bmp"), C.Redo);
        EXPECT_EQ(F.Files(), (QStringList{"@.bmp", "@r.bmp"})) << "the steps go, no twin for an 8-bit picture";

        // The later run: Undo and Redo load the working files as they stand.
        TSession Later(F.Work);
        EXPECT_TRUE(Later.CanUndo() && Later.CanRedo());
        const TShown Shown = *Later.Undo();
        EXPECT_EQ(Later.Picture().Picture(), C.Undo);
        EXPECT_EQ(Shown.Source.Format, &FormatOf(TFormatId::Bmp)) << "the working file's own format";
        EXPECT_EQ(Shown.Source.Bits, 24);
        EXPECT_FALSE(Later.CanReload()) << "no file of its own to read again";
        EXPECT_FALSE(Later.Undo()) << "the undo file is the one shown";
        ASSERT_TRUE(Later.Redo());
        EXPECT_EQ(Later.Picture().Picture(), C.Redo);
    }
}

// A change after Undo drops the steps ahead, and the history keeps its thirty latest steps.
TEST(Session, KeepsThirtyStepsAndDropsTheStepsAhead)
{
    Folder F;
    WriteBmpFile(Sky(60, 40), F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    Session.Open(F.Dir.File("sky.bmp"));
    Session.Run(ReleaseStep(Stars[0], Stars[0], {}));
    Session.Run(ReleaseStep(Stars[1], Stars[1], {}));
    Session.Undo();
    EXPECT_EQ(Session.RedoSteps(), 1);
    Session.Run(ReleaseStep(Stars[2], Stars[2], {}));
    EXPECT_EQ(Session.RedoSteps(), 0);
    EXPECT_FALSE(Session.Redo());

    std::vector<Bitmap24> After;
    for (int Step = 0; Step < 40; ++Step) {
        After.push_back(Session.Picture().Picture());
        Session.Run(ReleaseStep({Step % 60, Step % 40}, {59 - Step % 60, 39 - Step % 40}, {}));
    }
    EXPECT_EQ(Session.UndoSteps(), TSession::MostSteps);
    for (int Step = 0; Step < TSession::MostSteps; ++Step)
        ASSERT_TRUE(Session.Undo());
    EXPECT_EQ(Session.Picture().Picture(), After[40 - TSession::MostSteps]);
    EXPECT_FALSE(Session.Undo());
}

// Twelve quick Undos, then twelve Redos, with no wait between them: each picture in turn.
TEST(Session, TwelveUndosAndRedosInARow)
{
    Folder F;
    WriteBmpFile(Sky(150, 100), F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    Session.Open(F.Dir.File("sky.bmp"));
    std::vector<Bitmap24> After{Session.Picture().Picture()};
    for (int Step = 0; Step < 12; ++Step) {
        const QPoint At = Stars[std::size_t(Step) % std::size(Stars)] + QPoint(Step / 7, 0);
        Session.Run(ReleaseStep(At, At + QPoint(Step % 3, Step % 2), {10 + Step}));
        After.push_back(Session.Picture().Picture());
    }
    for (int Step = 11; Step >= 0; --Step) {
        ASSERT_TRUE(Session.Undo());
        ASSERT_EQ(Session.Picture().Picture(), After[std::size_t(Step)]) << Step;
    }
    for (int Step = 1; Step <= 12; ++Step) {
        ASSERT_TRUE(Session.Redo());
        ASSERT_EQ(Session.Picture().Picture(), After[std::size_t(Step)]) << Step;
    }
}

// Steps past the memory budget go to the steps folder, the two next to the present staying in
// memory; they come back from there, and go with the session.
TEST(Session, StepsPastTheBudgetGoToDisk)
{
    Folder F;
    const Bitmap24 Large = Sky(640, 480);
    WriteBmpFile(Large, F.Dir.File("large.bmp"));
    std::vector<Bitmap24> After{Large};
    {
        TSession Session(F.Work, 1);
        Session.Open(F.Dir.File("large.bmp"));
        for (const QPoint &Star : Stars) {
            Session.Run(ReleaseStep(Star, Star, {}));
            After.push_back(Session.Picture().Picture());
        }
        EXPECT_EQ(F.Files().filter("steps/").size(), int(std::size(Stars)) - 1);
        qint64 Spilled = 0;
        for (const QFileInfo &Step : QDir(F.Work + "/steps").entryInfoList(QDir::Files))
            Spilled += Step.size();
        EXPECT_LT(Spilled, qint64(640) * 480 * 3 / 10) << "six clicks cost kilobytes, not a picture";
        for (std::size_t Step = After.size() - 1; Step > 0; --Step) {
            ASSERT_TRUE(Session.Undo());
            ASSERT_EQ(Session.Picture().Picture(), After[Step - 1]);
        }
        Session.Redo();
        EXPECT_EQ(Session.Picture().Picture(), After[1]);
    }
    EXPECT_EQ(F.Files(), (QStringList{"@.bmp", "@r.bmp"})) << "the steps go with the session";
}

// A 16-bit frame: a click, Undo, the same click gives the same samples, since the frame after
// Undo holds the picture's full-depth values and not grey levels of 8 bits.
TEST(Session, DeepFrameDecidesAlikeAfterUndo)
{
    Folder F;
    F.Dir.Write("star.fits", StarFits());
    TSession Session(F.Work);
    Session.Open(F.Dir.File("star.fits"));
    const TSettings Settings{30, 6, 5};
    const TTreated First = Session.Run(ReleaseStep({18, 14}, {18, 14}, Settings)).Box;
    const TDeepLayer FirstSamples = *Session.Picture().Deep();
    const Bitmap24 FirstPicture = Session.Picture().Picture();
    EXPECT_GT(First.Rebuilt, 0) << "counted on the samples";
    ASSERT_TRUE(Session.Undo());
    const TShown Shown = *Session.Redo();
    Session.Undo();
    EXPECT_EQ(Session.Document().Frame()->MaxValue, Extended(30000));
    const TTreated Again = Session.Run(ReleaseStep({18, 14}, {18, 14}, Settings)).Box;
    EXPECT_EQ(Again.Rebuilt, First.Rebuilt);
    EXPECT_EQ(Session.Picture().Picture(), FirstPicture);
    EXPECT_TRUE(std::get<TSampleVector<qint16>>(Session.Picture().Deep()->Samples)
                == std::get<TSampleVector<qint16>>(FirstSamples.Samples));
    EXPECT_EQ(Shown.Source.Format, &FormatOf(TFormatId::Fits)) << "the source's format, not the working bitmap's";
    EXPECT_EQ(Shown.Source.Bits, 16);

    // A later run finds the samples in the twins.
    Session.WriteWorkFiles();
    TSession Later(F.Dir.File("work"));
    Later.Undo();
    EXPECT_EQ(Later.Document().Frame()->MaxValue, Extended(30000));
}

// After each Undo and Redo the frame holds the values a load of the picture shown would give
// (a 16-bit frame's samples, an 8-bit picture's grey levels), though only the rows changed since
// they were last taken are taken again.
TEST(Session, FrameAfterUndoIsThePictureShown)
{
    Folder F;
    F.Dir.Write("star.fits", StarFits());
    WriteBmpFile(Sky(150, 100), F.Dir.File("sky.bmp"));
    for (const char *Name : {"star.fits", "sky.bmp"}) {
        SCOPED_TRACE(Name);
        TSession Session(F.Work);
        Session.Open(F.Dir.File(Name));
        const auto Click = [&](QPoint At) { Session.Run(ReleaseStep(At, At, {30, 6, 5})); };
        // The clicks between leave the frame as it was: a treatment never changes it.
        const std::function<void()> Steps[] = {
            [&] { Click({18, 14}); Click({5, 5}); Session.Undo(); },
            [&] { Session.Undo(); },
            [&] { Session.Redo(); },
            [&] { Click({30, 20}); Session.Undo(); },
            [&] { Session.Redo(); },
        };
        for (const auto &Step : Steps) {
            Step();
            OTrame Fresh;
            if (const TDeepLayer *Deep = Session.Picture().Deep())
                Fresh.TakeLayerValues(*Deep);
            else
                Fresh.TakePictureValues(Session.Picture().Picture());
            const OTrame &Frame = *Session.Document().Frame();
            ASSERT_EQ(Frame.MaxValue, Fresh.MaxValue);
            for (int X = 0; X <= Frame.LastX; ++X)
                for (int Y = 0; Y <= Frame.LastY; ++Y)
                    ASSERT_EQ(Frame.Data[X][Y], Fresh.Data[X][Y]) << X << ", " << Y;
        }
    }
}

// Unsaved is the picture shown being another than the one last opened, reloaded or saved:
// Undo back to it is no change.
TEST(Session, UnsavedIsAnotherPictureThanTheSavedOne)
{
    Folder F;
    WriteBmpFile(Sky(60, 40), F.Dir.File("sky.bmp"));
    TSession Session(F.Work);
    const auto Click = [&] { Session.Run(ReleaseStep(Stars[0], Stars[0], {})); };
    const auto Undo = [&] { Session.Undo(); };
    const auto Redo = [&] { Session.Redo(); };
    const auto Save = [&] { Session.Save(F.Dir.File("saved.bmp")); };
    const auto Reload = [&] { Session.Reload(); };
    const struct
    {
        const char *Name;
        std::function<void()> Command;
        bool Unsaved;
    } Steps[] = {
        {"opened", [&] { Session.Open(F.Dir.File("sky.bmp")); }, false},
        {"a click", Click, true},
        {"Undo back to the opened picture", Undo, false},
        {"Redo", Redo, true},
        {"saved", Save, false},
        {"Undo from the saved picture", Undo, true},
        {"Redo back to it", Redo, false},
        {"reloaded", Reload, false},
        {"Undo of the reload", Undo, true},
    };
    for (const auto &Step : Steps) {
        Step.Command();
        EXPECT_EQ(Session.Unsaved(), Step.Unsaved) << Step.Name;
    }
}

// A working folder that fills in the middle of a session: the picture is treated, undone and
// redone all the same; the oldest steps that find no room go, said once; the working files
// that cannot be written are said once, with why, and leave nothing half-written.
TEST(Session, FolderThatFillsCostsNoStep)
{
    Folder F;
    F.Dir.Write("star.fits", StarFits());
    TSession Session(F.Work, 1);
    Session.Open(F.Dir.File("star.fits"));
    std::vector<Bitmap24> After{Session.Picture().Picture()};
    const QPoint Clicks[] = {{18, 14}, {5, 5}, {30, 20}, {10, 25}, {35, 5}};
    {
        const WritesCutShort Full;
        for (const QPoint &At : Clicks) {
            Session.Run(ReleaseStep(At, At, {30, 6, 5}));
            After.push_back(Session.Picture().Picture());
        }
        EXPECT_TRUE(Session.TakeNotice().startsWith("Historique raccourci, les étapes les plus anciennes retirées : "));
        EXPECT_EQ(Session.TakeNotice(), "") << "said once";
        EXPECT_EQ(Session.UndoSteps(), 1) << "only the step in memory is left";
        ASSERT_TRUE(Session.Undo());
        EXPECT_EQ(Session.Picture().Picture(), After[After.size() - 2]);
        ASSERT_TRUE(Session.Redo());
        EXPECT_EQ(Session.Picture().Picture(), After.back());

        const QString Failure =
            QStringLiteral("Impossible de créer le fichier %1 (disque plein ou écriture interrompue)").arg(Session.UndoFile());
        Session.WriteWorkFilesInBackground();
        Session.Finish();
        EXPECT_EQ(Session.TakeNotice(), Failure);
        EXPECT_EQ(F.Files(), QStringList()) << "nothing half-written";
        Session.WriteWorkFilesInBackground();
        Session.Finish();
        EXPECT_EQ(Session.TakeNotice(), "") << "the same failure is said once";
        EXPECT_NO_THROW(Session.WriteWorkFiles()) << "nor at the end";
        EXPECT_EQ(Session.UndoSteps(), 1) << "a failed write costs no step";
        EXPECT_EQ(Session.Picture().Picture(), After.back());
    }
    // Room again: the files come.
    Session.WriteWorkFiles();
    EXPECT_EQ(F.Files(), (QStringList{"@.bmp", "@.fits", "@r.bmp", "@r.fits"}));
}

// A twin that cannot be written leaves its bitmap whole: the end of the session goes on, and the
// status line says which twin and why.
TEST(Session, TwinNotWrittenIsSaidNotRaised)
{
    Folder F;
    F.Dir.Write("star.fits", StarFits());
    TSession Session(F.Work);
    Session.Open(F.Dir.File("star.fits"));
    Session.Run(ReleaseStep({18, 14}, {18, 14}, {30, 6, 5}));
    QDir().mkdir(F.Work + "/@r.fits");
    EXPECT_NO_THROW(Session.WriteWorkFiles());
    EXPECT_EQ(Session.TakeNotice(),
              QStringLiteral("Impossible de créer le fichier %1/@r.fits (un dossier porte ce nom)").arg(QFileInfo(F.Work).absoluteFilePath()));
    EXPECT_EQ(F.Files(), (QStringList{"@.bmp", "@.fits", "@r.bmp"}));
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
    Session.Run(ReleaseStep(Stars[0], Stars[0], Settings));
    Session.Run(ReleaseStep({60, 50}, {80, 70}, Settings));
    Settings.Options.Target = TTarget::Bright;
    Settings.Options.Strength = 40;
    Session.Run(AutoStep(Settings));
    Settings.Options.Target = TTarget::Stars;
    Session.Run(ReleaseStep({0, 0}, {149, 99}, Settings));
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

// The stars a whole-stars Auto took out, exported and put back whole, give the picture as
// opened, sample for sample, in a step of their own that Undo takes back; the share tried again
// stays that step and is what a first add at that share makes.
TEST(Session, StarsLayerPutBackGivesThePictureAsOpened)
{
    const struct
    {
        const char *Name;
        const char *Extension;
        PictureHolder Picture;
    } Cases[] = {
        {"16-bit FITS", "fits", LayerField(1, true)},
        {"16-bit TIFF in colour", "tif", LayerField(3, true)},
        {"8-bit BMP", "bmp", LayerField(3, false)},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Folder F;
        const QString Picture = F.Dir.File(QStringLiteral("field.") + Case.Extension);
        const QString Layer = F.Dir.File(QStringLiteral("layer.") + Case.Extension);
        WritePictureFile(Case.Picture, Picture);
        TSession Session(F.Work);
        Session.Open(Picture);
        const PictureHolder Opened = CopyOf(Session.Picture());
        ASSERT_GT(Session.Run(AutoStep(WholeStars())).Stars.Stars, 0);
        const PictureHolder Starless = CopyOf(Session.Picture());
        Session.ExportStars(Layer);

        Session.Run(StarsPutBack(Layer, 100));
        ExpectSamePicture(Session.Picture(), Opened);
        EXPECT_EQ(Session.UndoLabel(), QStringLiteral("Étoiles ajoutées"));
        EXPECT_EQ(Session.UndoSteps(), 2);

        ASSERT_TRUE(Session.RetakeAddedStars(50));
        TSession Half(F.Dir.File("half"));
        Half.Open(Picture);
        Half.Run(AutoStep(WholeStars()));
        Half.Run(StarsPutBack(Layer, 50));
        ExpectSamePicture(Session.Picture(), Half.Picture());
        EXPECT_FALSE(Session.Picture().Picture() == Starless.Picture());
        EXPECT_EQ(Session.UndoSteps(), 2) << "the same step";
        EXPECT_EQ(Session.RedoSteps(), 0);

        ASSERT_TRUE(Session.Undo());
        ExpectSamePicture(Session.Picture(), Starless);
        EXPECT_FALSE(Session.RetakeAddedStars(100)) << "only right after the stars were added";
        ASSERT_TRUE(Session.Redo());
        ExpectSamePicture(Session.Picture(), Half.Picture());
    }
}

// A layer that cannot be put back, or cannot be written as asked, is refused with the picture
// and its history as they were and no file written.
TEST(Session, StarsLayerRefusalsLeaveEverythingAsItWas)
{
    Folder F;
    WritePictureFile(LayerField(1, true), F.Dir.File("grey.fits"));
    WritePictureFile(LayerField(3, true), F.Dir.File("colour.fits"));
    F.Dir.Write("garbage.fits", QByteArray(4000, 'x'));
    TStarFieldOptions Small;
    Small.Width = 60;
    Small.Height = 50;
    WritePictureFile(MakeStarField(Small, {}).Picture(), F.Dir.File("small.fits"));
    {
        // Leaves the working files a later run loads as they stand.
        TSession Earlier(F.Work);
        Earlier.Open(F.Dir.File("grey.fits"));
        Earlier.Run(AutoStep(WholeStars()));
    }
    const auto Opened = [&](TSession &Session) {
        Session.Open(F.Dir.File("grey.fits"));
        Session.Run(AutoStep(WholeStars()));
    };
    const struct
    {
        const char *Name;
        std::function<void(TSession &)> Start;
        std::function<void(TSession &)> Command;
        const char *Said;
    } Cases[] = {
        {"a layer of another size", Opened, [&](TSession &S) { S.Run(StarsPutBack(F.Dir.File("small.fits"), 100)); },
         "La couche d'étoiles (60 x 50, 1 canal) n'a pas la taille de l'image (120 x 90, 1 canal)"},
        {"a layer of other channels", Opened, [&](TSession &S) { S.Run(StarsPutBack(F.Dir.File("colour.fits"), 100)); },
         "(120 x 90, 3 canaux) n'a pas la taille de l'image (120 x 90, 1 canal)"},
        {"an unreadable layer", Opened, [&](TSession &S) { S.Run(StarsPutBack(F.Dir.File("garbage.fits"), 100)); }, "garbage.fits"},
        {"a FITS picture's layer as TIFF", Opened, [&](TSession &S) { S.ExportStars(F.Dir.File("layer.tif")); },
         "La couche d'étoiles d'une image FITS a des valeurs négatives : elle ne s'enregistre qu'en FITS (layer.tif)"},
        {"no picture", [](TSession &) {}, [&](TSession &S) { S.ExportStars(F.Dir.File("layer.fits")); },
         "Aucune image chargée"},
        {"no picture to add to", [](TSession &) {}, [&](TSession &S) { S.Run(StarsPutBack(F.Dir.File("grey.fits"), 100)); },
         "Aucune image chargée"},
        {"a working file as it stands", [](TSession &S) { S.Undo(); },
         [&](TSession &S) { S.ExportStars(F.Dir.File("layer.fits")); }, "Image reprise d'une session précédente"},
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSession Session(F.Work);
        Case.Start(Session);
        const PictureHolder Before = CopyOf(Session.Picture());
        const int Steps = Session.UndoSteps();
        const QString Label = Session.UndoLabel();
        EXPECT_TRUE(RefusalOf([&] { Case.Command(Session); }).contains(QString::fromUtf8(Case.Said)));
        ExpectSamePicture(Session.Picture(), Before);
        EXPECT_EQ(Session.UndoSteps(), Steps);
        EXPECT_EQ(Session.UndoLabel(), Label);
        EXPECT_FALSE(Session.RetakeAddedStars(50));
        EXPECT_FALSE(QFileInfo::exists(F.Dir.File("layer.tif")) || QFileInfo::exists(F.Dir.File("layer.fits")));
    }
}
