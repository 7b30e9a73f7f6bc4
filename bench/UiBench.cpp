#include "AutoReduce.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include "BmpFile.h"
#include "PictureFile.h"
#include "StarField.h"

#include "PictureArea.h"
#include "StatusTexts.h"

#include <QAction>
#include <QComboBox>
#include <QSlider>
#include <QDir>
#include <string>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <algorithm>
#include <sys/resource.h>

// Figures, not verdicts: how long the window takes on a 6000 x 4000 picture for a band move,
// a click treatment, Undo and Redo, and "Auto", beside the core's own times.
namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

// A noisy sky with a few thousand stars of a few pixels each.
Bitmap24 BigSky(std::vector<QPoint> &Stars)
{
    Bitmap24 Picture(Width, Height);
    QRandomGenerator Random(42);
    for (int Y = 0; Y < Height; ++Y) {
        std::uint8_t *Row = Picture.Row(Y);
        for (int X = 0; X < 3 * Width; ++X)
            Row[X] = std::uint8_t(20 + Random.bounded(12));
    }
    for (int I = 0; I < 3000; ++I) {
        const QPoint Centre(2 + Random.bounded(Width - 4), 2 + Random.bounded(Height - 4));
        Stars.push_back(Centre);
        for (int Dy = -2; Dy <= 2; ++Dy)
            for (int Dx = -2; Dx <= 2; ++Dx) {
                const int Level = std::max(0, 250 - 50 * (Dx * Dx + Dy * Dy));
                std::uint8_t *Pixel = Picture.Row(Centre.y() + Dy) + 3 * (Centre.x() + Dx);
                for (int Byte = 0; Byte < 3; ++Byte)
                    Pixel[Byte] = std::max(Pixel[Byte], std::uint8_t(Level));
            }
    }
    return Picture;
}

// A linear 16-bit frame as a camera writes it: sky of 1,000 to 2,000 counts, BZERO 32768.
QByteArray LinearFrame()
{
    QByteArray File = FitsBuilder::Unsigned16(Width, Height).End().Build();
    QRandomGenerator Random(11);
    QByteArray Data(qsizetype(2) * Width * Height, Qt::Uninitialized);
    for (qsizetype I = 0; I < Data.size(); I += 2) {
        const auto Stored = quint16(qint16(1000 + int(Random.bounded(1001)) - 32768));
        Data[I] = char(Stored >> 8);
        Data[I + 1] = char(Stored & 0xFF);
    }
    File += Data;
    File.append(QByteArray((2880 - File.size() % 2880) % 2880, '\0'));
    return File;
}

double Milliseconds(const QElapsedTimer &Timer)
{
    return double(Timer.nsecsElapsed()) / 1e6;
}

// Runs Work, then lets the window repaint what it changed.
template <typename Work>
double Timed(Work &&Run)
{
    QElapsedTimer Timer;
    Timer.start();
    Run();
    QCoreApplication::processEvents();
    return Milliseconds(Timer);
}

void Report(const char *What, std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    qInfo("%-44s median %8.2f ms   max %8.2f ms   (%zu runs)", What, Times[Times.size() / 2], Times.back(),
          Times.size());
}

} // namespace

class UiBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        FPicture = BigSky(FStars);
        WriteBmpFile(FPicture, FDir.File("sky.bmp"));
        FForm = std::make_unique<ScriptedForm>(FDir.File("."));
        FForm->resize(1200, 900);
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        FForm->Answers << QStringList{FDir.File("sky.bmp")};
        Choose(FForm->Ouvrir);
        QCOMPARE(FForm->Image1->size(), QSize(Width, Height));
    }

    void BandMove()
    {
        PictureView *Image = FForm->Image1;
        QTest::mousePress(Image, Qt::LeftButton, {}, QPoint(40, 40));
        std::vector<double> Near;
        std::vector<double> Across;
        for (int Step = 1; Step <= 200; ++Step)
            Near.push_back(Timed([&] { QTest::mouseMove(Image, QPoint(40 + 3 * Step, 40 + 2 * Step)); }));
        // Corners far past the window: the band's outline spans the whole picture.
        for (int Step = 1; Step <= 50; ++Step)
            Across.push_back(Timed([&] { QTest::mouseMove(Image, QPoint(Width - Step, Height - Step)); }));
        QTest::mouseRelease(Image, Qt::LeftButton, {}, QPoint(41, 41));
        Report("band move, near the press", Near);
        Report("band move, across the whole picture", Across);
    }

    // At every zoom of the 24-megapixel picture: a pointer move dragging a band (label,
    // magnifier and band repainted), a zoom step to that zoom from either side, and a scroll,
    // each with its repaint.
    void ViewAtEveryZoom()
    {
        PictureView *Image = FForm->Image1;
        QScrollBar *Across = FForm->PictureScroller->horizontalScrollBar();
        QScrollBar *Down = FForm->PictureScroller->verticalScrollBar();
        for (int Step = PictureView::SmallestZoomStep; Step <= PictureView::LargestZoomStep; ++Step) {
            std::vector<double> Zooms;
            for (int Run = 0; Run < 6; ++Run) {
                FForm->ZoomTo(Run % 2 ? Step - 1 : Step + 1);
                QCoreApplication::processEvents();
                Zooms.push_back(Timed([&] { FForm->ZoomTo(Step); }));
            }
            // In the middle of the picture, where there is room to scroll either way.
            Across->setValue(Across->maximum() / 2);
            Down->setValue(Down->maximum() / 2);
            QCoreApplication::processEvents();
            std::vector<double> Scrolls;
            for (int Run = 0; Run < 20; ++Run)
                Scrolls.push_back(Timed([&] {
                    Across->setValue(Across->value() + (Run % 2 ? -90 : 90));
                    Down->setValue(Down->value() + (Run % 2 ? -60 : 60));
                }));
            QWidget *Viewport = FForm->PictureScroller->viewport();
            const auto OnView = [&](QPoint At) { return Image->mapFrom(Viewport, At); };
            QTest::mousePress(Image, Qt::LeftButton, {}, OnView({20, 20}));
            std::vector<double> Moves;
            for (int Run = 1; Run <= 60; ++Run)
                Moves.push_back(Timed([&] { QTest::mouseMove(Image, OnView({20 + 5 * Run, 20 + 4 * Run})); }));
            // A command ends the drag without a treatment; About has no box to show here.
            FForm->Apropos1Click();
            QTest::mouseRelease(Image, Qt::LeftButton, {}, OnView({21, 21}));
            const QByteArray Zoom = ZoomText(Step).toLatin1();
            Report(("zoom step to " + Zoom).constData(), Zooms);
            Report(("scroll at " + Zoom).constData(), Scrolls);
            Report(("pointer move, band dragged, at " + Zoom).constData(), Moves);
        }
        FForm->ZoomTo(0);
    }

    // A click at rest, and clicks back to back.
    void ClickTreatment()
    {
        std::vector<double> AtRest, BackToBack;
        for (int I = 0; I < 7; ++I) {
            FForm->Session().Finish();
            const QPoint Star = FStars[std::size_t(I)];
            AtRest.push_back(Timed([&] { Drag(FForm->Image1, Star, Star); }));
        }
        for (int I = 7; I < 14; ++I) {
            const QPoint Star = FStars[std::size_t(I)];
            BackToBack.push_back(Timed([&] { Drag(FForm->Image1, Star, Star); }));
        }
        Report("click treatment at rest", AtRest);
        Report("click treatment back to back", BackToBack);
        FForm->Session().Finish();
    }

    // Each goes through a step of the 24 MP picture's history. Reload is a step too, after its
    // question.
    void UndoRedoReload()
    {
        std::vector<double> Undo, Redo, Reload;
        for (int I = 0; I < 3; ++I) {
            Drag(FForm->Image1, FStars[std::size_t(I)], FStars[std::size_t(I)]);
            FForm->Session().Finish();
            Undo.push_back(Timed([&] { QTest::mouseClick(FForm->Button1, Qt::LeftButton); }));
            FForm->Session().Finish();
            Redo.push_back(Timed([&] { QTest::mouseClick(FForm->Button5, Qt::LeftButton); }));
            FForm->Session().Finish();
            const auto Question = AnswerNextBox(QStringLiteral("Non"));
            Reload.push_back(Timed([&] { QTest::mouseClick(FForm->Button2, Qt::LeftButton); }));
            FForm->Session().Finish();
        }
        Report("Undo at rest", Undo);
        Report("Redo at rest", Redo);
        Report("Reload (a step)", Reload);
    }

    // Thirty steps of history (clicks and Autos) on the 24 MP picture: the room the working
    // files take, and Undo and Redo deep in the history, each at rest.
    void ThirtySteps()
    {
        for (int I = 0; I < TSession::MostSteps; ++I) {
            if (I % 10 == 9)
                QTest::mouseClick(FForm->Button4, Qt::LeftButton);
            else
                Drag(FForm->Image1, FStars[std::size_t(20 + I)], FStars[std::size_t(20 + I)]);
        }
        FForm->Session().Finish();
        const QString Work = FDir.File(".");
        qint64 Bytes = 0;
        for (const QString &Name : {QStringLiteral("@.bmp"), QStringLiteral("@r.bmp")})
            Bytes += QFileInfo(QDir(Work).filePath(Name)).size();
        for (const QFileInfo &Step : QDir(QDir(Work).filePath("steps")).entryInfoList(QDir::Files))
            Bytes += Step.size();
        qInfo("%d steps of history: %.0f MB on disk (memory budget %.0f MB)", FForm->Session().UndoSteps(),
              double(Bytes) / 1e6, double(TSession::DefaultMemoryBudget) / 1e6);
        std::vector<double> Undo, Redo;
        for (int I = 0; I < 5; ++I) {
            Undo.push_back(Timed([&] { QTest::mouseClick(FForm->Button1, Qt::LeftButton); }));
            FForm->Session().Finish();
        }
        for (int I = 0; I < 5; ++I) {
            Redo.push_back(Timed([&] { QTest::mouseClick(FForm->Button5, Qt::LeftButton); }));
            FForm->Session().Finish();
        }
        Report("Undo among 30 steps, at rest", Undo);
        Report("Redo among 30 steps, at rest", Redo);
    }

    void Auto()
    {
        LoadedFrame Core;
        LoadPicture(Core, FPicture);
        const double Scan = Timed([&] { AutoReduce(Core.Frame, Core.Image, 8, Extended(10) / 100, 5); });
        Report("core scan alone, settings 10, 8, 5", {Scan});

        const double Window = Timed([&] { QTest::mouseClick(FForm->Button4, Qt::LeftButton); });
        Report("\"Auto\" in the window", {Window});
        qInfo("\"Auto\" / core scan = %.2f", Window / Scan);
    }

    // The display's stretch on a 16-bit 24 MP frame: switched on and off at fit and at 1:1,
    // each with its repaint; and the histogram's count of the frame's values.
    void StretchOnLinearFrame()
    {
        FDir.Write("linear.fits", LinearFrame());
        FForm->Answers << QStringList{FDir.File("linear.fits")};
        // The changes of the figures before are not kept.
        if (FForm->Session().Unsaved())
            AnswerNextBox(QStringLiteral("Non"));
        const double Open = Timed([&] { Choose(FForm->Ouvrir); });
        QCOMPARE(FForm->Image1->Picture().Width(), Width);
        Report("open 16-bit FITS, stretch measured", {Open});
        for (const bool Fit : {true, false}) {
            if (Fit)
                FForm->FitItem->trigger();
            else
                FForm->ZoomTo(0);
            QCoreApplication::processEvents();
            std::vector<double> On, Off;
            for (int Run = 0; Run < 5; ++Run) {
                On.push_back(Timed([&] { FForm->StretchItem->trigger(); }));
                Off.push_back(Timed([&] { FForm->StretchItem->trigger(); }));
            }
            Report(Fit ? "stretch switched on, at fit" : "stretch switched on, at 1:1", On);
            Report(Fit ? "stretch switched off, at fit" : "stretch switched off, at 1:1", Off);
        }
        std::vector<double> Counts;
        for (int Run = 0; Run < 5; ++Run)
            Counts.push_back(Timed([&] { CountValues(FForm->Session().Picture()); }));
        Report("histogram: the frame's values counted", Counts);
    }

    // Whole stars on a linear 16-bit field of 9,000 stars: "Auto", then "Intensité" moved a
    // notch at a time, each move doing the treatment again as the same step.
    void WholeStarsOnLinearField()
    {
        TStarFieldOptions Options;
        Options.Width = Width, Options.Height = Height;
        WritePictureFile(MakeStarField(Options, RandomStars(Options, 9000)).Picture(), FDir.File("field.fits"));
        FForm->Answers << QStringList{FDir.File("field.fits")};
        if (FForm->Session().Unsaved())
            AnswerNextBox(QStringLiteral("Non"));
        Choose(FForm->Ouvrir);
        FForm->TargetBox->setCurrentIndex(int(TTarget::Stars));
        FForm->StrengthBar->setValue(100);
        const double Auto = Timed([&] { QTest::mouseClick(FForm->Button4, Qt::LeftButton); });
        Report("whole stars, \"Auto\"", {Auto});
        std::vector<double> Moves;
        for (int Strength = 95; Strength >= 60; Strength -= 5)
            Moves.push_back(Timed([&] { FForm->StrengthBar->setValue(Strength); }));
        Report("\"Intensite\" moved, the stars treated again", Moves);
        std::vector<double> Undo, Redo;
        for (int Run = 0; Run < 3; ++Run) {
            FForm->Session().Finish();
            Undo.push_back(Timed([&] { QTest::mouseClick(FForm->Button1, Qt::LeftButton); }));
            FForm->Session().Finish();
            Redo.push_back(Timed([&] { QTest::mouseClick(FForm->Button5, Qt::LeftButton); }));
        }
        Report("Undo of the whole stars' step, at rest", Undo);
        Report("Redo of the whole stars' step, at rest", Redo);
    }

    void cleanupTestCase()
    {
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        qInfo("peak memory of the whole run: %.0f MB", double(Usage.ru_maxrss) / 1024);
    }

private:
    ScratchDir FDir;
    std::vector<QPoint> FStars;
    Bitmap24 FPicture;
    std::unique_ptr<ScriptedForm> FForm;
};

QUIVAN_UI_TEST_MAIN(UiBench)
#include "UiBench.moc"
