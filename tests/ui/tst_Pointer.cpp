/*
 * Drives the main window with simulated mouse, slider and keyboard input and checks what it does
 * to the picture, the magnifier, the coordinate label and the working files. The expected picture
 * is usually computed apart from the window, by running the treatment on a second copy of the same
 * star field, and the two are then compared pixel by pixel. QtTest runs each private slot as a
 * test, and a slot with a matching "_data" slot once per row of its table. Each test builds its
 * own session or picture, so no test relies on what another left behind. Undo and redo files are
 * read back after WriteWorkFiles, which has to come first for the comparison to see the current
 * state.
 */
#include "AutoReduce.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "ReduceStars.h"
#include "RubberBand.h"
#include "UiTest.h"
#include "UfrmAbout.h"

#include "BmpFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace {

// The division is done in Extended, as for the Auto test's 20 / 100, so that no rounding to double
// slips in before the comparison. The tests that leave TrackBar1 alone rely on the form starting
// at the matching value.
const Extended Sensitivity = Extended(10) / 100;

// Gives the picture a treatment of Box must produce, without going through the form. The box's
// edges are inclusive, and Picture itself stays as it was because the work is done on a loaded
// copy.
Bitmap24 Treated(const Bitmap24 &Picture, const TRect &Box)
{
    LoadedFrame Loaded;
    LoadPicture(Loaded, Picture);
    ReduceStars(Loaded.Frame, Loaded.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Sensitivity);
    return Loaded.Image.Picture();
}

// X and Y count pixels of the enlarged 100 x 101 image, not of the source picture.
QRgb MagnifierPixel(const TFormMain &Form, int X, int Y)
{
    return Form.Image3->pixmap().toImage().pixel(X, Y);
}

// QImage::pixel reports an opaque pixel with alpha 255, while ColourAt leaves that byte clear;
// setting it makes the two comparable.
QRgb Colour(const Bitmap24 &Picture, int X, int Y)
{
    return 0xFF000000 | ColourAt(Picture, X, Y);
}

} // namespace

// Needed for TRect to be a column of the test tables. It stands outside the unnamed namespace
// because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(TRect)

class TestPointer : public QObject
{
    Q_OBJECT

private slots:
    void ReleaseTreatsOrderedClippedOrTargetedBox_data()
    {
        QTest::addColumn<QPoint>("Press");
        QTest::addColumn<QPoint>("Release");
        QTest::addColumn<TRect>("Box");
        const TRect Dragged{20, 10, 50, 40};
        // These four rows drag between the same two extreme corners in each direction, so they
        // must all give one ordered box.
        QTest::newRow("down and right") << QPoint(20, 10) << QPoint(50, 40) << Dragged;
        QTest::newRow("up and left") << QPoint(50, 40) << QPoint(20, 10) << Dragged;
        QTest::newRow("up and right") << QPoint(20, 40) << QPoint(50, 10) << Dragged;
        QTest::newRow("down and left") << QPoint(50, 10) << QPoint(20, 40) << Dragged;
        // An end outside the picture is cut to its edge: x = -7 becomes 0 here, and x = 80 becomes
        // 59 below, the picture being 60 x 50.
        QTest::newRow("ends off the left") << QPoint(30, 20) << QPoint(-7, 25) << TRect{0, 20, 30, 25};
        QTest::newRow("ends off the top") << QPoint(30, 20) << QPoint(35, -6) << TRect{30, 0, 35, 20};
        QTest::newRow("ends off the right") << QPoint(30, 20) << QPoint(80, 25) << TRect{30, 20, 59, 25};
        QTest::newRow("ends off the bottom") << QPoint(30, 20) << QPoint(35, 70) << TRect{30, 20, 35, 49};
        // The smallest box taken as dragged. One pixel less in either direction would make it a
        // click, as the thin drag below shows.
        QTest::newRow("2 x 2 goes straight to the treatment") << QPoint(10, 10) << QPoint(11, 11)
                                                              << TRect{10, 10, 11, 11};
        // A click's box is centred on the star found nearby, not on the pointer: with radius 8, a
        // click at (40, 30) lands on (44, 27), giving 44 - 8 = 36 to 44 + 8 = 52 across and 19 to
        // 35 down.
        QTest::newRow("click moves onto the star") << QPoint(40, 30) << QPoint(40, 30) << TRect{36, 19, 52, 35};
        // One row high, so a click, and it is the release point that counts: the resulting centre
        // (25, 15) is within 8 pixels of (30, 20) but 15 columns from the press.
        QTest::newRow("thin drag is a click") << QPoint(10, 20) << QPoint(30, 20) << TRect{17, 7, 33, 23};
        // The centre is (6, 6), so the box would start at -2 and is cut to 0.
        QTest::newRow("tie nearest the box centre") << QPoint(2, 3) << QPoint(2, 3) << TRect{0, 0, 14, 14};
        // The centre is (57, 47); the box would reach (65, 55) and is cut to the last pixel.
        QTest::newRow("bottom-right pixel") << QPoint(59, 49) << QPoint(59, 49) << TRect{49, 39, 59, 49};
    }

    void ReleaseTreatsOrderedClippedOrTargetedBox()
    {
        QFETCH(QPoint, Press);
        QFETCH(QPoint, Release);
        QFETCH(TRect, Box);
        StarSession S;
        Drag(S.Form.Image1, Press, Release);
        QVERIFY(!S.Form.Selecting);
        // The box is checked as well as the picture, since two different boxes could happen to
        // give the same pixels.
        QVERIFY(S.Selection() == Box);
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, Box));
        // The undo file is to hold the picture before the change, with no band in it.
        S.Form.Session().WriteWorkFiles();
        COMPARE_PICTURES(ReadBack(S.Form.Session().UndoFile()), S.Original);
    }

    void RadiusSliderSizesClickBox_data()
    {
        QTest::addColumn<int>("Radius");
        QTest::addColumn<TRect>("Box");
        // Both rows centre on (44, 27), and the side is 2 x radius + 1: 3 pixels here, 31 for
        // radius 15.
        QTest::newRow("radius 1") << 1 << TRect{43, 26, 45, 28};
        QTest::newRow("radius 15") << 15 << TRect{29, 12, 59, 42};
    }

    void RadiusSliderSizesClickBox()
    {
        QFETCH(int, Radius);
        QFETCH(TRect, Box);
        StarSession S;
        S.Form.TrackBar2->setValue(Radius);
        Drag(S.Form.Image1, {44, 28}, {44, 28});
        QVERIFY(S.Selection() == Box);
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, Box));
    }

    void DoubleClickTreatsTwice()
    {
        StarSession S;
        // The picture after the first click alone, which is both the start of the second treatment
        // and what the undo file must hold at the end.
        const Bitmap24 Once = Released(S.Original, {40, 30}, {40, 30}, 8, Sensitivity);
        QVERIFY(!(Once == S.Original));
        // The second treatment works from the frame's values, which the first left alone.
        LoadedFrame Twice;
        LoadPicture(Twice, S.Original);
        Twice.Image.Assign(Once);
        // The second click finds the same star, hence the same box as a single click at (40, 30).
        ReduceStars(Twice.Frame, Twice.Image, 36, 19, 52, 35, Sensitivity);

        // What Qt gives a widget for a double click (QTest's own double click stops short of it).
        const QPoint At(40, 30);
        for (const QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            // Qt's buttons() gives the state after the event, so the button being released is no
            // longer among those held.
            const Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent Event(Type, At, S.Form.Image1->mapToGlobal(At), Qt::LeftButton, Held, {});
            QApplication::sendEvent(S.Form.Image1, &Event);
        }
        COMPARE_PICTURES(S.Shown(), Twice.Image.Picture());
        // The step of the second click: the picture the first one left.
        S.Form.Session().WriteWorkFiles();
        COMPARE_PICTURES(ReadBack(S.Form.Session().UndoFile()), Once);
    }

    // Dots of two pixels fixed to the picture: on an outline pixel where (x + y) mod 4 is 0 or 1.
    void BandShowsWhileDraggedAndLeavesNoTrace()
    {
        StarSession S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(10, 10));
        // A press alone shows no band, because its two corners are still the same point.
        COMPARE_PICTURES(S.Shown(), S.Original);
        QTest::mouseMove(S.Form.Image1, QPoint(16, 13));
        QVERIFY(S.Form.Selecting);
        // The outline from (10, 10) to (16, 13). For instance (14, 10) sums to 24, which is 0 mod
        // 4, and is a dot; (12, 10) sums to 22, which is 2, and is not.
        const QList<QPoint> Dots = {{10, 10}, {11, 10}, {14, 10}, {15, 10}, {10, 11},
                                    {16, 12}, {11, 13}, {12, 13}, {15, 13}, {16, 13}};
        for (int Y = 0; Y < S.Original.Height(); ++Y)
            for (int X = 0; X < S.Original.Width(); ++X) {
                const unsigned Was = ColourAt(S.Original, X, Y);
                // A dot inverts the 24 colour bits, so drawing it again restores the pixel; the
                // mask drops the top byte that the inversion also sets.
                const unsigned Expected = Dots.contains(QPoint(X, Y)) ? ~Was & 0xFFFFFF : Was;
                QVERIFY2(ColourAt(S.Shown(), X, Y) == Expected,
                         qPrintable(QStringLiteral("pixel (%1, %2)").arg(X).arg(Y)));
            }
        // Moved past the picture's corner: the band is cut at its edges.
        QTest::mouseMove(S.Form.Image1, QPoint(-20, 90));
        // Starting from the untouched picture also proves that the earlier band, to (16, 13), was
        // removed before this one was drawn.
        Bitmap24 Banded = S.Original;
        XorDottedOutline(Banded, {10, 10, -20, 90});
        COMPARE_PICTURES(S.Shown(), Banded);
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(-20, 90));
        QVERIFY(!S.Form.Selecting);
    }

    void BandDrawnTwiceGivesPictureBack_data()
    {
        QTest::addColumn<TRect>("Corners");
        QTest::newRow("inside") << TRect{3, 4, 20, 30};
        QTest::newRow("corners reversed") << TRect{20, 30, 3, 4};
        QTest::newRow("past every edge") << TRect{-5, -9, 70, 64};
        QTest::newRow("one row") << TRect{-3, 7, 40, 7};
        QTest::newRow("one column") << TRect{7, 45, 7, 80};
        // A 2 x 2 square in the last corner, where only (59, 49) is a dot: 108 mod 4 is 0, while
        // the other three sums give 2 or 3.
        QTest::newRow("two pixels") << TRect{58, 48, 59, 49};
        QTest::newRow("all outside") << TRect{-40, -30, -2, -1};
        // The corners are 4,000,000,000 apart, more than a 32-bit int holds, so a width taken
        // before cutting to the picture would overflow.
        QTest::newRow("far outside") << TRect{-2000000000, 5, 2000000000, 9};
    }

    void BandDrawnTwiceGivesPictureBack()
    {
        QFETCH(TRect, Corners);
        const Bitmap24 Original = StarField();
        Bitmap24 Picture = Original;
        const std::vector<TRect> Changed = XorDottedOutline(Picture, Corners);
        for (int Y = 0; Y < Picture.Height(); ++Y)
            for (int X = 0; X < Picture.Width(); ++X) {
                // The returned areas have inclusive edges and must cover every pixel changed; a
                // caller that repaints just these areas would otherwise leave stale dots on
                // screen.
                const bool Inside = std::any_of(Changed.begin(), Changed.end(), [&](const TRect &R) {
                    return X >= R.X1 && X <= R.X2 && Y >= R.Y1 && Y <= R.Y2;
                });
                if (!Inside)
                    QVERIFY2(ColourAt(Picture, X, Y) == ColourAt(Original, X, Y), "changed outside its areas");
            }
        // The same corners must be passed again: the dots are exclusive-ored, so a second
        // identical pass cancels the first.
        XorDottedOutline(Picture, Corners);
        COMPARE_PICTURES(Picture, Original);
    }

    void SinglePointDrawsNothing()
    {
        Bitmap24 Picture = StarField();
        QVERIFY(XorDottedOutline(Picture, {5, 5, 5, 5}).empty());
        COMPARE_PICTURES(Picture, StarField());
    }

    void SecondButtonRestartsAndItsReleaseChangesNothing()
    {
        StarSession S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(S.Form.Image1, QPoint(15, 12));
        // This press drops the box begun at (5, 5) and starts another at (20, 10), although the
        // left button is still down.
        QTest::mousePress(S.Form.Image1, Qt::RightButton, {}, QPoint(20, 10));
        QTest::mouseMove(S.Form.Image1, QPoint(50, 40));
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(50, 40));
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, {20, 10, 50, 40}));

        const Bitmap24 After = S.Shown();
        // The first release has already ended the drag, so this one finds nothing to treat and
        // must add no undo step.
        QTest::mouseRelease(S.Form.Image1, Qt::RightButton, {}, QPoint(50, 40));
        COMPARE_PICTURES(S.Shown(), After);
        QCOMPARE(S.Form.Session().UndoSteps(), 1);
    }

    // A command chosen from the keyboard while the mouse still drags: the band must not reach
    // any file, and the drag ends there without a treatment.
    void CommandDuringDragLeavesBandOutOfFiles_data()
    {
        QTest::addColumn<QString>("Command");
        for (const char *Command : {"Open", "Reload", "Sauver", "Undo", "Redo", "Auto", "About"})
            QTest::newRow(Command) << QString::fromLatin1(Command);
    }

    void CommandDuringDragLeavesBandOutOfFiles()
    {
        QFETCH(QString, Command);
        StarSession S;
        TfrmAbout About;
        S.Form.frmAbout = &About;
        // The working files hold the star field; the redo file is rewritten by Undo only.
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(S.Form.Image1, QPoint(30, 25));
        // Makes sure the band is on the picture when the command comes; without it the checks
        // below would pass for nothing.
        QVERIFY(!(S.Shown() == S.Original));

        const QHash<QString, QPushButton *> Buttons = {{"Reload", S.Form.Button2}, {"Sauver", S.Form.Button3},
                                                       {"Undo", S.Form.Button1},   {"Redo", S.Form.Button5},
                                                       {"Auto", S.Form.Button4}};
        if (Command == "Open") {
            S.Open({S.Dir.File("stars.bmp")});
        } else if (Command == "About") {
            // Set up before the command is chosen, because a modal box keeps control until
            // something closes it.
            WhenModal([](QWidget *Box) { Box->close(); });
            Choose(S.Form.Apropos1);
        } else {
            // The answer is there for the file name that saving asks for. The buttons are pressed
            // by the space key, so that the mouse stays in its drag.
            S.Form.Answers << QStringList{S.Dir.File("saved.bmp")};
            Buttons[Command]->setFocus();
            QTest::keyClick(Buttons[Command], Qt::Key_Space);
        }
        QVERIFY(!S.Form.Selecting);
        S.Form.Session().WriteWorkFiles();
        // Not every command writes each of these files, so the ones absent are passed over; any
        // that exists must match the picture without its band.
        for (const QString &File : {S.Form.Session().UndoFile(), S.Form.Session().RedoFile(), S.Dir.File("saved.bmp")})
            if (QFileInfo::exists(File))
                QVERIFY2(ReadBack(File) == S.Original, qPrintable(File));
        // Auto does treat the picture, so for it the check is on the files alone.
        if (Command != "Auto")
            COMPARE_PICTURES(S.Shown(), S.Original);
        // The release of the drag cancelled treats nothing.
        const Bitmap24 Before = S.Shown();
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(30, 25));
        COMPARE_PICTURES(S.Shown(), Before);
    }

    // The label gives the pointer's position uncut, so it can be negative, unlike the box treated,
    // whose edges stay within the picture.
    void LabelShowsCoordinatesAsTheyCome()
    {
        StarSession S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(2, 7));
        QTest::mouseMove(S.Form.Image1, QPoint(-3, 7));
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (-3, 7)"));
        QCOMPARE(S.Form.lbl1->pos(), QPoint(269, 85));
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(-3, 7));
    }

    void MagnifierEnlargesWithCrossLines()
    {
        StarSession S;
        // The window shown is 30 x 30 source pixels starting 15 before the pointer: columns 25 to
        // 54 and rows 15 to 44. Enlarged column 53 falls at 53 / 3.33 = 15.9, so it still shows
        // column 25 + 15 = 40.
        QTest::mouseMove(S.Form.Image1, QPoint(40, 30));
        QCOMPARE(S.Form.Image3->pixmap().size(), QSize(100, 101));
        // Each source pixel a block of about 3.3 x 3.4: the pointer's pixel covers 50..53 x 51..53.
        QCOMPARE(MagnifierPixel(S.Form, 50, 53), Colour(S.Original, 40, 30));
        QCOMPARE(MagnifierPixel(S.Form, 53, 52), Colour(S.Original, 40, 30));
        QCOMPARE(MagnifierPixel(S.Form, 0, 0), Colour(S.Original, 25, 15));
        QCOMPARE(MagnifierPixel(S.Form, 3, 3), Colour(S.Original, 25, 15));
        QCOMPARE(MagnifierPixel(S.Form, 4, 4), Colour(S.Original, 26, 16));
        QCOMPARE(MagnifierPixel(S.Form, 99, 100), Colour(S.Original, 54, 44));
        // Column 52 is left out because the red vertical line is drawn over the blue one where
        // they cross, as the next loop checks at (52, 51).
        for (int X : {0, 51, 53, 99})
            QCOMPARE(MagnifierPixel(S.Form, X, 51), qRgb(0, 0, 255));
        for (int Y : {0, 51, 100})
            QCOMPARE(MagnifierPixel(S.Form, 52, Y), qRgb(255, 0, 0));
    }

    void MagnifierShowsBlackOutsidePicture()
    {
        StarSession S;
        // The window now starts at (-13, -12), partly outside the picture.
        QTest::mouseMove(S.Form.Image1, QPoint(2, 3));
        QCOMPARE(MagnifierPixel(S.Form, 0, 0), qRgb(0, 0, 0));
        // Column 49 falls on source column 1, which exists, but row 40 falls on source row -1:
        // being outside in one direction is enough for black.
        QCOMPARE(MagnifierPixel(S.Form, 49, 40), qRgb(0, 0, 0));
        QCOMPARE(MagnifierPixel(S.Form, 99, 100), Colour(S.Original, 16, 17));
    }

    void AutoScansWithTheSliders()
    {
        StarSession S;
        // A radius of 1 puts every pixel on the scan's grid, the stars too.
        S.Form.TrackBar1->setValue(20);
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(2);
        LoadedFrame Expected;
        LoadPicture(Expected, S.Original);
        // The arguments are the values of TrackBar2, of TrackBar1 as a percentage, and of
        // TrackBar3, in that order.
        AutoReduce(Expected.Frame, Expected.Image, 1, Extended(20) / 100, 2);
        QVERIFY(!(Expected.Image.Picture() == S.Original));

        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Expected.Image.Picture());
        S.Form.Session().WriteWorkFiles();
        COMPARE_PICTURES(ReadBack(S.Form.Session().UndoFile()), S.Original);
        // A null override cursor means that any busy cursor set during the scan has been taken off
        // again.
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void UnwritableUndoFileStopsNoTreatment_data()
    {
        QTest::addColumn<bool>("Auto");
        QTest::newRow("release") << false;
        QTest::newRow("Auto") << true;
    }

    // The treatments never wait for a working file: one that cannot be written stops none of
    // them, asks nothing, and its Undo brings the picture back.
    void UnwritableUndoFileStopsNoTreatment()
    {
        QFETCH(bool, Auto);
        StarSession S;
        S.Form.TrackBar1->setValue(20);
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(2);
        // A directory at the undo file's path makes opening that file for writing fail, whatever
        // rights the user running the tests has.
        QDir().mkdir(S.Form.Session().UndoFile());
        // A box would wait for an answer that never comes.
        if (Auto)
            QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        else
            Drag(S.Form.Image1, {20, 10}, {50, 40});
        QVERIFY(!(S.Shown() == S.Original));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!S.Form.Selecting);
        // The undo file could not be written, so the picture brought back here must come from
        // elsewhere.
        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), S.Original);
    }

    void NothingHappensWithoutFrame()
    {
        Session S;

        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        // The handlers are called directly, so the check for a missing picture has to hold in the
        // handlers themselves and not in the widget that normally calls them.
        S.Form.Image1MouseDown(10, 10);
        S.Form.Image1MouseMove(30, 30);
        S.Form.Image1MouseUp(30, 30);
        QVERIFY(!S.Form.Selecting);
        QVERIFY(S.Form.lbl1->text().isEmpty());
        QVERIFY(!QFileInfo::exists(S.Form.Session().UndoFile()));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QUIVAN_UI_TEST_MAIN(TestPointer)
#include "tst_Pointer.moc"
