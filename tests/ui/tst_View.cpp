// Seeing the picture and judging the work: zoom, scrolling, before/after, the status line, the
// save question, Auto's progress, shortcuts and the file dialogs.
#include "AutoReduce.h"
#include "FrenchNumbers.h"
#include "PictureArea.h"
#include "PictureView.h"
#include "Release.h"
#include "StatusTexts.h"
#include "UiTest.h"

#include "BmpFile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QSignalSpy>
#include <QMenuBar>
#include <QMenu>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

namespace {

// Converted before dividing, since 10 / 100 in integers would give 0.
const Extended Sensitivity = Extended(10) / 100;

// The visible window onto the scrolled picture. Positions written as At in the tests are in its
// coordinates and go through mapFrom or mapToGlobal before use.
QWidget *Viewport(const TFormMain &Form)
{
    return Form.PictureScroller->viewport();
}

// The two bar values together give the view pixel at the top left corner of the viewport, in
// zoomed pixels and not picture pixels: 640 at 16:1 is picture column 40.
QPoint Scrolled(const TFormMain &Form)
{
    return {Form.PictureScroller->horizontalScrollBar()->value(), Form.PictureScroller->verticalScrollBar()->value()};
}

// A scroll bar clamps what it is given to its range, so a place out of reach is silently cut
// short. Callers that depend on the exact place compare Scrolled with it afterwards.
void ScrollTo(TFormMain &Form, QPoint To)
{
    Form.PictureScroller->horizontalScrollBar()->setValue(To.x());
    Form.PictureScroller->verticalScrollBar()->setValue(To.y());
}

// What the view shows, one QRgb a view pixel.
QImage Seen(PictureView *View)
{
    // One fixed format lets two grabs be compared whole with ==. Its top byte is filler, hence the
    // 0xFFFFFF masks where single pixels are compared with colours.
    return View->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Ctrl and one notch of the wheel, up to zoom in, at a point of the picture's area.
void CtrlWheel(TFormMain &Form, QPoint At, int Notch)
{
    // Qt counts a wheel's turn in eighths of a degree, and a usual notch of 15 degrees makes 120.
    // The sign of Notch gives the direction.
    QWheelEvent Event(At, Viewport(Form)->mapToGlobal(At), QPoint(), QPoint(0, 120 * Notch), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    // Delivered synchronously, so a caller can read the new zoom and scroll as soon as this
    // returns.
    QApplication::sendEvent(Viewport(Form), &Event);
}

// Visible popups, such as a completion list left behind.
int VisiblePopups()
{
    int Count = 0;
    // Qt lists hidden top-level widgets too, so a closed list that still exists must be told from
    // an open one by its visibility.
    for (QWidget *Window : QApplication::topLevelWidgets())
        if (Window->isVisible() && Window->windowType() == Qt::Popup)
            ++Count;
    return Count;
}

} // namespace

// Lets Extended travel through a QTest data column and QFETCH, as FrenchNumbers needs. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Extended)

class TestView : public QObject
{
    Q_OBJECT

private slots:
    // A press at a view position v reaches the pixel floor(v / zoom), whatever the scrolling:
    // the same treatment as a click on that pixel at 1:1.
    void PressReachesPicturePixelAtEveryZoom_data()
    {
        // Step is the power of two of the zoom, negative below 1:1. Scroll and At are in view
        // pixels, Pixel in the picture's.
        QTest::addColumn<int>("Step");
        QTest::addColumn<QPoint>("Scroll");
        QTest::addColumn<QPoint>("At");
        QTest::addColumn<QPoint>("Pixel");
        QTest::newRow("1:1") << 0 << QPoint(0, 0) << QPoint(40, 30) << QPoint(40, 30);
        QTest::newRow("2:1") << 1 << QPoint(0, 0) << QPoint(81, 61) << QPoint(40, 30);
        QTest::newRow("4:1 scrolled down") << 2 << QPoint(0, 30) << QPoint(100, 91) << QPoint(25, 30);
        // Across, (150 + 123) / 8 = 34.1, and down, (100 + 77) / 8 = 22.1, which floor to (34,
        // 22).
        QTest::newRow("8:1 scrolled both ways") << 3 << QPoint(150, 100) << QPoint(123, 77) << QPoint(34, 22);
        QTest::newRow("16:1 scrolled both ways") << 4 << QPoint(640, 400) << QPoint(71, 39) << QPoint(44, 27);
        // (640 + 79) / 16 = 44.9 and (400 + 47) / 16 = 27.9: one view pixel further either way
        // would be picture pixel 45 or 28, so rounding instead of flooring fails here.
        QTest::newRow("16:1 last view pixel of a picture pixel") << 4 << QPoint(640, 400) << QPoint(79, 47)
                                                                 << QPoint(44, 27);
        QTest::newRow("1:2") << -1 << QPoint(0, 0) << QPoint(20, 15) << QPoint(40, 30);
        QTest::newRow("1:2, odd place") << -1 << QPoint(0, 0) << QPoint(29, 7) << QPoint(58, 14);
        // The field of 60 x 50 is just 2 x 2 view pixels at this zoom, and (1, 1) is the last of
        // them, standing for the picture from (32, 32) on.
        QTest::newRow("1:32") << -5 << QPoint(0, 0) << QPoint(1, 1) << QPoint(32, 32);
    }

    // Checks the same position twice, through the coordinates read out on a move and through the
    // picture a click leaves, so that the readout and the treatment cannot disagree on the pixel.
    void PressReachesPicturePixelAtEveryZoom()
    {
        QFETCH(int, Step);
        QFETCH(QPoint, Scroll);
        QFETCH(QPoint, At);
        QFETCH(QPoint, Pixel);
        StarSession S;
        // Small enough for the star field to scroll from 4:1 on.
        S.Form.resize(300, 300);
        // The layout follows the resize when events are processed, and the viewport's size sets
        // how far the bars can go.
        QCoreApplication::processEvents();
        S.Form.ZoomTo(Step);
        ScrollTo(S.Form, Scroll);
        // Checks the set-up: had a bar clamped the request, At would lie over another pixel than
        // the row expects.
        QCOMPARE(Scrolled(S.Form), Scroll);
        // From the viewport to the view itself, which adds what is scrolled away: with (640, 400)
        // scrolled, (71, 39) becomes (711, 439).
        const QPoint OnView = S.Form.Image1->mapFrom(Viewport(S.Form), At);
        QTest::mouseMove(S.Form.Image1, OnView);
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (%1, %2)").arg(Pixel.x()).arg(Pixel.y()));
        QTest::mouseClick(S.Form.Image1, Qt::LeftButton, {}, OnView);
        // A click is a release at the pixel of the press, hence Pixel given twice.
        COMPARE_PICTURES(S.Shown(), Released(S.Original, Pixel, Pixel, 8, Sensitivity));
    }

    // Below 1:1 each view pixel is the rounded mean of what it covers, fewer pixels along the
    // right edge; above, each pixel a square; at 1:1 the picture itself.
    void ViewShowsReducedOrSquarePixels()
    {
        Session S;
        // Colours go in row by row from the top: the first three make row 0, and 0x0F1F2F is the
        // pixel at (2, 1).
        S.Open({S.Bmp("sky.bmp", MakePicture(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0F1F2F}))});
        QImage View = Seen(S.Form.Image1);
        QCOMPARE(View.size(), QSize(3, 2));
        QCOMPARE(View.pixel(2, 1) & 0xFFFFFF, 0x0F1F2Fu);
        S.Form.ZoomTo(-1);
        View = Seen(S.Form.Image1);
        // Halved and rounded up: 3 columns become 2, the second covering a single picture column,
        // and 2 rows become 1.
        QCOMPARE(View.size(), QSize(2, 1));
        // Red is (0x10 + 0x40 + 0xA0 + 0xD0) / 4 = 448 / 4 = 112 = 0x70; green and blue come out
        // the same way as 0x80 and 0x90.
        QCOMPARE(View.pixel(0, 0) & 0xFFFFFF, 0x708090u);
        // Just two pixels lie under this one, and the divisor must be 2 and not 4. Red is (0x70 +
        // 0x0F) / 2 = 63.5, rounded up to 64 = 0x40.
        QCOMPARE(View.pixel(1, 0) & 0xFFFFFF, 0x405060u);
        S.Form.ZoomTo(1);
        View = Seen(S.Form.Image1);
        QCOMPARE(View.size(), QSize(6, 4));
        // The four view pixels of picture pixel (2, 1): columns 4 and 5, rows 2 and 3.
        for (const QPoint &At : {QPoint(4, 2), QPoint(5, 2), QPoint(4, 3), QPoint(5, 3)})
            QCOMPARE(View.pixel(At) & 0xFFFFFF, 0x0F1F2Fu);
        // (3, 3) halves and floors to picture pixel (1, 1), the left neighbour: the edge between
        // two squares is sharp, with no blending.
        QCOMPARE(View.pixel(3, 3) & 0xFFFFFF, 0xD0E0F0u);
    }

    // Below 1:1 the band is drawn over the view at its scale: every pixel of its outline black
    // or white, where the sky is a dim grey; once the drag is over, the sky again.
    void BandDrawnAtViewScale()
    {
        StarSession S;
        S.Form.ZoomTo(-2);
        // Taken before the press, as the reference for the inside of the band and for the view
        // once the band is gone.
        const QImage Sky = Seen(S.Form.Image1);
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(2, 2));
        QTest::mouseMove(S.Form.Image1, QPoint(10, 8));
        // At 1:4 a view pixel is four picture pixels wide: (2, 2) to (10, 8) selects (8, 8) to
        // (40, 32).
        QCOMPARE(S.Selection(), (TRect{8, 8, 40, 32}));
        QImage Banded = Seen(S.Form.Image1);
        // Corners and points along all four sides of the band, in view pixels. Either colour is
        // accepted because the outline may alternate between them.
        for (const QPoint &On : {QPoint(2, 2), QPoint(6, 2), QPoint(10, 5), QPoint(10, 8), QPoint(4, 8), QPoint(2, 6)}) {
            const QRgb Colour = Banded.pixel(On) & 0xFFFFFF;
            QVERIFY2(Colour == 0 || Colour == 0xFFFFFF, qPrintable(QStringLiteral("(%1, %2)").arg(On.x()).arg(On.y())));
        }
        // The inside of the band is left as it was.
        QCOMPARE(Banded.pixel(6, 5), Sky.pixel(6, 5));
        // Called with the mouse button still down: the band has to be gone from the view before
        // any release.
        S.Form.Apropos1Click();
        QCOMPARE(Seen(S.Form.Image1), Sky);
        // Let go after the comparison, since a release that ends a live drag runs a treatment and
        // would change the view compared with Sky.
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(10, 8));
    }

    // Goes past both ends on purpose, to show that the steps stop there, then checks the size of
    // the view at each end.
    void ZoomStepsArePowersOfTwoFromOneThirtySecondToSixteen()
    {
        Session S;
        S.Open({S.Bmp("big.bmp", SolidPicture(900, 1000, 0x202020))});
        QCOMPARE(S.Form.ZoomLabel->text(), QStringLiteral("1:1"));
        // Five steps lead from 1:1 to 1:32; the two more must change nothing.
        for (int I = 0; I < 7; ++I)
            S.Form.ZoomOutItem->trigger();
        QCOMPARE(S.Form.Image1->ZoomStep(), -5);
        // Rounded up so that the last columns and rows stay visible: 900 / 32 = 28.1 gives 29 and
        // 1000 / 32 = 31.25 gives 32.
        QCOMPARE(S.Form.Image1->size(), QSize(29, 32));
        QCOMPARE(S.Form.ZoomLabel->text(), QStringLiteral("1:32"));
        // Nine steps lead from -5 to 4, and the last three must change nothing.
        for (int I = 0; I < 12; ++I)
            S.Form.ZoomInItem->trigger();
        QCOMPARE(S.Form.Image1->ZoomStep(), 4);
        QCOMPARE(S.Form.Image1->size(), QSize(14400, 16000));
        QCOMPARE(S.Form.ZoomLabel->text(), QStringLiteral("16:1"));
        S.Form.ActualSizeItem->trigger();
        QCOMPARE(S.Form.Image1->size(), QSize(900, 1000));
        // The whole picture in the area: the largest step at which it fits.
        S.Form.FitItem->trigger();
        const QSize Room = Viewport(S.Form)->size();
        const QSize Fitted = S.Form.Image1->size();
        QVERIFY(Fitted.width() <= Room.width() && Fitted.height() <= Room.height());
        // The next step would double the size, so if twice the fitted size overflows on one side,
        // no larger step would have fitted.
        QVERIFY(Fitted.width() * 2 > Room.width() || Fitted.height() * 2 > Room.height());
        // Scroll bars are shown or hidden by the layout, which may still be pending after the
        // zoom.
        QCoreApplication::processEvents();
        QVERIFY(!S.Form.PictureScroller->horizontalScrollBar()->isVisible());
        QVERIFY(!S.Form.PictureScroller->verticalScrollBar()->isVisible());
    }

    // The wheel keeps the picture point under the pointer; the keys keep the middle.
    void ZoomKeepsItsPointInPlace()
    {
        Session S;
        S.Open({S.Bmp("big.bmp", SolidPicture(900, 1000, 0x202020))});
        ScrollTo(S.Form, {50, 40});
        CtrlWheel(S.Form, {100, 80}, +1);
        QCOMPARE(S.Form.Image1->ZoomStep(), 1);
        // The pointer was over picture point (50 + 100, 40 + 80) = (150, 120), which lies at (300,
        // 240) in the view at 2:1. Less the pointer's (100, 80), that leaves a scroll of (200,
        // 160).
        QCOMPARE(Scrolled(S.Form), QPoint(200, 160));
        CtrlWheel(S.Form, {100, 80}, -1);
        QCOMPARE(Scrolled(S.Form), QPoint(50, 40));

        // In QRectF because the centre of a QRect is cut to whole pixels, which would add an error
        // of its own to the comparison below.
        const QPointF Middle = QRectF(Viewport(S.Form)->rect()).center();
        const QPointF Before = (QPointF(Scrolled(S.Form)) + Middle);
        S.Form.ZoomInItem->trigger();
        const QPointF After = QPointF(Scrolled(S.Form)) + Middle;
        // At 1:1 a view position is a picture position, so the middle must double. Bars hold whole
        // numbers, which costs up to a pixel.
        QVERIFY(qAbs(After.x() - 2 * Before.x()) <= 1 && qAbs(After.y() - 2 * Before.y()) <= 1);
    }

    // A path typed in full, then Enter: once the dialog has closed, no list of it is left open.
    void OpenDialogLeavesNoCompletionList()
    {
        ScratchDir Dir;
        WriteBmpFile(StarField(), Dir.File("stars.bmp"));
        // The plain window and not the scripted one, because the dialog has to open for real and
        // take keystrokes.
        TFormMain Form(Dir.File("."));
        Form.show();
        bool ListShown = false;
        // Set before the command is chosen: Choose comes back only when the dialog has closed, so
        // whatever is to happen inside must already be waiting.
        WhenModal([&](QWidget *Window) {
            auto *Name = Window->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            // The dialog fills its field once it has read its folder: type after that.
            QTest::qWait(100);
            // Stops at "st", the start of stars.bmp, so that the completer has something to offer.
            QTest::keyClicks(Name, QFileInfo(Dir.File("st")).absoluteFilePath());
            // Gives the list up to 100 x 20 ms, two seconds, and goes on as soon as it is seen.
            for (int Wait = 0; Wait < 100 && !ListShown; ++Wait) {
                QTest::qWait(20);
                ListShown = VisiblePopups() > 0;
            }
            // Completes the path to stars.bmp while the list is still open, the situation in which
            // one could be left behind.
            QTest::keyClicks(Name, QStringLiteral("ars.bmp"));
            QTest::keyClick(Name, Qt::Key_Return);
            // Should Enter not be taken, the test fails instead of waiting for ever.
            if (Window->isVisible())
                Window->close();
        });
        Choose(Form.Ouvrir);
        // Had no list opened, finding none left at the end would prove nothing.
        QVERIFY(ListShown);
        QVERIFY(Form.Session().Document().Frame() != nullptr);
        // Counted before the second dialog opens, as that one could close a leftover list or show
        // one of its own.
        const int PopupsLeft = VisiblePopups();

        // The next time, the name left in the field is selected, to be typed over.
        QString Left;
        QString Selected;
        WhenModal([&](QWidget *Window) {
            auto *Name = Window->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            Left = Name->text();
            Selected = Name->selectedText();
            static_cast<QDialog *>(Window)->reject();
        });
        Choose(Form.Ouvrir);
        // With an empty field the comparison of the selection with the text would hold without
        // proving anything.
        QVERIFY(!Left.isEmpty());
        QCOMPARE(Selected, Left);
        QCOMPARE(PopupsLeft, 0);
    }

    // Oui saves and goes on, Non goes on without saving, Annuler does neither. Every way of
    // leaving the picture gets the three answers twice, the second time by key; Key is 0 in the
    // rows without one.
    void SaveQuestionOnLeavingOrOpening_data()
    {
        QTest::addColumn<QString>("Command");
        QTest::addColumn<QString>("Answer");
        QTest::addColumn<bool>("Saved");
        QTest::addColumn<bool>("GoesOn");
        QTest::addColumn<int>("Key");
        for (const char *Command : {"Quitter", "close box", "Open"}) {
            QTest::addRow("%s, Oui", Command) << Command << "Oui" << true << true << 0;
            QTest::addRow("%s, Non", Command) << Command << "Non" << false << true << 0;
            QTest::addRow("%s, Annuler", Command) << Command << "Annuler" << false << false << 0;
            // From the keyboard: each answer's letter, Escape for none.
            QTest::addRow("%s, O", Command) << Command << "Oui" << true << true << int(Qt::Key_O);
            QTest::addRow("%s, N", Command) << Command << "Non" << false << true << int(Qt::Key_N);
            QTest::addRow("%s, Escape", Command) << Command << "Annuler" << false << false << int(Qt::Key_Escape);
        }
    }

    // The box, the save and the command are checked apart: what the box asked, whether the file
    // was written, and whether the window closed or the other picture came in.
    void SaveQuestionOnLeavingOrOpening()
    {
        QFETCH(QString, Command);
        QFETCH(QString, Answer);
        QFETCH(bool, Saved);
        QFETCH(bool, GoesOn);
        QFETCH(int, Key);
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        const Bitmap24 Treated = S.Shown();
        QVERIFY(S.Form.Session().Unsaved());
        // Prepared before the command, which does not return until the box is answered.
        const auto Box = AnswerNextBox(Answer, Key);
        // Queued ahead of the name for Open below: the save takes place first and must find its
        // own name at the head of the list.
        if (Answer == "Oui")
            S.Form.Answers << QStringList{S.Dir.File("saved.bmp")};
        const QString Other = S.Bmp("other.bmp", SolidPicture(4, 4, 0x808080));
        if (Command == "Open") {
            S.Form.Answers << QStringList{Other};
            Choose(S.Form.Ouvrir);
        } else if (Command == "Quitter") {
            Choose(S.Form.Quitter);
        } else {
            S.Form.close();
        }
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Text, QStringLiteral("Enregistrer les modifications ?"));
        // Sorted because the platform's style decides the order of the buttons.
        QStringList Buttons = Box->Buttons;
        Buttons.sort();
        QCOMPARE(Buttons, (QStringList{"Annuler", "Non", "Oui"}));
        QCOMPARE(QFileInfo::exists(S.Dir.File("saved.bmp")), Saved);
        if (Saved)
            COMPARE_PICTURES(ReadBack(S.Dir.File("saved.bmp")), Treated);
        // The other picture is a grey one of 4 x 4, so the treated picture still being shown means
        // that Open was given up.
        if (Command == "Open")
            QCOMPARE(S.Shown() == Treated, !GoesOn);
        else
            QCOMPARE(S.Form.isVisible(), !GoesOn);
    }

    // Saving and reloading must each clear the unsaved mark. A second treatment between the two
    // sets it again, without which the reload would have nothing to ask about.
    void NoQuestionOnceSavedOrReloaded()
    {
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        S.Form.Answers << QStringList{S.Dir.File("saved.bmp")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        QVERIFY(!S.Form.Session().Unsaved());
        Drag(S.Form.Image1, {25, 15}, {25, 15});
        // The reload drops the second treatment, so it asks first; Non lets it go ahead without
        // saving.
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        QTest::mouseClick(S.Form.Button2, Qt::LeftButton);
        QVERIFY(Question->Shown);
        QVERIFY(!S.Form.Session().Unsaved());
        // A question would wait for an answer that never comes.
        S.Form.close();
        QVERIFY(!S.Form.isVisible());
    }

    // Escape during a long Auto: the boxes treated until then stay, and one Undo gives back the
    // picture before Auto. Meanwhile the hourglass is up and no other command runs.
    void EscapeStopsLongAuto()
    {
        StarSession S;
        // Stars on the scan's first row, so that stopping after it leaves a trace.
        Bitmap24 Picture = S.Original;
        // Three bytes a pixel, all 0xF0: single light grey pixels.
        for (int X : {10, 30, 50})
            std::fill_n(Picture.Row(0) + 3 * X, 3, std::uint8_t(0xF0));
        S.Open({S.Bmp("first-row.bmp", Picture)});
        // These two settings match the two 1s handed to AutoReduce below, so that the window and
        // the expected picture come from the same treatment.
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(1);
        // Without a delay the progress shows at once, even though Auto on so small a picture is
        // soon over.
        S.Form.ProgressDelayMs = 0;
        LoadedFrame Expected;
        LoadPicture(Expected, Picture);
        // The progress callback answers false at its first call, which stops the scan there: the
        // picture expected from an Escape pressed as soon as progress shows.
        AutoReduce(Expected.Frame, Expected.Image, 1, Sensitivity, 1, [](int, int) { return false; });
        // If the part done had changed nothing, a stopped Auto could not be told from one that
        // never started.
        QVERIFY(!(Expected.Image.Picture() == Picture));

        bool HourglassSeen = false;
        QTimer Watch;
        // An interval of 0 fires whenever events are processed, including those Auto lets through
        // while it works.
        Watch.setInterval(0);
        connect(&Watch, &QTimer::timeout, [&] {
            if (!S.Form.AutoProgress->isVisible())
                return;
            // Stopped before the input below is sent, since that may process events and bring the
            // timer back in here.
            Watch.stop();
            HourglassSeen = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            // Undo is tried before Escape, while Auto still runs, and must be ignored: the picture
            // compared afterwards and the single Undo at the end would both show it.
            QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
            QTest::keyClick(&S.Form, Qt::Key_Escape);
        });
        Watch.start();
        // Returns when Auto is over, so the timer's function has had its only chance by the next
        // line.
        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        QVERIFY(HourglassSeen);
        QVERIFY(!S.Form.AutoProgress->isVisible());
        COMPARE_PICTURES(S.Shown(), Expected.Image.Picture());
        QVERIFY(S.Form.StatusText->text().startsWith(QStringLiteral("Auto arrêté : ")));
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Picture);
    }

    void AutoSaysWhatItDid_data()
    {
        QTest::addColumn<bool>("Faint");
        QTest::addColumn<int>("Factor");
        QTest::addColumn<QString>("Text");
        // The level is the mean plus the factor times the deviation: 25.48 + 2 x 9.55 = 44.58.
        QTest::newRow("boxes treated") << false << 2
                                       << QString::fromUtf8("Auto : 9 boîtes, niveau 44,58 = moyenne + 2 × écart type "
                                                          "(pixels sombres, 100 %)");
        // Here 100.62 + 5 x 2.42 = 112.72, above the strongest value of 110, so the line adds that
        // value and the advice to lower the factor.
        QTest::newRow("nothing passes")
            << true << 5 << QString::fromUtf8("Auto : aucune boîte, niveau 112,72 = moyenne + 5 × écart type "
                                              "(pixels sombres, 100 %) ; "
                                         "valeur la plus forte : 110. Baissez le facteur.");
    }

    // The star field's nine bright pixels pass at twice the deviation (mean 25,48, deviation
    // 9,55); in a sky of 100 with one pixel of 110 (mean 100,62, deviation 2,42) none passes
    // at five times.
    void AutoSaysWhatItDid()
    {
        QFETCH(bool, Faint);
        QFETCH(int, Factor);
        QFETCH(QString, Text);
        StarSession S;
        if (Faint) {
            // Sixteen pixels of 0x64 = 100; index 5 is the pixel at (1, 1) in rows of four, and
            // 0x6E is 110.
            std::vector<unsigned> Colours(16, 0x646464);
            Colours[5] = 0x6E6E6E;
            S.Open({S.Bmp("faint.bmp", MakePicture(4, 4, Colours))});
        }
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(Factor);
        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        QCOMPARE(S.Form.StatusText->text(), Text);
    }

    void FrenchNumbers_data()
    {
        QTest::addColumn<Extended>("Value");
        QTest::addColumn<QString>("Text");
        // The L suffix keeps the literal from being rounded to a double first. Thousands are
        // parted by a narrow no-break space, U+202F, and decimals by a comma.
        QTest::newRow("thousands, one decimal") << Extended(1091.8L) << QString::fromUtf8("1\u202F091,8");
        QTest::newRow("two decimals") << Extended(30.42L) << QStringLiteral("30,42");
        QTest::newRow("whole") << Extended(255) << QStringLiteral("255");
        // At most two decimals, without trailing zeros: 0,5 and not 0,50.
        QTest::newRow("below one, trailing zero dropped") << Extended(0.5L) << QStringLiteral("0,5");
        QTest::newRow("millions") << Extended(1234567) << QString::fromUtf8("1\u202F234\u202F567");
    }

    void FrenchNumbers()
    {
        QFETCH(Extended, Value);
        QFETCH(QString, Text);
        QCOMPARE(FrenchReal(Value), Text);
    }

    // The target and the strength chosen in the window reach the treatment, and the status
    // line names them.
    void TargetAndStrengthReachTheTreatment_data()
    {
        QTest::addColumn<int>("Target");
        QTest::addColumn<int>("Strength");
        QTest::addColumn<QString>("Named");
        QTest::newRow("dark, whole") << 0 << 100 << QStringLiteral("(pixels sombres, 100 %)");
        QTest::newRow("bright, whole") << 1 << 100 << QStringLiteral("(étoiles claires, 100 %)");
        QTest::newRow("bright, half") << 1 << 50 << QStringLiteral("(étoiles claires, 50 %)");
        QTest::newRow("dark, a third") << 0 << 33 << QStringLiteral("(pixels sombres, 33 %)");
    }

    void TargetAndStrengthReachTheTreatment()
    {
        QFETCH(int, Target);
        QFETCH(int, Strength);
        QFETCH(QString, Named);
        StarSession S;
        S.Form.TargetBox->setCurrentIndex(Target);
        S.Form.StrengthBar->setValue(Strength);
        QCOMPARE(S.Form.StrengthLabel->text(), QStringLiteral("Intensité : %1 %").arg(Strength));
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        // Built from the row's numbers and not read back from the window, so a choice lost on its
        // way shows as a different picture. The rows use entries 0 and 1 alone.
        const TReduceOptions Options{Target == 1 ? TTarget::Bright : TTarget::Dark, Strength};
        COMPARE_PICTURES(S.Shown(), Released(S.Original, {44, 27}, {44, 27}, 8, Extended(10) / 100, Options));
        // Just the end is compared: the count of pixels before it depends on the target.
        QVERIFY2(S.Form.StatusText->text().endsWith(Named), qPrintable(S.Form.StatusText->text()));
        QVERIFY(!S.Form.TargetBox->toolTip().isEmpty());
    }

    // Follows the one line through three events, a load, a treatment and a slider moved, each
    // replacing what the one before it said.
    void StatusLineSaysWhatHappened()
    {
        StarSession S;
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("60 x 50, BMP 24 bits"));
        Drag(S.Form.Image1, {40, 30}, {40, 30});
        // Counts the pixels whose colour changed, to be set against the number the window reports.
        // It holds as long as no pixel is rebuilt in the very colour it had.
        int Rebuilt = 0;
        for (int Y = 0; Y < 50; ++Y)
            for (int X = 0; X < 60; ++X)
                Rebuilt += ColourAt(S.Shown(), X, Y) != ColourAt(S.Original, X, Y);
        QVERIFY(Rebuilt > 0);
        // The corners are (44, 27) less and plus 8, although the press was at (40, 30): the box is
        // centred elsewhere than on the pixel pressed.
        QCOMPARE(S.Form.StatusText->text(),
                 QStringLiteral("Boîte (36, 19) – (52, 35) : %1 pixels reconstruits (pixels sombres, 100 %)")
                     .arg(Rebuilt));
        S.Form.TrackBar3->setValue(7);
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Facteur : 7"));
        for (QSlider *Bar : {S.Form.TrackBar1, S.Form.TrackBar2, S.Form.TrackBar3})
            QVERIFY(!Bar->toolTip().isEmpty());
    }

    // Each file says its format and the depth it was loaded at, also after a change taken back
    // by Undo (the working bitmap's twin gives the source's depth back).
    void LoadTellsFormatAndDepth_data()
    {
        // Format is a QImage::Format for the files Qt can write; -1 marks the FITS rows, whose
        // bytes come from SmallFits.
        QTest::addColumn<QString>("Name");
        QTest::addColumn<int>("Format");
        QTest::addColumn<bool>("ThenUndo");
        QTest::addColumn<QString>("Text");
        QTest::newRow("16-bit PNG") << "sky.png" << int(QImage::Format_Grayscale16) << false << "4 x 3, PNG 16 bits";
        QTest::newRow("8-bit TIFF") << "sky.tif" << int(QImage::Format_RGB888) << false << "4 x 3, TIFF 8 bits";
        QTest::newRow("JPEG") << "sky.jpeg" << int(QImage::Format_RGB888) << false << "4 x 3, JPEG 8 bits";
        QTest::newRow("bitmap") << "sky.bmp" << int(QImage::Format_RGB888) << false << "4 x 3, BMP 24 bits";
        QTest::newRow("16-bit FITS") << "m42.fit" << -1 << false << "3 x 2, FITS 16 bits";
        // After Undo the line names the step taken back, not the load.
        QTest::newRow("16-bit FITS after Undo") << "m42.fit" << -1 << true << "Annulé : Rectangle";
        QTest::newRow("16-bit PNG after Undo") << "sky.png" << int(QImage::Format_Grayscale16) << true << "Annulé : Clic";
    }

    void LoadTellsFormatAndDepth()
    {
        QFETCH(QString, Name);
        QFETCH(int, Format);
        QFETCH(bool, ThenUndo);
        QFETCH(QString, Text);
        Session S;
        if (Format < 0) {
            S.Dir.Write(Name, SmallFits());
        } else {
            QImage Picture(4, 3, QImage::Format(Format));
            // One flat colour will do, since the text compared depends on the file's kind, size
            // and depth.
            Picture.fill(Qt::gray);
            // QImage picks the file format from the extension, so the name in the row decides both
            // the format written and the one expected.
            QVERIFY(Picture.save(S.Dir.File(Name)));
        }
        S.Open({S.Dir.File(Name)});
        if (ThenUndo) {
            Drag(S.Form.Image1, {0, 0}, {2, 1});
            QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        }
        QCOMPARE(S.Form.StatusText->text(), Text);
    }

    // Held, the key B or the button "Avant" shows the picture as opened; let go, the work.
    void BeforeWhileHeld_data()
    {
        QTest::addColumn<bool>("Key");
        QTest::newRow("key B") << true;
        QTest::newRow("button Avant") << false;
    }

    void BeforeWhileHeld()
    {
        QFETCH(bool, Key);
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        // (-1, -1) stands for not found. Both loops stop at the first pixel the treatment changed,
        // where the two pictures can be told apart.
        QPoint At(-1, -1);
        for (int Y = 0; Y < 50 && At.x() < 0; ++Y)
            for (int X = 0; X < 60 && At.x() < 0; ++X)
                if (ColourAt(S.Shown(), X, Y) != ColourAt(S.Original, X, Y))
                    At = QPoint(X, Y);
        QVERIFY(At.x() >= 0);
        const unsigned Now = ColourAt(S.Shown(), At.x(), At.y());
        const unsigned Opened = ColourAt(S.Original, At.x(), At.y());
        // The key goes to a slider and not to the window: B has to work while a control would
        // normally receive it.
        if (Key)
            QTest::keyPress(S.Form.TrackBar1, Qt::Key_B);
        else
            QTest::mousePress(S.Form.BeforeButton, Qt::LeftButton);
        // At 1:1 a view pixel is a picture pixel, so At needs no conversion.
        QCOMPARE(Seen(S.Form.Image1).pixel(At) & 0xFFFFFF, Opened);
        QVERIFY(S.Form.BeforeLabel->isVisible());
        QCOMPARE(S.Form.BeforeLabel->text(), QStringLiteral("Avant"));
        if (Key)
            QTest::keyRelease(S.Form.TrackBar1, Qt::Key_B);
        else
            QTest::mouseRelease(S.Form.BeforeButton, Qt::LeftButton);
        QCOMPARE(Seen(S.Form.Image1).pixel(At) & 0xFFFFFF, Now);
        QVERIFY(!S.Form.BeforeLabel->isVisible());
    }

    // Every key a menu shows reaches its command, and no two commands share a key.
    void EveryShortcutReachesItsCommand()
    {
        Session S;
        // Shortcuts fire in the active window only, and activation comes some time after the
        // window is shown.
        QVERIFY(QTest::qWaitForWindowActive(&S.Form));
        QHash<QKeySequence, QString> Owners;
        for (QAction *Menu : S.Form.menuBar()->actions()) {
            // An entry of the menu bar without a menu is a command itself, and is tried like the
            // others.
            const QList<QAction *> Commands = Menu->menu() ? Menu->menu()->actions() : QList<QAction *>{Menu};
            for (QAction *Command : Commands)
                for (const QKeySequence &Key : Command->shortcuts()) {
                    QVERIFY2(!Owners.contains(Key), qPrintable(Key.toString() + " twice"));
                    Owners[Key] = Command->text();
                    // Only the spy hears it: the command itself would open dialogs or close.
                    QObject::disconnect(Command, &QAction::triggered, nullptr, nullptr);
                    // Some commands may be disabled with no picture open, and the shortcut of a
                    // disabled action does nothing.
                    Command->setEnabled(true);
                    // Made after the disconnect above, which would have cut the spy off too.
                    QSignalSpy Heard(Command, &QAction::triggered);
                    QTest::keySequence(&S.Form, Key);
                    // Exactly one: a key shared with another shortcut would be ambiguous to Qt and
                    // trigger neither.
                    QVERIFY2(Heard.count() == 1, qPrintable(Key.toString() + " for " + Command->text()));
                }
        }
        // Without a minimum, empty menus would go through the loops and pass with nothing tried.
        QVERIFY(Owners.size() >= 10);
    }

    // Complements the spy test above, where the commands are cut off: here two keys are followed
    // through to their effect, a reload and a zoom.
    void ShortcutRunsItsCommand()
    {
        StarSession S;
        QVERIFY(QTest::qWaitForWindowActive(&S.Form));
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        QTest::keyClick(&S.Form, Qt::Key_F5);
        QVERIFY(Question->Shown);
        COMPARE_PICTURES(S.Shown(), S.Original);
        // The question box took the activation, and without it the next shortcut would not be
        // heard.
        S.Form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&S.Form));
        QTest::keyClick(&S.Form, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(S.Form.Image1->ZoomStep(), 1);
    }

    // Both dialogs start in the folder of the picture last opened or saved.
    void DialogsStartInPictureFolder()
    {
        Session S;
        QDir(S.Dir.File(".")).mkdir("nuit");
        QDir(S.Dir.File(".")).mkdir("propre");
        S.Open({S.Bmp("nuit/sky.bmp", StarField())});
        // Given without an extension, which leaves the save to complete the name; what counts here
        // is the folder.
        S.Form.Answers << QStringList{S.Dir.File("propre/sky")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        // Opens the dialog again with no file named, just to have the folder it starts in
        // recorded.
        S.Open({});
        const QString Night = QFileInfo(S.Dir.File("nuit")).absoluteFilePath();
        const QString Clean = QFileInfo(S.Dir.File("propre")).absoluteFilePath();
        // The first folder belongs to the first Open, before any picture was known, and is
        // skipped. The save then starts where the picture was opened, and the last Open where it
        // was saved.
        QCOMPARE(S.Form.Folders.mid(1), (QStringList{Night, Clean}));
    }
};

// The class has its Q_OBJECT in a .cpp file, so the code moc generates for it must be included
// below, after the class is defined.
QUIVAN_UI_TEST_MAIN(TestView)
#include "tst_View.moc"
