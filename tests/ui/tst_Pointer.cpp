#include "AutoReduce.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "ReduceStars.h"
#include "RubberBand.h"
#include "UiTest.h"

#include "BmpFile.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>

namespace {

const Extended Sensitivity = Extended(10) / 100;

// The star field opened in a window of its own, over a folder that holds its working files.
struct Session
{
    ScratchDir Dir;
    ScriptedForm Form{Dir.File(".")};
    const Bitmap24 Original = StarField();

    Session()
    {
        Form.show();
        WriteBmpFile(Original, Dir.File("stars.bmp"));
        Form.Answers << QStringList{Dir.File("stars.bmp")};
        Choose(Form.Ouvrir);
    }
    const Bitmap24 &Shown() const { return Form.Image1->Picture().Picture(); }
    TRect Selection() const { return {Form.SelX1, Form.SelY1, Form.SelX2, Form.SelY2}; }
};

Bitmap24 Treated(const Bitmap24 &Picture, const TRect &Box)
{
    LoadedFrame Loaded;
    LoadPicture(Loaded, Picture);
    ReduceStars(Loaded.Frame, Loaded.Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Sensitivity);
    return Loaded.Image.Picture();
}

QRgb MagnifierPixel(const TFormMain &Form, int X, int Y)
{
    return Form.Image3->pixmap().toImage().pixel(X, Y);
}

QRgb Colour(const Bitmap24 &Picture, int X, int Y)
{
    return 0xFF000000 | ColourAt(Picture, X, Y);
}

} // namespace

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
        QTest::newRow("down and right") << QPoint(20, 10) << QPoint(50, 40) << Dragged;
        QTest::newRow("up and left") << QPoint(50, 40) << QPoint(20, 10) << Dragged;
        QTest::newRow("up and right") << QPoint(20, 40) << QPoint(50, 10) << Dragged;
        QTest::newRow("down and left") << QPoint(50, 10) << QPoint(20, 40) << Dragged;
        QTest::newRow("ends off the left") << QPoint(30, 20) << QPoint(-7, 25) << TRect{0, 20, 30, 25};
        QTest::newRow("ends off the top") << QPoint(30, 20) << QPoint(35, -6) << TRect{30, 0, 35, 20};
        QTest::newRow("ends off the right") << QPoint(30, 20) << QPoint(80, 25) << TRect{30, 20, 59, 25};
        QTest::newRow("ends off the bottom") << QPoint(30, 20) << QPoint(35, 70) << TRect{30, 20, 35, 49};
        QTest::newRow("2 x 2 goes straight to the treatment") << QPoint(10, 10) << QPoint(11, 11)
                                                              << TRect{10, 10, 11, 11};
        QTest::newRow("click moves onto the star") << QPoint(40, 30) << QPoint(40, 30) << TRect{36, 19, 52, 35};
        QTest::newRow("thin drag is a click") << QPoint(10, 20) << QPoint(30, 20) << TRect{17, 7, 33, 23};
        QTest::newRow("tie nearest the box centre") << QPoint(2, 3) << QPoint(2, 3) << TRect{0, 0, 14, 14};
        QTest::newRow("bottom-right pixel") << QPoint(59, 49) << QPoint(59, 49) << TRect{49, 39, 59, 49};
    }

    void ReleaseTreatsOrderedClippedOrTargetedBox()
    {
        QFETCH(QPoint, Press);
        QFETCH(QPoint, Release);
        QFETCH(TRect, Box);
        Session S;
        Drag(S.Form.Image1, Press, Release);
        QVERIFY(!S.Form.Selecting);
        QVERIFY(S.Selection() == Box);
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, Box));
        // The undo file holds the picture before the change, with no band in it.
        COMPARE_PICTURES(ReadBack(S.Form.UndoFile()), S.Original);
    }

    void RadiusSliderSizesClickBox_data()
    {
        QTest::addColumn<int>("Radius");
        QTest::addColumn<TRect>("Box");
        QTest::newRow("radius 1") << 1 << TRect{43, 26, 45, 28};
        QTest::newRow("radius 15") << 15 << TRect{29, 12, 59, 42};
    }

    void RadiusSliderSizesClickBox()
    {
        QFETCH(int, Radius);
        QFETCH(TRect, Box);
        Session S;
        S.Form.TrackBar2->setValue(Radius);
        Drag(S.Form.Image1, {44, 28}, {44, 28});
        QVERIFY(S.Selection() == Box);
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, Box));
    }

    void DoubleClickTreatsTwice()
    {
        Session S;
        const Bitmap24 Once = Released(S.Original, {40, 30}, {40, 30}, 8, Sensitivity);
        QVERIFY(!(Once == S.Original));
        // The second treatment works from the frame's values, which the first left alone.
        LoadedFrame Twice;
        LoadPicture(Twice, S.Original);
        Twice.Image.Assign(Once);
        ReduceStars(Twice.Frame, Twice.Image, 36, 19, 52, 35, Sensitivity);

        // What Qt gives a widget for a double click (QTest's own double click stops short of it).
        const QPoint At(40, 30);
        for (const QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons Held = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent Event(Type, At, S.Form.Image1->mapToGlobal(At), Qt::LeftButton, Held, {});
            QApplication::sendEvent(S.Form.Image1, &Event);
        }
        COMPARE_PICTURES(S.Shown(), Twice.Image.Picture());
        // Written by the second click: the picture the first one left.
        COMPARE_PICTURES(ReadBack(S.Form.UndoFile()), Once);
    }

    void BandShowsWhileDraggedAndLeavesNoTrace()
    {
        Session S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(10, 10));
        COMPARE_PICTURES(S.Shown(), S.Original);
        QTest::mouseMove(S.Form.Image1, QPoint(30, 25));
        QVERIFY(S.Form.Selecting);
        Bitmap24 Banded = S.Original;
        XorDottedOutline(Banded, {10, 10, 30, 25});
        COMPARE_PICTURES(S.Shown(), Banded);
        QVERIFY(!(Banded == S.Original));
        // Moved past the picture's corner: the band is cut at its edges.
        QTest::mouseMove(S.Form.Image1, QPoint(-20, 90));
        Banded = S.Original;
        XorDottedOutline(Banded, {10, 10, -20, 90});
        COMPARE_PICTURES(S.Shown(), Banded);
    }

    void BandDrawnTwiceGivesPictureBack_data()
    {
        QTest::addColumn<TRect>("Corners");
        QTest::newRow("inside") << TRect{3, 4, 20, 30};
        QTest::newRow("corners reversed") << TRect{20, 30, 3, 4};
        QTest::newRow("past every edge") << TRect{-5, -9, 70, 64};
        QTest::newRow("one row") << TRect{-3, 7, 40, 7};
        QTest::newRow("one column") << TRect{7, 45, 7, 80};
        QTest::newRow("two pixels") << TRect{58, 48, 59, 49};
        QTest::newRow("all outside") << TRect{-40, -30, -2, -1};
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
                const bool Inside = std::any_of(Changed.begin(), Changed.end(), [&](const TRect &R) {
                    return X >= R.X1 && X <= R.X2 && Y >= R.Y1 && Y <= R.Y2;
                });
                if (!Inside)
                    QVERIFY2(ColourAt(Picture, X, Y) == ColourAt(Original, X, Y), "changed outside its areas");
            }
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
        Session S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(S.Form.Image1, QPoint(15, 12));
        QTest::mousePress(S.Form.Image1, Qt::RightButton, {}, QPoint(20, 10));
        QTest::mouseMove(S.Form.Image1, QPoint(50, 40));
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(50, 40));
        COMPARE_PICTURES(S.Shown(), Treated(S.Original, {20, 10, 50, 40}));

        const Bitmap24 After = S.Shown();
        QFile::remove(S.Form.UndoFile());
        QTest::mouseRelease(S.Form.Image1, Qt::RightButton, {}, QPoint(50, 40));
        COMPARE_PICTURES(S.Shown(), After);
        QVERIFY(!QFileInfo::exists(S.Form.UndoFile()));
    }

    // A button pressed from the keyboard while the mouse still drags: the band must not reach
    // the file, and the drag ends there.
    void CommandDuringDragLeavesBandOutOfFiles()
    {
        Session S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(S.Form.Image1, QPoint(30, 25));
        S.Form.Answers << QStringList{S.Dir.File("saved.bmp")};
        S.Form.Button3->setFocus();
        QTest::keyClick(S.Form.Button3, Qt::Key_Space);
        COMPARE_PICTURES(ReadBack(S.Dir.File("saved.bmp")), S.Original);
        COMPARE_PICTURES(S.Shown(), S.Original);
        QVERIFY(!S.Form.Selecting);
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(30, 25));
        COMPARE_PICTURES(S.Shown(), S.Original);
    }

    void LabelShowsCoordinatesAsTheyCome()
    {
        Session S;
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(2, 7));
        QTest::mouseMove(S.Form.Image1, QPoint(-3, 7));
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (-3, 7)"));
        QCOMPARE(S.Form.lbl1->pos(), QPoint(269, 85));
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(-3, 7));
    }

    void MagnifierEnlargesWithCrossLines()
    {
        Session S;
        QTest::mouseMove(S.Form.Image1, QPoint(40, 30));
        QCOMPARE(S.Form.Image3->pixmap().size(), QSize(100, 101));
        // Each source pixel a block of about 3.3 x 3.4: the pointer's pixel covers 50..53 x 51..53.
        QCOMPARE(MagnifierPixel(S.Form, 50, 53), Colour(S.Original, 40, 30));
        QCOMPARE(MagnifierPixel(S.Form, 53, 52), Colour(S.Original, 40, 30));
        QCOMPARE(MagnifierPixel(S.Form, 0, 0), Colour(S.Original, 25, 15));
        QCOMPARE(MagnifierPixel(S.Form, 3, 3), Colour(S.Original, 25, 15));
        QCOMPARE(MagnifierPixel(S.Form, 4, 4), Colour(S.Original, 26, 16));
        QCOMPARE(MagnifierPixel(S.Form, 99, 100), Colour(S.Original, 54, 44));
        for (int X : {0, 51, 53, 99})
            QCOMPARE(MagnifierPixel(S.Form, X, 51), qRgb(0, 0, 255));
        for (int Y : {0, 51, 100})
            QCOMPARE(MagnifierPixel(S.Form, 52, Y), qRgb(255, 0, 0));
    }

    void MagnifierShowsBlackOutsidePicture()
    {
        Session S;
        QTest::mouseMove(S.Form.Image1, QPoint(2, 3));
        QCOMPARE(MagnifierPixel(S.Form, 0, 0), qRgb(0, 0, 0));
        QCOMPARE(MagnifierPixel(S.Form, 49, 40), qRgb(0, 0, 0));
        QCOMPARE(MagnifierPixel(S.Form, 99, 100), Colour(S.Original, 16, 17));
    }

    void AutoScansWithTheSliders()
    {
        Session S;
        // A radius of 1 puts every pixel on the scan's grid, the stars too.
        S.Form.TrackBar1->setValue(20);
        S.Form.TrackBar2->setValue(1);
        S.Form.TrackBar3->setValue(2);
        LoadedFrame Expected;
        LoadPicture(Expected, S.Original);
        AutoReduce(Expected.Frame, Expected.Image, 1, Extended(20) / 100, 2);
        QVERIFY(!(Expected.Image.Picture() == S.Original));

        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        COMPARE_PICTURES(S.Shown(), Expected.Image.Picture());
        COMPARE_PICTURES(ReadBack(S.Form.UndoFile()), S.Original);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void FailedUndoFileLeavesPictureAndCursor_data()
    {
        QTest::addColumn<bool>("Auto");
        QTest::newRow("release") << false;
        QTest::newRow("Auto") << true;
    }

    void FailedUndoFileLeavesPictureAndCursor()
    {
        QFETCH(bool, Auto);
        Session S;
        QFile::remove(S.Form.UndoFile());
        QDir().mkdir(S.Form.UndoFile());
        const auto Box = WatchNextBox();
        bool CursorBackBeforeBox = false;
        if (Auto) {
            QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
            CursorBackBeforeBox = QApplication::overrideCursor() == nullptr;
        } else {
            Drag(S.Form.Image1, {20, 10}, {50, 40});
            CursorBackBeforeBox = true;
        }
        QVERIFY(Box->Shown);
        QCOMPARE(Box->Text, QStringLiteral("Impossible de créer le fichier %1.").arg(S.Form.UndoFile()));
        QVERIFY(CursorBackBeforeBox);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!S.Form.Selecting);
        COMPARE_PICTURES(S.Shown(), S.Original);
    }

    void NothingHappensWithoutFrame()
    {
        Session S;
        S.Dir.Write("sky.gif", "not a known extension");
        const auto Info = WatchNextBox();
        S.Form.Answers << QStringList{S.Dir.File("sky.gif")};
        Choose(S.Form.Ouvrir);
        QVERIFY(Info->Shown);
        QFile::remove(S.Form.UndoFile());

        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        S.Form.Image1MouseDown(10, 10);
        S.Form.Image1MouseMove(30, 30);
        S.Form.Image1MouseUp(30, 30);
        QVERIFY(!S.Form.Selecting);
        QVERIFY(S.Form.lbl1->text().isEmpty());
        QVERIFY(!QFileInfo::exists(S.Form.UndoFile()));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QUIVAN_UI_TEST_MAIN(TestPointer)
#include "tst_Pointer.moc"
