/*
 * Drives the main window through mouse clicks, keys and scripted file dialogs, then checks what it
 * shows, its status line, its message boxes and the files it leaves. The tests below build their
 * own window with a folder to work in, so nothing carries over between them but two constant
 * pictures. A command that needs a file name takes it from answers queued beforehand, and a
 * watcher for a message box has to be in place before the command that raises the box. The undo
 * and redo files reach the disk when the window closes or WriteWorkFiles is called, so a test that
 * reads back what a command left in them does one of these first.
 */
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include "BmpFile.h"
#include "PictureArea.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>

namespace {

// Six different colours, so a flipped, shifted or mirrored picture cannot pass for the right one.
// A row of 3 pixels takes 9 bytes, which BMP pads to 12, so the padding is exercised too.
const Bitmap24 Sky = MakePicture(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0F1F2F});
// Differs from Sky in size as well as colour, so a comparison cannot mistake one for the other.
const Bitmap24 Moon = SolidPicture(4, 5, 0xC0C0C0);

// Gives a path the form the error messages quote. QFileInfo works this out from the path alone, so
// it also serves for a file that does not exist.
QString FullPath(const QString &Path)
{
    return QFileInfo(Path).absoluteFilePath();
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test it is named after. The class has no fields, so the tests do not depend on their
// order.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Pins the starting values that later tests count on: sensitivity 10 and radius 8 are the
    // numbers UndoRedoStepByStep uses to work out its expected pictures, and
    // FactorSliderRunsDownFromOne starts from 5.
    void StartsWithCaptionLabelsAndHiddenPicture()
    {
        Session S;
        QCOMPARE(S.Form.windowTitle(), QStringLiteral("Quivan V0.0.7d"));
        QCOMPARE(S.Form.Label1->text(), QStringLiteral("Sensibilité : 10"));
        QCOMPARE(S.Form.Label2->text(), QStringLiteral("Rayon : 8"));
        QCOMPARE(S.Form.TrackBar3->value(), 5);
        QVERIFY(!S.Form.Image1->isVisible());
        QVERIFY(S.Form.lbl1->text().isEmpty());
        QVERIFY(S.Form.Session().Document().Frame() == nullptr);
    }

    // A first run opens on two thirds of the screen (never less than its controls need), in
    // its middle: room for a picture.
    void FirstWindowTakesTwoThirdsOfTheScreen()
    {
        Session S;
        const QRect Screen = S.Form.screen()->availableGeometry();
        // Integer division drops the remainder: a screen 1366 wide gives 2732 / 3 = 910.
        QCOMPARE(S.Form.width(), Screen.width() * 2 / 3);
        // The height is checked as a range because on a low screen the controls may need more than
        // two thirds.
        QVERIFY(S.Form.height() >= Screen.height() * 2 / 3 && S.Form.height() <= Screen.height());
        // Placed before it has a frame: off the middle by the frame's width at most.
        QVERIFY(qAbs(S.Form.frameGeometry().center().x() - Screen.center().x()) <= 4);
        QVERIFY(qAbs(S.Form.frameGeometry().center().y() - Screen.center().y()) <= 4);
    }

    // Rows hold x, y, width and height. The places depend on each other: Button1 ends at 269 + 42
    // = 311, where Button5 starts, and the two together are as wide as Button2 below them, 84.
    void ControlsSitWhereDesigned_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QRect>("Place");
        QTest::newRow("Image3") << "Image3" << QRect(5, 0, 100, 101);
        QTest::newRow("TrackBar1") << "TrackBar1" << QRect(110, 0, 156, 21);
        QTest::newRow("Label1") << "Label1" << QRect(110, 25, 146, 13);
        QTest::newRow("TrackBar2") << "TrackBar2" << QRect(110, 40, 156, 21);
        QTest::newRow("Label2") << "Label2" << QRect(113, 65, 147, 13);
        QTest::newRow("Button1") << "Button1" << QRect(269, 5, 42, 21);
        QTest::newRow("Button5") << "Button5" << QRect(311, 5, 42, 21);
        QTest::newRow("Button2") << "Button2" << QRect(269, 30, 84, 21);
        QTest::newRow("Button3") << "Button3" << QRect(269, 55, 84, 26);
        QTest::newRow("Button4") << "Button4" << QRect(365, 8, 65, 73);
        QTest::newRow("TrackBar3") << "TrackBar3" << QRect(437, 8, 25, 73);
    }

    void ControlsSitWhereDesigned()
    {
        QFETCH(QString, Name);
        QFETCH(QRect, Place);
        Session S;
        // A data row is made before the window exists, so it carries a name, and this table turns
        // the name into the widget. A new row needs an entry here as well: a name not found gives
        // a null pointer, which the comparison below would dereference.
        const QHash<QString, QWidget *> Controls = {
            {"Image3", S.Form.Image3},   {"TrackBar1", S.Form.TrackBar1}, {"Label1", S.Form.Label1},
            {"TrackBar2", S.Form.TrackBar2}, {"Label2", S.Form.Label2},   {"Button1", S.Form.Button1},
            {"Button5", S.Form.Button5}, {"Button2", S.Form.Button2},     {"Button3", S.Form.Button3},
            {"Button4", S.Form.Button4}, {"TrackBar3", S.Form.TrackBar3}};
        QCOMPARE(Controls.value(Name)->geometry(), Place);
    }

    // Both labels are given in each row, so a slider that changed the other one's text would be
    // caught. The page step shows in the second row, where one key takes the sensitivity from 10
    // to 20.
    void LabelsFollowSliders_data()
    {
        QTest::addColumn<QString>("Slider");
        QTest::addColumn<int>("Key");
        QTest::addColumn<QString>("Label1");
        QTest::addColumn<QString>("Label2");
        QTest::newRow("sensitivity to its right end") << "TrackBar1" << int(Qt::Key_End)
                                                      << "Sensibilité : 50" << "Rayon : 8";
        QTest::newRow("sensitivity by a page") << "TrackBar1" << int(Qt::Key_PageUp) << "Sensibilité : 20"
                                               << "Rayon : 8";
        QTest::newRow("radius by a line") << "TrackBar2" << int(Qt::Key_Left) << "Sensibilité : 10"
                                          << "Rayon : 7";
        QTest::newRow("factor changes no text") << "TrackBar3" << int(Qt::Key_Down) << "Sensibilité : 10"
                                                << "Rayon : 8";
    }

    void LabelsFollowSliders()
    {
        QFETCH(QString, Slider);
        QFETCH(int, Key);
        QFETCH(QString, Label1);
        QFETCH(QString, Label2);
        Session S;
        // A name other than the first two falls through to TrackBar3.
        QSlider *Bar = Slider == "TrackBar1" ? S.Form.TrackBar1 : Slider == "TrackBar2" ? S.Form.TrackBar2 : S.Form.TrackBar3;
        const int Before = Bar->value();
        QTest::keyClick(Bar, Qt::Key(Key));
        // Without this, the row for the factor, where no text changes, would pass even if the key
        // did nothing.
        QVERIFY(Bar->value() != Before);
        QCOMPARE(S.Form.Label1->text(), Label1);
        QCOMPARE(S.Form.Label2->text(), Label2);
    }

    // Up lowers the value, from 5 to 4, and Page Down raises it by a page of two, from 4 to 6.
    // This is the reverse of Qt's default for a vertical slider, so the small values are at the
    // top.
    void FactorSliderRunsDownFromOne()
    {
        Session S;
        QTest::keyClick(S.Form.TrackBar3, Qt::Key_Up);
        QCOMPARE(S.Form.TrackBar3->value(), 4);
        QTest::keyClick(S.Form.TrackBar3, Qt::Key_PageDown);
        QCOMPARE(S.Form.TrackBar3->value(), 6);
    }

    void OpensBmp()
    {
        Session S;
        S.Open({S.Bmp("sky.bmp", Sky)});
        QVERIFY(S.Form.Image1->isVisible());
        // Where the picture starts in the window's client, below the controls.
        QCOMPARE(QRect(S.Form.Image1->mapTo(S.Form.centralWidget(), QPoint()), S.Form.Image1->size()),
                 QRect(5, 105, 3, 2));
        COMPARE_PICTURES(S.Shown(), Sky);
        QVERIFY(S.Form.Session().Document().Frame()->HasPixels());
        // A successful Open leaves the opened picture in both working files, once the window
        // closes: not before.
        QVERIFY(!QFileInfo::exists(S.Form.Session().UndoFile()));
        S.Form.close();
        // With no change made since opening, there is no other picture to go back or forward to,
        // so both files hold the same one.
        COMPARE_PICTURES(ReadBack(S.Form.Session().UndoFile()), Sky);
        COMPARE_PICTURES(ReadBack(S.Form.Session().RedoFile()), Sky);
    }

    void OpensFitsAsGrey()
    {
        Session S;
        // The extension in capitals checks that the reader is chosen whatever the case of the
        // name.
        S.Dir.Write("m42.FIT", SmallFits());
        S.Open({S.Dir.File("m42.FIT")});
        // The file's first row is the picture's bottom row.
        COMPARE_PICTURES(S.Shown(), MakePicture(3, 2, {0x999999, 0xCCCCCC, 0xFFFFFF, 0x000000, 0x333333, 0x666666}));
        // The frame keeps the file's own scale, not 0 to 255. Grey on screen is in proportion to
        // this maximum: 0x33 is 51, which is 100 * 255 / 500.
        QCOMPARE(S.Form.Session().Document().Frame()->MaxValue, Extended(500));
    }

    void OpenTakesFirstOfSeveralAndCancelDoesNothing()
    {
        Session S;
        S.Open({S.Bmp("moon.bmp", Moon), S.Bmp("sky.bmp", Sky)});
        COMPARE_PICTURES(S.Shown(), Moon);
        // An empty list stands for a dialog that was cancelled.
        S.Open({});
        COMPARE_PICTURES(S.Shown(), Moon);
        // The count shows that the second Open did run its dialog, so the picture stayed because
        // of the cancel and not because nothing happened.
        QCOMPARE(S.Form.DialogsRun, 2);
    }

    // With no file opened there is no name to reload, hence no extension to choose a reader by,
    // and that is the error the user sees.
    void ReloadBeforeAnyOpenTellsUnknownExtension()
    {
        Session S;
        const auto Box = WatchNextBox();
        QTest::mouseClick(S.Form.Button2, Qt::LeftButton);
        QCOMPARE(Box->Text, QStringLiteral("Extension de fichier inconnue."));
        QCOMPARE(Box->Icon, QMessageBox::Critical);
        QVERIFY(!S.Form.Image1->isVisible());
    }

    // A null Content means the file is not written at all. An empty Message means the text is left
    // unchecked and just the box is required. A %1 in it is filled with the full path.
    void FailedLoadKeepsPictureAndFrame_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QByteArray>("Content");
        QTest::addColumn<QString>("Message");
        QTest::newRow("missing file") << "gone.bmp" << QByteArray() << "Impossible d'ouvrir le fichier %1.";
        QTest::newRow("damaged bitmap") << "bad.bmp" << QByteArray("BM not really a bitmap")
                                        << "Image bitmap incorrecte.";
        QTest::newRow("damaged FITS") << "bad.fit" << QByteArray("SIMPLE  =") << QString();
        QTest::newRow("unknown extension") << "sky.gif" << QByteArray("not looked at")
                                           << "Extension de fichier inconnue.";
    }

    void FailedLoadKeepsPictureAndFrame()
    {
        QFETCH(QString, Name);
        QFETCH(QByteArray, Content);
        QFETCH(QString, Message);
        Session S;
        S.Open({S.Bmp("sky.bmp", Sky)});
        // The address is kept to see that the very same frame survives, not an equal one built
        // again.
        const OTrame *Before = S.Form.Session().Document().Frame();
        if (!Content.isNull())
            S.Dir.Write(Name, Content);

        const auto Box = WatchNextBox();
        S.Open({S.Dir.File(Name)});
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Icon, QMessageBox::Critical);
        if (!Message.isEmpty())
            QCOMPARE(Box->Text, Message.contains("%1") ? Message.arg(FullPath(S.Dir.File(Name))) : Message);
        // Has to come before the two checks that follow: QVERIFY leaves the test when it fails, so
        // Before is dereferenced only while it is still the document's live frame.
        QVERIFY(S.Form.Session().Document().Frame() == Before);
        QVERIFY(Before->HasPixels());
        // LastX is the index of the last column, not the width: 2 for the 3 columns of Sky.
        QCOMPARE(Before->LastX, Sky.Width() - 1);
        QVERIFY(S.Form.Image1->isVisible());
        COMPARE_PICTURES(S.Shown(), Sky);

        // The next load that succeeds starts the working files again from its picture.
        WriteBmpFile(Moon, S.Dir.File(Name.section(u'.', 0, 0) + ".bmp"));
        // The name is cut at its first dot: bad.fit gives bad.bmp, and sky.gif gives sky.bmp,
        // which replaces the picture opened above. LoadImage takes the path directly, so no dialog
        // answer is needed.
        S.Form.LoadImage(S.Dir.File(Name.section(u'.', 0, 0) + ".bmp"));
        S.Form.close();
        COMPARE_PICTURES(ReadBack(S.Form.Session().RedoFile()), Moon);
    }

    // Save writes the picture at the name the filter gives (a table of its own), over a file
    // already there without a question.
    void SaveReplacesAnExistingFile()
    {
        // The dot is in the folder's name and the file's name has none. Looking for an extension
        // in the whole path would find .2005 and add nothing; the result must be
        // photos.2005/old.bmp.
        Session S;
        QDir(S.Dir.File(".")).mkdir("photos.2005");
        S.Dir.Write("photos.2005/old.bmp", "an older file, replaced without a question");
        S.Open({S.Bmp("in.bmp", Sky)});
        S.Form.Answers << QStringList{S.Dir.File("photos.2005/old")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        COMPARE_PICTURES(ReadBack(S.Dir.File("photos.2005/old.bmp")), Sky);
    }

    void SaveWritesNothingWithoutPictureOrWhenCancelled()
    {
        Session S;
        S.Form.Answers << QStringList{S.Dir.File("early.bmp")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(S.Dir.File("early.bmp")));
        S.Open({S.Bmp("in.bmp", Sky)});
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        // Save, Open, Save: the first Save ran its dialog and used up its answer although there
        // was no picture to write. The last one found no answer left, which counts as a cancel.
        QCOMPARE(S.Form.DialogsRun, 3);
        // The picture alone: the working files wait for the window's end.
        QCOMPARE(QDir(S.Dir.File(".")).entryList(QDir::Files), QStringList{"in.bmp"});
    }

    // Undo with no history falls back on the undo file, and here there is none. The failure must
    // leave no redo file behind, since a later Redo would load it as if it were a real step.
    void UndoBeforeAnyPictureWritesNoRedoFile()
    {
        Session S;
        const auto Box = WatchNextBox();
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        QVERIFY(!QFileInfo::exists(S.Form.Session().RedoFile()));
        QCOMPARE(Box->Text, QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(S.Form.Session().UndoFile()));
        QVERIFY(!S.Form.Image1->isVisible());
    }

    void RedoWithoutRedoFileNamesItInErrorBox()
    {
        Session S;
        const auto Box = WatchNextBox();
        QTest::mouseClick(S.Form.Button5, Qt::LeftButton);
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Title, QStringLiteral("Quivan"));
        QCOMPARE(Box->Text, QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(S.Form.Session().RedoFile()));
        QCOMPARE(Box->Icon, QMessageBox::Critical);
        QCOMPARE(Box->Buttons, QStringList{"OK"});
        // The path is absolute and inside the test's own folder, so a run cannot pick up working
        // files from somewhere else.
        QVERIFY(S.Form.Session().RedoFile().startsWith(QFileInfo(S.Dir.File(".")).absoluteFilePath()));
    }

    // The file is written after the window is made, so this also shows that Redo looks on disk
    // when it is clicked, not at start.
    void RedoLoadsFileLeftByEarlierRun()
    {
        Session S;
        WriteBmpFile(Moon, S.Form.Session().RedoFile());
        QTest::mouseClick(S.Form.Button5, Qt::LeftButton);
        QVERIFY(S.Form.Image1->isVisible());
        COMPARE_PICTURES(S.Shown(), Moon);
    }

    // A fresh run's Undo shows the undo file as it stands with its size and format, and leaves
    // Reload nothing it cannot do.
    void UndoInAFreshRunShowsTheWorkingFile()
    {
        Session S;
        WriteBmpFile(Sky, S.Form.Session().UndoFile());
        // The three commands are enabled although no picture is open: for Undo and Redo, an
        // earlier run may have left files to load.
        QVERIFY(S.Form.UndoItem->isEnabled() && S.Form.RedoItem->isEnabled() && S.Form.ReloadItem->isEnabled());
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Sky);
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Annulé : image de la session précédente"));
        // The picture came from a working file and not from one the user opened, so there is
        // nothing to reload.
        QVERIFY(!S.Form.ReloadItem->isEnabled());
        QVERIFY(!S.Form.Button2->isEnabled());
        QVERIFY(!S.Form.UndoItem->isEnabled());
        QVERIFY(S.Form.RedoItem->isEnabled());
        // A picture no file holds yet.
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        S.Open({S.Bmp("moon.bmp", Moon)});
        QVERIFY(Question->Shown);
        QVERIFY(S.Form.ReloadItem->isEnabled());
    }

    // A file the readers refuse: the box says why and names the file, and the picture shown
    // keeps its status line.
    void RefusedOpenKeepsThePictureAndItsStatus_data()
    {
        // The first row promises 100 x 100 pixels, 20,000 bytes at 16 bits each, and supplies
        // three values.
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QByteArray>("Bytes");
        QTest::addColumn<QString>("Says");
        QTest::newRow("a cut FITS") << "cut.fits"
                                    << FitsBuilder().Card("SIMPLE", "T").Card("NAXIS1", "100").Card("NAXIS2", "100").End()
                                           .Int16({1, 2, 3}).Build()
                                    << "Fichier FITS incorrect (%1) : fichier trop court pour ses 100 x 100 pixels.";
        // 4000 bytes are more than one FITS block of 2880, so the refusal is for the missing
        // SIMPLE and not for a file too short to hold a header.
        QTest::newRow("no SIMPLE card") << "plain.fits" << QByteArray(4000, 'a')
                                        << "Fichier FITS incorrect (%1) : ce n'est pas un fichier FITS, il ne commence pas par SIMPLE.";
        QTest::newRow("random bytes named .png") << "noise.png" << QByteArray(500, '\x13') << "Image PNG incorrecte ou incomplète.";
    }

    void RefusedOpenKeepsThePictureAndItsStatus()
    {
        QFETCH(QString, Name);
        QFETCH(QByteArray, Bytes);
        QFETCH(QString, Says);
        StarSession S;
        const Bitmap24 Shown = S.Shown();
        const QString Status = S.Form.StatusText->text();
        // Were the status empty from the start, finding it unchanged at the end would prove
        // nothing.
        QVERIFY(!Status.isEmpty());
        S.Dir.Write(Name, Bytes);
        const auto Box = WatchNextBox();
        S.Open({S.Dir.File(Name)});
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Text, Says.contains("%1") ? Says.arg(FullPath(S.Dir.File(Name))) : Says);
        QCOMPARE(S.Form.StatusText->text(), Status);
        COMPARE_PICTURES(S.Shown(), Shown);
    }

    // Undo back to the picture as opened leaves nothing to save: Open asks nothing. A command
    // that fails leaves the status line saying what it said of the picture still shown.
    void UndoBackToTheOpenedPictureIsNoChange()
    {
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        QVERIFY(S.Form.Session().Unsaved());
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        const QString Before = S.Form.StatusText->text();
        // Catches the first box that opens. If Open asked about saving, that question would be
        // caught in place of the missing file's message and the text below would not match.
        const auto Box = WatchNextBox();
        S.Open({S.Dir.File("gone.bmp")});
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Text, QStringLiteral("Impossible d'ouvrir le fichier %1.").arg(FullPath(S.Dir.File("gone.bmp"))));
        QCOMPARE(S.Form.StatusText->text(), Before);
    }

    // Back and forth through the history: the working files, as the window's end would leave
    // them, hold what the next Undo brings back and what the next Redo brings back; a one-step
    // run gives the files it always gave. A1 and A2 are the pictures after a first and a
    // second click.
    void UndoRedoStepByStep()
    {
        Session S;
        const Bitmap24 A = StarField();
        // The expected pictures are computed apart from the window, with the sliders' starting
        // values: radius 8 and sensitivity 10 / 100. The second one starts from the result of the
        // first, as the clicks do.
        const Bitmap24 A1 = Released(A, {40, 30}, {40, 30}, 8, Extended(10) / 100);
        const Bitmap24 A2 = Released(A1, {25, 15}, {25, 15}, 8, Extended(10) / 100);
        // If a click changed nothing, the table below could not tell one step from the next.
        QVERIFY(!(A1 == A) && !(A2 == A1));
        const auto Change = [&](QPoint At) { Drag(S.Form.Image1, At, At); };
        const auto Undo = [&] { QTest::mouseClick(S.Form.Button1, Qt::LeftButton); };
        const auto Redo = [&] { QTest::mouseClick(S.Form.Button5, Qt::LeftButton); };
        struct Step
        {
            // The three pictures are references, so the bitmaps declared above have to outlive the
            // table. Undo and Redo here are the expected contents of the two files, not the
            // commands of the same names.
            const char *Name;
            std::function<void()> Command;
            const Bitmap24 &Shown, &Undo, &Redo;
        };
        // At the bottom of the history the undo file holds the picture shown. At the top, the redo
        // file depends on how one got there: after a change it holds the picture before that
        // change, the same as the undo file, and after a Redo it holds the picture shown. So A2
        // reached by a click goes with A1 and A1, but A2 reached by Redo goes with A1 and A2.
        const Step Steps[] = {
            {"Open A", [&] { S.Open({S.Bmp("a.bmp", A)}); }, A, A, A},
            {"Undo with nothing to undo", Undo, A, A, A},
            {"change", [&] { Change({40, 30}); }, A1, A, A},
            {"Undo", Undo, A, A, A1},
            {"Redo", Redo, A1, A, A1},
            {"change", [&] { Change({25, 15}); }, A2, A1, A1},
            {"Undo", Undo, A1, A, A2},
            {"Undo again", Undo, A, A, A1},
            {"Undo at the bottom", Undo, A, A, A1},
            {"Redo", Redo, A1, A, A2},
            {"Redo again", Redo, A2, A1, A2},
            {"Redo at the top", Redo, A2, A1, A2},
        };
        // One window goes through the whole table, so a row starts from where the row before it
        // ended, and rows cannot be moved or removed alone. Writing the working files after each
        // step also checks that doing so leaves the history as it was.
        for (const Step &Now : Steps) {
            Now.Command();
            const QByteArray Where = QByteArray("after ") + Now.Name + ": ";
            QVERIFY2(S.Shown() == Now.Shown, (Where + FirstDifference(Now.Shown, S.Shown()).c_str()).constData());
            S.Form.Session().WriteWorkFiles();
            QVERIFY2(ReadBack(S.Form.Session().UndoFile()) == Now.Undo, (Where + "undo file").constData());
            QVERIFY2(ReadBack(S.Form.Session().RedoFile()) == Now.Redo, (Where + "redo file").constData());
        }
    }

    // Reload asks before it drops changes, and is a step of its own: Undo brings them back.
    void ReloadAsksAndIsAStep()
    {
        Session S;
        const Bitmap24 A = StarField();
        S.Open({S.Bmp("a.bmp", A)});
        Drag(S.Form.Image1, {40, 30}, {40, 30});
        const Bitmap24 A1 = S.Shown();
        Drag(S.Form.Image1, {25, 15}, {25, 15});
        const Bitmap24 A2 = S.Shown();
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        QTest::mouseClick(S.Form.Button2, Qt::LeftButton);
        QCOMPARE(Question->Text, QStringLiteral("Enregistrer les modifications ?"));
        COMPARE_PICTURES(S.Shown(), A);
        // The history is now A, A1, A2 and A again from the reload. The first Undo takes back the
        // reload and gives A2, the second takes back the click and gives A1, so "Non" dropped the
        // question and not the steps.
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), A2);
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), A1);
    }

    // The working file's twin gives the frame its full-depth values back, not the grey levels
    // of the 8-bit working bitmap.
    void UndoAfterFitsKeepsItsValues()
    {
        // The four values are far above 255, so a frame rebuilt from the 8-bit bitmap would show:
        // 1000 out of 4000 would come back as a grey of about 64.
        Session S;
        S.Dir.Write("m42.fit", FitsBuilder()
                                   .Card("NAXIS1", "2")
                                   .Card("NAXIS2", "2")
                                   .End()
                                   .Int16({1000, 2000, 3000, 4000})
                                   .PadToBlock()
                                   .Build());
        S.Open({S.Dir.File("m42.fit")});
        const Bitmap24 Opened = S.Shown();
        QCOMPARE(S.Form.Session().Document().Frame()->MaxValue, Extended(4000));
        Drag(S.Form.Image1, {0, 0}, {1, 1});
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Opened);
        QCOMPARE(S.Form.Session().Document().Frame()->MaxValue, Extended(4000));
        // The column comes first, then the row counted from the top. The file's first value
        // belongs to the bottom row, so in a 2 x 2 picture it is found at column 0, row 1.
        QCOMPARE(S.Form.Session().Document().Frame()->Data[0][1], Extended(1000));
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Annulé : Rectangle"));
        QTest::mouseClick(S.Form.Button5, Qt::LeftButton);
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Rétabli : Rectangle"));
        // A Redo with nothing left is told in the status line, with no box to dismiss.
        QTest::mouseClick(S.Form.Button5, Qt::LeftButton);
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Rien à rétablir"));
    }

    // Only the picture scrolls, in its own area: every control keeps its place in the window,
    // at any zoom.
    void LargePictureScrollsUnderControlsKeptInView()
    {
        Session S;
        S.Open({S.Bmp("big.bmp", SolidPicture(900, 1000, 0x202020))});
        QCOMPARE(S.Form.Image1->size(), QSize(900, 1000));
        auto *Scroller = static_cast<QScrollArea *>(S.Form.PictureScroller);
        // Lets the layout settle, since the scroll bars appear only once the area knows the
        // picture's new size.
        QCoreApplication::processEvents();
        QVERIFY(Scroller->verticalScrollBar()->isVisible());
        QVERIFY(Scroller->horizontalScrollBar()->isVisible());
        const QList<QPoint> Before = ControlPlaces(S.Form);
        const QPoint PictureBefore = S.Form.Image1->mapTo(&S.Form, QPoint());
        Scroller->verticalScrollBar()->setValue(200);
        Scroller->horizontalScrollBar()->setValue(150);
        // Scrolling right and down moves the picture left and up, hence the subtraction.
        QCOMPARE(S.Form.Image1->mapTo(&S.Form, QPoint()), PictureBefore - QPoint(150, 200));
        QCOMPARE(ControlPlaces(S.Form), Before);
        // The area's scroll bars reach the window's right edge and its status line.
        QCOMPARE(Scroller->geometry().right(), S.Form.centralWidget()->width() - 1);
        // QRect counts its last pixel as inside, so bottom() is one less than the height, as
        // right() is one less than the width.
        QCOMPARE(Scroller->geometry().bottom(), S.Form.centralWidget()->height() - 1);
        // Zoomed in and scrolled far, still.
        S.Form.ZoomTo(2);
        // At zoom 2 the picture is 1800 x 2000. A scroll bar holds a value to its own range, so
        // these numbers mean "far" and need not be reached exactly.
        Scroller->verticalScrollBar()->setValue(1500);
        Scroller->horizontalScrollBar()->setValue(1000);
        QCOMPARE(ControlPlaces(S.Form), Before);
    }

    // With no picture there is nothing to save, so Quit closes at once, with no question to
    // answer.
    void QuitClosesBeforeAnyPicture()
    {
        Session S;
        Choose(S.Form.Quitter);
        QVERIFY(!S.Form.isVisible());
    }

    // Closing hides the window but does not destroy it: it belongs to the Session, so it can still
    // be asked for its document, and in other tests for the paths of its working files.
    void ClosingDropsFrame()
    {
        Session S;
        S.Open({S.Bmp("sky.bmp", Sky)});
        S.Form.close();
        QVERIFY(S.Form.Session().Document().Frame() == nullptr);
    }
};

// Supplies the program's entry point for this class. The class has Q_OBJECT inside a .cpp file, so
// the code moc generates for it has to be included after it, or the program would not link.
QUIVAN_UI_TEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
