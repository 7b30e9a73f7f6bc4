// Seeing a linear frame and working in comfort: the display's stretch, the fit at any ratio,
// the value under the pointer, the histogram, saving by the typed name, drops, the command
// line, recent files and the settings a restart takes up again.
#include "AutoReduce.h"
#include "SaveFilters.h"
#include "DisplayStretch.h"
#include "FrenchNumbers.h"
#include "Histogram.h"
#include "PictureArea.h"
#include "PictureView.h"
#include "Release.h"
#include "StatusTexts.h"
#include "UiTest.h"

#include <QComboBox>
#include <QAction>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr int SkyWidth = 120;
constexpr int SkyHeight = 80;
// A faint star's peak and a bright one's, on a sky of 1,400 to 1,600 counts.
constexpr QPoint FaintStar(40, 30);
constexpr QPoint BrightStar(90, 60);
constexpr QPoint OpenSky(70, 20);

// Unsigned 16-bit counts as a camera writes them: stored signed, BZERO 32768, rows from the
// bottom of the screen. Values are given row by row from the top.
QByteArray CountsFits(int Width, int Height, const std::vector<int> &Values)
{
    QByteArray Data;
    for (int Row = Height - 1; Row >= 0; --Row)
        for (int X = 0; X < Width; ++X) {
            const auto Stored = quint16(qint16(Values[std::size_t(Row) * Width + X] - 32768));
            Data.append(char(Stored >> 8));
            Data.append(char(Stored & 0xFF));
        }
    return FitsBuilder::Unsigned16(Width, Height)
        .Card("BSCALE", "1")
        .End()
        .Bytes(Data)
        .PadToBlock()
        .Build();
}

// The physical value a file made by CountsFits holds for the screen's (X, Y), read from its
// bytes: BZERO + stored.
int FileValue(const QByteArray &File, int Width, int Height, int X, int Y)
{
    const qsizetype At = 2880 + 2 * (qsizetype(Height - 1 - Y) * Width + X);
    const auto Stored = qint16(quint16((quint8(File[At]) << 8) | quint8(File[At + 1])));
    return 32768 + Stored;
}

// A linear sky: 1,400 to 1,600 counts of noise, a faint star 300 counts above it, a bright
// one near the top of the range.
QByteArray LinearSky()
{
    QRandomGenerator Random(7);
    std::vector<int> Values(std::size_t(SkyWidth) * SkyHeight);
    for (int &Value : Values)
        Value = 1400 + int(Random.bounded(201));
    const auto Star = [&](QPoint Centre, int Peak) {
        for (int Dy = -1; Dy <= 1; ++Dy)
            for (int Dx = -1; Dx <= 1; ++Dx)
                Values[std::size_t(Centre.y() + Dy) * SkyWidth + Centre.x() + Dx] += Dx == 0 && Dy == 0 ? Peak : Peak / 2;
    };
    Star(FaintStar, 300);
    Star(BrightStar, 60000);
    return CountsFits(SkyWidth, SkyHeight, Values);
}

QImage Seen(PictureView *View)
{
    return View->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int GreenAt(const QImage &Image, QPoint At)
{
    return qGreen(Image.pixel(At));
}

// The median green level of the view, the sky's when the sky covers most of it.
int MedianLevel(const QImage &Image)
{
    std::vector<int> Levels;
    for (int Y = 0; Y < Image.height(); ++Y)
        for (int X = 0; X < Image.width(); ++X)
            Levels.push_back(qGreen(Image.pixel(X, Y)));
    std::nth_element(Levels.begin(), Levels.begin() + Levels.size() / 2, Levels.end());
    return Levels[Levels.size() / 2];
}

TValueCounts Counted(int Top, const std::vector<int> &Values)
{
    TValueCounts Counts;
    Counts.Top = Top;
    Counts.Counts.assign(std::size_t(Top) + 1, 0);
    for (const int Value : Values)
        ++Counts.Counts[std::size_t(Value)];
    return Counts;
}

// A drag that enters the window, then drops, as every real one does.
void Drop(QWidget *Target, const QList<QUrl> &Urls)
{
    QMimeData Data;
    Data.setUrls(Urls);
    QDragEnterEvent Enter(QPoint(20, 20), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Enter);
    QDropEvent Event(QPointF(20, 20), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Event);
}

bool DragAccepted(QWidget *Target, const QList<QUrl> &Urls)
{
    QMimeData Data;
    Data.setUrls(Urls);
    QDragEnterEvent Event(QPoint(20, 20), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Event);
    return Event.isAccepted();
}

// A filter as the dialog names it, its patterns hidden.
QString Shown(const QString &Filter)
{
    return Filter.section(QStringLiteral(" ("), 0, 0);
}

QString FirstBytes(const QString &Path, int Count)
{
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? QString::fromLatin1(File.read(Count)) : QString();
}

} // namespace

Q_DECLARE_METATYPE(Extended)

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    // The median a quarter of the way up the screen, the black point 2.8 normalised MADs below
    // it (never below 0), the top of the range white.
    void StretchRule_data()
    {
        QTest::addColumn<int>("Top");
        QTest::addColumn<std::vector<int>>("Values");
        QTest::addColumn<Extended>("Median");
        QTest::addColumn<Extended>("Mad");
        QTest::addColumn<Extended>("BlackPoint");
        QTest::newRow("16-bit sky") << 65535 << std::vector<int>{1000, 1010, 1020, 1030, 1040, 1020, 60000}
                                    << Extended(1020) << Extended(10) << Extended(1020) - Extended(2.8L) * Extended(1.4826L) * 10;
        QTest::newRow("even count: the lower median") << 65535 << std::vector<int>{500, 600, 700, 800}
                                                      << Extended(600) << Extended(100)
                                                      << Extended(600) - Extended(2.8L) * Extended(1.4826L) * 100;
        QTest::newRow("8-bit, black point at 0") << 255 << std::vector<int>{10, 20, 30} << Extended(20) << Extended(10)
                                                 << Extended(0);
        QTest::newRow("8-bit, black point above 0") << 255 << std::vector<int>{100, 101, 102, 103, 104, 250}
                                                    << Extended(102) << Extended(1) << Extended(102) - Extended(2.8L) * Extended(1.4826L);
    }

    void StretchRule()
    {
        QFETCH(int, Top);
        QFETCH(std::vector<int>, Values);
        QFETCH(Extended, Median);
        QFETCH(Extended, Mad);
        QFETCH(Extended, BlackPoint);
        const TDisplayStretch Stretch = StretchOf(Counted(Top, Values), Top);
        QCOMPARE(Stretch.Median, Median);
        QCOMPARE(Stretch.Mad, Mad);
        QVERIFY(std::fabs(Stretch.BlackPoint - BlackPoint) < Extended(1e-12L));
        QCOMPARE(int(Stretch.Shown(Median)), 64);
        QCOMPARE(int(Stretch.Shown(std::floor(Stretch.BlackPoint))), 0);
        QCOMPARE(int(Stretch.Shown(Top)), 255);
    }

    // Off, the 16-bit sky sits at a few levels and the faint star is lost; on, the sky's
    // median is a quarter up the screen and the star stands out. The picture, its saved file
    // and the screen once the stretch is off again are as if it had never been on.
    void StretchShowsAFaintStarOnALinearSky()
    {
        Session S;
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        const Bitmap24 Picture = S.Shown();
        const QImage Plain = Seen(S.Form.Image1);
        QVERIFY(MedianLevel(Plain) <= 10);
        QVERIFY(GreenAt(Plain, FaintStar) - GreenAt(Plain, OpenSky) <= 3);
        S.Form.Answers << QStringList{S.Dir.File("plain.fits")};
        S.Form.Button3Click();

        S.Form.StretchItem->trigger();
        QVERIFY(S.Form.StretchItem->isChecked());
        const QImage Stretched = Seen(S.Form.Image1);
        QVERIFY2(MedianLevel(Stretched) >= 40 && MedianLevel(Stretched) <= 90, qPrintable(QString::number(MedianLevel(Stretched))));
        QVERIFY(GreenAt(Stretched, FaintStar) - GreenAt(Stretched, OpenSky) >= 30);
        COMPARE_PICTURES(S.Shown(), Picture);
        S.Form.Answers << QStringList{S.Dir.File("stretched.fits")};
        S.Form.Button3Click();
        QCOMPARE(ReadFile(S.Dir.File("stretched.fits")), ReadFile(S.Dir.File("plain.fits")));

        // Each zoom's painter goes through the stretch.
        for (int Step : {1, -1})  {
            S.Form.ZoomTo(Step);
            QVERIFY(MedianLevel(Seen(S.Form.Image1)) >= 40);
        }
        S.Form.Image1->SetRatio(2, 3);
        QVERIFY(MedianLevel(Seen(S.Form.Image1)) >= 40);
        S.Form.ZoomTo(0);

        S.Form.StretchItem->trigger();
        QCOMPARE(Seen(S.Form.Image1), Plain);
    }

    // Held under the stretch, "Avant" shows the picture as opened exactly as the screen showed
    // it then, from its samples, not posterised from its bytes; at a ratio as at 1:1.
    void BeforeIsStretchedFromItsSamples()
    {
        Session S;
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        S.Form.StretchItem->trigger();
        const QImage Opened = Seen(S.Form.Image1);
        S.Form.Image1->SetRatio(2, 3);
        const QImage OpenedAtRatio = Seen(S.Form.Image1);
        S.Form.ZoomTo(0);
        Drag(S.Form.Image1, QPoint(10, 10), QPoint(110, 70));
        QVERIFY(Seen(S.Form.Image1) != Opened);

        S.Form.BeforeButton->pressed();
        QCOMPARE(Seen(S.Form.Image1), Opened);
        S.Form.Image1->SetRatio(2, 3);
        QCOMPARE(Seen(S.Form.Image1), OpenedAtRatio);
        S.Form.BeforeButton->released();
    }

    // The magnifier shows what the screen shows.
    void MagnifierShowsTheStretch()
    {
        Session S;
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        S.Form.StretchItem->trigger();
        QTest::mouseMove(S.Form.Image1, FaintStar);
        const QImage Lens = S.Form.Image3->pixmap().toImage();
        // The pointer's pixel, clear of the two lines that cross in it.
        const QPoint Middle(Lens.width() / 2, Lens.height() / 2 + 2);
        QCOMPARE(Lens.pixel(Middle) & 0xFFFFFF, Seen(S.Form.Image1).pixel(FaintStar) & 0xFFFFFF);
    }

    // Measured on the file as opened: a treatment does not move it, a newly opened file does.
    void StretchMeasuredAtLoadOnly()
    {
        Session S;
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        const TDisplayStretch Opened = S.Form.Session().Stretch();
        Drag(S.Form.Image1, QPoint(10, 10), QPoint(110, 70));
        QVERIFY(S.Form.Session().Unsaved());
        QCOMPARE(S.Form.Session().Stretch().Median, Opened.Median);
        QCOMPARE(S.Form.Session().Stretch().BlackPoint, Opened.BlackPoint);
        QCOMPARE(S.Form.Session().Stretch().Balance, Opened.Balance);
        AnswerNextBox(QStringLiteral("Non"));
        S.Open({S.Bmp("stars.bmp", StarField())});
        QCOMPARE(S.Form.Session().Stretch().Top, 255);
    }

    // At fit, the 6000 x 4000 frame fills the area along one side, at a ratio between two
    // powers of two; zooming goes on from the powers either side.
    void FitTakesTheLargestRatioThatFits()
    {
        Session S;
        S.Form.resize(1500, 1100);
        S.Open({S.Bmp("big.bmp", SolidPicture(6000, 4000, 0x303030))});
        S.Form.FitItem->trigger();
        const QSize Room = S.Form.PictureScroller->maximumViewportSize();
        const QSize View = S.Form.Image1->size();
        QVERIFY(View.width() <= Room.width() && View.height() <= Room.height());
        QVERIFY2(View.width() >= 0.95 * Room.width() || View.height() >= 0.95 * Room.height(),
                 qPrintable(QStringLiteral("%1 x %2 in %3 x %4").arg(View.width()).arg(View.height()).arg(Room.width()).arg(Room.height())));
        QVERIFY(S.Form.Image1->Ratio().has_value());
        QCOMPARE(S.Form.Image1->ZoomStep(), -3);
        QVERIFY(S.Form.ZoomLabel->text().startsWith(QStringLiteral("1:")));
        S.Form.ZoomInItem->trigger();
        QCOMPARE(S.Form.Image1->size(), QSize(1500, 1000));
        S.Form.FitItem->trigger();
        S.Form.ZoomOutItem->trigger();
        QCOMPARE(S.Form.Image1->size(), QSize(750, 500));
    }

    // At a ratio that is no power of two a press at the view's pixel v still reaches the
    // picture's pixel floor(v / zoom): its label and its treatment.
    void PressAtARatioReachesItsPixel_data()
    {
        QTest::addColumn<qint64>("Num");
        QTest::addColumn<qint64>("Den");
        QTest::addColumn<QPoint>("At");
        QTest::addColumn<QPoint>("Pixel");
        QTest::newRow("5:2, first pixel") << qint64(5) << qint64(2) << QPoint(1, 1) << QPoint(0, 0);
        QTest::newRow("5:2, 1.6 goes down to 1") << qint64(5) << qint64(2) << QPoint(4, 4) << QPoint(1, 1);
        QTest::newRow("5:2, exactly 2") << qint64(5) << qint64(2) << QPoint(5, 7) << QPoint(2, 2);
        QTest::newRow("5:2, on the star") << qint64(5) << qint64(2) << QPoint(111, 68) << QPoint(44, 27);
        QTest::newRow("5:2, last view pixel") << qint64(5) << qint64(2) << QPoint(149, 124) << QPoint(59, 49);
        QTest::newRow("3:7") << qint64(3) << qint64(7) << QPoint(10, 5) << QPoint(23, 11);
        QTest::newRow("3:7, last view pixel") << qint64(3) << qint64(7) << QPoint(24, 20) << QPoint(56, 46);
    }

    void PressAtARatioReachesItsPixel()
    {
        QFETCH(qint64, Num);
        QFETCH(qint64, Den);
        QFETCH(QPoint, At);
        QFETCH(QPoint, Pixel);
        StarSession S;
        S.Form.resize(400, 400);
        S.Form.Image1->SetRatio(Num, Den);
        QCOMPARE(S.Form.Image1->size(), QSize(int(60 * Num / Den), int(50 * Num / Den)));
        QTest::mouseMove(S.Form.Image1, At);
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (%1, %2)").arg(Pixel.x()).arg(Pixel.y()));
        QTest::mouseClick(S.Form.Image1, Qt::LeftButton, {}, At);
        COMPARE_PICTURES(S.Shown(), Released(S.Original, Pixel, Pixel, 8, Extended(10) / 100));
    }

    // Below 1:1 at a ratio, each view pixel the rounded mean of the pixels it covers.
    void RatioViewShowsTheMeanOfWhatItCovers()
    {
        Session S;
        S.Open({S.Bmp("sky.bmp", MakePicture(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0F1F2F}))});
        S.Form.Image1->SetRatio(2, 3);
        const QImage View = Seen(S.Form.Image1);
        QCOMPARE(View.size(), QSize(2, 1));
        QCOMPARE(View.pixel(0, 0) & 0xFFFFFF, 0x102030u);
        QCOMPARE(View.pixel(1, 0) & 0xFFFFFF, 0x586878u);
    }

    // The value under the pointer is the file's own, physical for a FITS, checked against
    // its bytes; the label of the place keeps its form, and the place as FITS tools count
    // (first pixel 1, 1, the file's first row at the bottom) goes before the value; off the
    // picture, neither.
    void ReadoutShowsTheSampleAtFullDepth()
    {
        Session S;
        const QByteArray File = LinearSky();
        S.Dir.Write("sky.fits", File);
        S.Open({S.Dir.File("sky.fits")});
        S.Form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&S.Form));
        // The zoom and "Avant" keep their places whether the readout is there or not.
        const QRect Zoom = S.Form.ZoomLabel->geometry(), Before = S.Form.BeforeButton->geometry();
        for (const QPoint &At : {OpenSky, FaintStar, BrightStar}) {
            QTest::mouseMove(S.Form.Image1, At);
            QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (%1, %2)").arg(At.x()).arg(At.y()));
            QCOMPARE(S.Form.ValueLabel->text(),
                     QStringLiteral("FITS (%1, %2) ; valeur : ").arg(At.x() + 1).arg(SkyHeight - At.y())
                         + FrenchCount(FileValue(File, SkyWidth, SkyHeight, At.x(), At.y())));
        }
        QTest::mouseMove(S.Form.Image1, QPoint(0, SkyHeight - 1));
        QVERIFY(S.Form.ValueLabel->text().startsWith("FITS (1, 1) ; "));
        QApplication::processEvents();
        QCOMPARE(S.Form.ZoomLabel->geometry(), Zoom);
        QCOMPARE(S.Form.BeforeButton->geometry(), Before);
        QVERIFY(FileValue(File, SkyWidth, SkyHeight, BrightStar.x(), BrightStar.y()) > 32768);

        // Dragged off the picture: the place still follows, the value goes.
        QTest::mousePress(S.Form.Image1, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(S.Form.Image1, QPoint(-3, 5));
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (-3, 5)"));
        QCOMPARE(S.Form.ValueLabel->text(), QString());
        S.Form.Apropos1Click();
        QTest::mouseRelease(S.Form.Image1, Qt::LeftButton, {}, QPoint(-3, 5));

        // Left, nothing stale stays.
        QTest::mouseMove(S.Form.Image1, FaintStar);
        QEvent Leave(QEvent::Leave);
        QApplication::sendEvent(S.Form.Image1, &Leave);
        QCOMPARE(S.Form.lbl1->text(), QString());
        QCOMPARE(S.Form.ValueLabel->text(), QString());
    }

    void ReadoutOfAColourPicture()
    {
        Session S;
        S.Open({S.Bmp("sky.bmp", MakePicture(3, 2, {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x0F1F2F}))});
        QTest::mouseMove(S.Form.Image1, QPoint(1, 1));
        QCOMPARE(S.Form.ValueLabel->text(), QStringLiteral("R G B : 208 224 240"));
    }

    // A zoom under a still pointer: the place and value of the pixel now under it.
    void ReadoutFollowsAZoom()
    {
        StarSession S;
        QTest::mouseMove(S.Form.Image1, QPoint(20, 10));
        QCursor::setPos(S.Form.Image1->mapToGlobal(QPoint(20, 10)));
        S.Form.ZoomTo(1);
        QCOMPARE(S.Form.lbl1->text(), QStringLiteral("(X,Y) : (10, 5)"));
        QCOMPARE(S.Form.ValueLabel->text(), ValueText(S.Form.Image1->Picture(), 10, 5));
    }

    // A typed extension chooses the format whatever the filter; the default filter follows
    // the source; the status line names what was written.
    void TypedExtensionChoosesTheFormat()
    {
        Session S;
        S.Open({S.Bmp("stars.bmp", StarField())});
        QCOMPARE(S.Form.SaveDialog1->selectedNameFilter(), Shown(SaveNameFilters()[0]));
        S.Form.Answers << QStringList{S.Dir.File("x.fits")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        QVERIFY(QFile::exists(S.Dir.File("x.fits")));
        QVERIFY(!QFile::exists(S.Dir.File("x.fits.bmp")));
        QVERIFY(FirstBytes(S.Dir.File("x.fits"), 30).startsWith(QStringLiteral("SIMPLE  =")));
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Enregistré : x.fits (FITS)"));

        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        S.Form.Answers << QStringList{S.Dir.File("x.tif")};
        QTest::mouseClick(S.Form.Button3, Qt::LeftButton);
        QVERIFY(!QFile::exists(S.Dir.File("x.tif.fit")));
        QVERIFY(FirstBytes(S.Dir.File("x.tif"), 2) == QStringLiteral("II") || FirstBytes(S.Dir.File("x.tif"), 2) == QStringLiteral("MM"));
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("Enregistré : x.tif (TIFF)"));
    }

    void DefaultSaveFilterFollowsTheSource_data()
    {
        QTest::addColumn<QString>("Name");
        QTest::addColumn<QImage::Format>("Format");
        QTest::addColumn<int>("Filter");
        QTest::newRow("16-bit PNG") << "sky.png" << QImage::Format_Grayscale16 << 2;
        QTest::newRow("16-bit TIFF") << "sky.tif" << QImage::Format_Grayscale16 << 1;
        QTest::newRow("8-bit PNG") << "sky.png" << QImage::Format_RGB888 << 0;
        QTest::newRow("8-bit TIFF") << "sky.tif" << QImage::Format_RGB888 << 0;
    }

    void DefaultSaveFilterFollowsTheSource()
    {
        QFETCH(QString, Name);
        QFETCH(QImage::Format, Format);
        QFETCH(int, Filter);
        Session S;
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        QCOMPARE(S.Form.SaveDialog1->selectedNameFilter(), Shown(SaveNameFilters()[3]));
        QImage Picture(4, 3, Format);
        Picture.fill(Qt::gray);
        QVERIFY(Picture.save(S.Dir.File(Name)));
        S.Open({S.Dir.File(Name)});
        QCOMPARE(S.Form.SaveDialog1->selectedNameFilter(), Shown(SaveNameFilters()[Filter]));
    }

    // A dropped file opens as Ouvrir opens it, the question about the changes first; a drag
    // of anything but one local file is refused.
    void DroppedFileOpens()
    {
        StarSession S;
        const Bitmap24 Other = SolidPicture(30, 20, 0x404040);
        const QString Path = S.Bmp("other.bmp", Other);
        QVERIFY(DragAccepted(&S.Form, {QUrl::fromLocalFile(Path)}));
        QVERIFY(!DragAccepted(&S.Form, {QUrl::fromLocalFile(Path), QUrl::fromLocalFile(Path)}));
        QVERIFY(!DragAccepted(&S.Form, {QUrl(QStringLiteral("https://example.org/sky.fits"))}));

        Drag(S.Form.Image1, {44, 27}, {44, 27});
        QVERIFY(S.Form.Session().Unsaved());
        const auto Box = AnswerNextBox(QStringLiteral("Annuler"));
        Drop(&S.Form, {QUrl::fromLocalFile(Path)});
        QTRY_VERIFY(Box->Shown);
        QCOMPARE(S.Form.Image1->Picture().Width(), 60);

        const auto Again = AnswerNextBox(QStringLiteral("Non"));
        Drop(&S.Form, {QUrl::fromLocalFile(Path)});
        QTRY_COMPARE(S.Form.Image1->Picture().Width(), 30);
        QVERIFY(Again->Shown);
        COMPARE_PICTURES(S.Shown(), Other);
    }

    void CommandLineFileOpens()
    {
        Session S;
        const QString Path = S.Bmp("stars.bmp", StarField());
        S.Form.OpenFromCommandLine({QStringLiteral("quivan")});
        QVERIFY(!S.Form.Session().HasFrame());
        S.Form.OpenFromCommandLine({QStringLiteral("quivan"), Path});
        QVERIFY(S.Form.Session().HasFrame());
        COMPARE_PICTURES(S.Shown(), StarField());
        QCOMPARE(S.Form.StatusText->text(), QStringLiteral("60 x 50, BMP 24 bits"));
    }

    // The last five files, the last opened first; choosing one opens it.
    void RecentFilesKeepTheLastFive()
    {
        Session S;
        QStringList Paths;
        for (int I = 0; I < 6; ++I) {
            Paths << S.Bmp(QStringLiteral("sky%1.bmp").arg(I), SolidPicture(10 + I, 10, 0x202020));
            S.Open({Paths.last()});
        }
        const QList<QAction *> Items = S.Form.RecentMenu->actions();
        QCOMPARE(Items.size(), 5);
        QCOMPARE(Items.first()->toolTip(), QFileInfo(Paths[5]).absoluteFilePath());
        QCOMPARE(Items.last()->toolTip(), QFileInfo(Paths[1]).absoluteFilePath());
        Choose(Items[2]);
        QCOMPARE(S.Form.Image1->Picture().Width(), 13);
        QCOMPARE(S.Form.RecentMenu->actions().first()->toolTip(), QFileInfo(Paths[3]).absoluteFilePath());
    }

    // What one window leaves at its close, the next takes up.
    void SettingsSurviveARestart()
    {
        Session S;
        const QString Path = S.Bmp("stars.bmp", StarField());
        S.Open({Path});
        S.Form.TrackBar1->setValue(20);
        S.Form.TrackBar2->setValue(4);
        S.Form.TrackBar3->setValue(7);
        S.Form.TargetBox->setCurrentIndex(1);
        S.Form.StrengthBar->setValue(40);
        S.Form.StretchItem->trigger();
        S.Form.HistogramItem->trigger();
        S.Form.resize(700, 600);
        QVERIFY(S.Form.close());

        ScriptedForm Next(S.Dir.File("."));
        QCOMPARE(Next.TrackBar1->value(), 20);
        QCOMPARE(Next.TrackBar2->value(), 4);
        QCOMPARE(Next.TrackBar3->value(), 7);
        QCOMPARE(Next.Label3->text(), QStringLiteral("Facteur : 7"));
        QCOMPARE(Next.TargetBox->currentIndex(), 1);
        QCOMPARE(Next.StrengthBar->value(), 40);
        QCOMPARE(Next.StrengthLabel->text(), QStringLiteral("Intensité : 40 %"));
        QVERIFY(Next.StretchItem->isChecked());
        QCOMPARE(Next.size(), QSize(700, 600));
        QCOMPARE(Next.RecentFiles(), QStringList{QFileInfo(Path).absoluteFilePath()});
        Next.show();
        QVERIFY(Next.HistogramDock->isVisible());
        QVERIFY(Next.HistogramItem->isChecked());
        Choose(Next.Ouvrir);
        QCOMPARE(Next.Folders.last(), QFileInfo(Path).absolutePath());
        // The stretch comes back on for the next file opened.
        Next.LoadImage(Path);
        QVERIFY(Next.Image1->Stretched());
    }

    // The axis carries the values of the picture's own scale, at its ends and quarters,
    // written under the counts.
    void HistogramAxisHasValues()
    {
        Session S;
        S.Form.HistogramItem->trigger();
        S.Open({S.Bmp("stars.bmp", StarField())});
        QCOMPARE(S.Form.Histogram->AxisValues(), (std::vector<int>{0, 64, 128, 191, 255}));
        S.Dir.Write("sky.fits", LinearSky());
        S.Open({S.Dir.File("sky.fits")});
        QCOMPARE(S.Form.Histogram->AxisValues(), (std::vector<int>{0, 16384, 32768, 49151, 65535}));
        const QImage Drawn = S.Form.Histogram->grab().toImage();
        const QRgb Background = Drawn.pixel(Drawn.width() / 2, Drawn.height() - 1);
        int Written = 0;
        for (int Y = Drawn.height() - S.Form.Histogram->fontMetrics().height(); Y < Drawn.height(); ++Y)
            for (int X = Drawn.width() - 20; X < Drawn.width(); ++X)
                Written += Drawn.pixel(X, Y) != Background;
        QVERIFY2(Written > 10, "the last value is written at the right end");
    }

    // The line stands where Auto takes its level, the level Auto's status then names: the
    // frame's values measured as Auto measures them, not the picture's bytes counted (a colour
    // picture's channels spread wider than its grey values; a treatment changes the picture,
    // never the frame). It follows the factor, and the panel below the picture moves no control.
    void HistogramShowsAutosLevel_data()
    {
        QTest::addColumn<bool>("Colour");
        QTest::addColumn<bool>("Clicked");
        QTest::newRow("grey") << false << false;
        QTest::newRow("colour") << true << false;
        QTest::newRow("colour after a click") << true << true;
    }
    void HistogramShowsAutosLevel()
    {
        QFETCH(bool, Colour);
        QFETCH(bool, Clicked);
        Session S;
        Bitmap24 Field = StarField();
        if (Colour)
            for (int Y = 0; Y < Field.Height(); ++Y)
                for (int X = 0; X < Field.Width(); ++X) {
                    std::uint8_t *Pixel = Field.Row(Y) + 3 * X;
                    Pixel[0] = std::uint8_t(255 - Pixel[1]);
                    Pixel[2] = std::uint8_t(Pixel[1] / 2);
                }
        S.Open({S.Bmp("field.bmp", Field)});
        const QList<QPoint> Places = ControlPlaces(S.Form);
        S.Form.HistogramItem->trigger();
        QVERIFY(S.Form.HistogramDock->isVisible());
        QCOMPARE(ControlPlaces(S.Form), Places);
        if (Clicked)
            Drag(S.Form.Image1, {44, 27}, {44, 27});
        S.Form.TrackBar3->setValue(2);
        const std::optional<Extended> Shown = S.Form.Histogram->Level();
        QVERIFY(Shown);
        QTest::mouseClick(S.Form.Button4, Qt::LeftButton);
        const QString Said = QStringLiteral("niveau %1 = moyenne + 2 × écart type").arg(FrenchReal(*Shown));
        QVERIFY2(S.Form.StatusText->text().contains(Said), qPrintable(S.Form.StatusText->text() + " / " + Said));
        QCOMPARE(S.Form.Histogram->Level(), Shown);
        S.Form.TrackBar3->setValue(8);
        QVERIFY(*S.Form.Histogram->Level() > *Shown);
    }

    // Labelled as the other two, in a place of its own.
    void FactorSliderIsLabelled()
    {
        Session S;
        QCOMPARE(S.Form.Label3->text(), QStringLiteral("Facteur : 5"));
        S.Form.TrackBar3->setValue(9);
        QCOMPARE(S.Form.Label3->text(), QStringLiteral("Facteur : 9"));
        const QRect Place = S.Form.Label3->geometry();
        for (const QWidget *Other : {static_cast<QWidget *>(S.Form.TrackBar3), static_cast<QWidget *>(S.Form.Button4),
                                     static_cast<QWidget *>(S.Form.Button3), static_cast<QWidget *>(S.Form.Label2)})
            QVERIFY(!Place.intersects(Other->geometry()));
        QVERIFY(Place.bottom() < S.Form.PictureScroller->geometry().top());
        QVERIFY(Place.right() < S.Form.width());
    }
};

QUIVAN_UI_TEST_MAIN(TestDisplay)
#include "tst_Display.moc"
