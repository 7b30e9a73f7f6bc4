#include "UfrmMain.h"

#include "Magnifier.h"
#include "PictureView.h"
#include "RubberBand.h"
#include "StatusTexts.h"
#include "TApplication.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QComboBox>
#include <QSlider>
#include <QWindow>

namespace {

// An Auto that runs past its delay shows its progress and keeps the window painted; Escape
// asks it to stop. Until it ends, every other key, click, wheel and close aimed at the main
// window is held back: no command may run in the middle of the scan. Any other window (a box
// that opens meanwhile) is answered as usual.
class AutoWatch : public QObject
{
public:
    AutoWatch(QWidget *Window, QProgressBar *Bar, int Rows, int DelayMs)
        : FWindow(Window), FBar(Bar), FRows(Rows), FDelayMs(DelayMs)
    {
        FClock.start();
    }
    ~AutoWatch() override { FBar->hide(); }
    AutoWatch(const AutoWatch &) = delete;
    AutoWatch &operator=(const AutoWatch &) = delete;

    bool Stopped() const { return FStopped; }

    // After each row of the scan; false once Escape has been pressed.
    bool RowDone(int Row)
    {
        if (!FShowing) {
            if (FClock.elapsed() < FDelayMs)
                return true;
            FShowing = true;
            FBar->setRange(0, FRows);
            FBar->show();
            qApp->installEventFilter(this);
        } else if (FClock.elapsed() - FLastLook < LookEveryMs) {
            return !FStopped;
        }
        FLastLook = FClock.elapsed();
        FBar->setValue(Row);
        QCoreApplication::processEvents();
        return !FStopped;
    }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (!IsMainWindow(Watched))
            return false;
        switch (Event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(Event)->key() == Qt::Key_Escape)
                FStopped = true;
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Close:
            return true;
        default:
            return false;
        }
    }

private:
    static constexpr qint64 LookEveryMs = 30;

    bool IsMainWindow(QObject *Watched) const
    {
        if (auto *Widget = qobject_cast<QWidget *>(Watched))
            return Widget->window() == FWindow;
        return Watched == static_cast<QObject *>(FWindow->windowHandle());
    }

    QWidget *FWindow;
    QProgressBar *FBar;
    int FRows;
    int FDelayMs;
    QElapsedTimer FClock;
    qint64 FLastLook = 0;
    bool FShowing = false;
    bool FStopped = false;
};

} // namespace

// The targets in the order of the box's entries.
TSettings TFormMain::Settings() const
{
    constexpr TTarget Targets[] = {TTarget::Dark, TTarget::Bright, TTarget::Stars};
    return {TrackBar1->value(), TrackBar2->value(), TrackBar3->value(),
            {Targets[TargetBox->currentIndex()], StrengthBar->value()}};
}

void TFormMain::DrawSelection()
{
    PictureHolder &Picture = Image1->Picture();
    for (const TRect &Edge : XorDottedOutline(Picture.Edit(), {SelX1, SelY1, SelX2, SelY2}))
        Picture.Changed(Edge);
    Image1->ToggleBand({SelX1, SelY1, SelX2, SelY2});
}

// A command that writes or replaces the picture first takes a band still being dragged out of
// it, so that the band never reaches a file; the drag then ends without a treatment.
void TFormMain::CancelSelection()
{
    if (!Selecting)
        return;
    DrawSelection();
    Selecting = false;
}

void TFormMain::Image1MouseDown(int X, int Y)
{
    if (!FSession.HasFrame())
        return;
    // A second button pressed during a drag starts it again from here.
    CancelSelection();
    SelX1 = X;
    SelX2 = X;
    SelY1 = Y;
    SelY2 = Y;
    DrawSelection();
    Selecting = true;
}

void TFormMain::Image1MouseMove(int X, int Y)
{
    if (!FSession.HasFrame())
        return;
    ShowPointer(X, Y);
    ShowMagnifier(X, Y);
    if (Selecting) {
        DrawSelection();
        SelX2 = X;
        SelY2 = Y;
        DrawSelection();
    }
}

void TFormMain::Image1MouseUp(int X, int Y)
{
    if (!FSession.HasFrame() || !Selecting)
        return;
    DrawSelection();
    // Ended before the treatment, which may fail.
    Selecting = false;
    ReduceSelection({X, Y});
}

// The square around the pointer as the screen shows it, stretched or not.
void TFormMain::ShowMagnifier(int X, int Y)
{
    const QRect Around(X - 15, Y - 15, 30, 30);
    const QRect Inside = Around & QRect(0, 0, FSession.Picture().Width(), FSession.Picture().Height());
    const Bitmap24 Shown = Image1->ShownPixels(Inside);
    Image3->setPixmap(QPixmap::fromImage(Magnify(Shown, X - Inside.left(), Y - Inside.top(), Image3->size())));
}

// The corners hold the box treated until the next press or load.
void TFormMain::ReduceSelection(QPoint Release)
{
    const TSettings Used = Settings();
    Command([&] {
        const TStepDone Done = FSession.Run(ReleaseStep({SelX1, SelY1}, Release, Used));
        if (Used.Options.Target == TTarget::Stars)
            return ShowStarsDone(Done.Stars);
        SelX1 = Done.Box.Box.X1;
        SelY1 = Done.Box.Box.Y1;
        SelX2 = Done.Box.Box.X2;
        SelY2 = Done.Box.Box.Y2;
        ShowStatus(TreatedText(Done.Box.Box, Done.Box.Rebuilt, Used.Options));
    });
}

void TFormMain::Button4Click()
{
    if (!FSession.HasFrame())
        return;
    CancelSelection();
    const TSettings Used = Settings();
    Command([&] {
        TStepDone Done;
        {
            const WaitCursor Hourglass;
            AutoWatch Watch(this, AutoProgress, FSession.Picture().Height() - 1, ProgressDelayMs);
            Done = FSession.Run(AutoStep(Used), [&](int Row, int) { return Watch.RowDone(Row); });
        }
        if (Used.Options.Target == TTarget::Stars)
            return ShowStarsDone(Done.Stars);
        const TAutoDone &Boxes = Done.Auto;
        ShowStatus(AutoText(Boxes.Boxes, Boxes.Level, Boxes.Factor, Boxes.Boxes == 0 ? Boxes.Brightest : Extended(0),
                            Boxes.Stopped, Used.Options));
    });
}
