#include "UfrmMain.h"

#include "AutoReduce.h"
#include "Magnifier.h"
#include "PictureView.h"
#include "ReduceStars.h"
#include "Release.h"
#include "RubberBand.h"
#include "StatusTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <algorithm>
#include <cstring>

namespace {

// The hourglass for as long as it lives, put back even when the work fails.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// An Auto that runs past its delay shows its progress and keeps the window painted; Escape
// asks it to stop. Until it ends, every other key, click, wheel and close is held back: no
// command may run in the middle of the scan.
class AutoWatch : public QObject
{
public:
    AutoWatch(QProgressBar *Bar, int Rows, int DelayMs) : FBar(Bar), FRows(Rows), FDelayMs(DelayMs)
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
    bool eventFilter(QObject *, QEvent *Event) override
    {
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

    QProgressBar *FBar;
    int FRows;
    int FDelayMs;
    QElapsedTimer FClock;
    qint64 FLastLook = 0;
    bool FShowing = false;
    bool FStopped = false;
};

// The picture's bytes in a box, to count afterwards what a treatment changed.
std::vector<std::uint8_t> BoxBytes(const Bitmap24 &Picture, const TRect &Box)
{
    std::vector<std::uint8_t> Bytes;
    for (int Y = Box.Y1; Y <= Box.Y2; ++Y)
        Bytes.insert(Bytes.end(), Picture.Row(Y) + 3 * Box.X1, Picture.Row(Y) + 3 * (Box.X2 + 1));
    return Bytes;
}

qint64 PixelsChanged(const std::vector<std::uint8_t> &Before, const std::vector<std::uint8_t> &After)
{
    qint64 Changed = 0;
    for (std::size_t Byte = 0; Byte + 2 < Before.size(); Byte += 3)
        if (std::memcmp(&Before[Byte], &After[Byte], 3) != 0)
            ++Changed;
    return Changed;
}

} // namespace

// Nothing may reach the picture's pixels without a loaded frame behind them.
bool TFormMain::HasFrame() const
{
    return CurrentFrame && CurrentFrame->HasPixels();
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
    if (!HasFrame())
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
    if (!HasFrame())
        return;
    lbl1->setText(QStringLiteral("(X,Y) : (%1, %2)").arg(X).arg(Y));
    lbl1->adjustSize();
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
    if (!HasFrame() || !Selecting)
        return;
    DrawSelection();
    // Ended before the treatment, which may fail.
    Selecting = false;
    const TRect Box = ReleaseBox(*CurrentFrame, SelX1, SelY1, X, Y, TrackBar2->value());
    SelX1 = Box.X1;
    SelY1 = Box.Y1;
    SelX2 = Box.X2;
    SelY2 = Box.Y2;
    ReduceSelection();
}

void TFormMain::ShowMagnifier(int X, int Y)
{
    Image3->setPixmap(QPixmap::fromImage(Magnify(Image1->Picture().Picture(), X, Y, Image3->size())));
}

void TFormMain::ReduceSelection()
{
    WriteUndoFileLater();
    FUnsaved = true;
    // The box as the treatment clips it to the frame: what lies outside it never changes.
    const TRect Box = CurrentFrame->ClipToFrame({SelX1, SelY1, SelX2, SelY2});
    const std::vector<std::uint8_t> Before = BoxBytes(Image1->Picture().Picture(), Box);
    ReduceStars(*CurrentFrame, Image1->Picture(), SelX1, SelY1, SelX2, SelY2, TrackBar1->value() / Extended(100));
    ShowStatus(TreatedText(Box, PixelsChanged(Before, BoxBytes(Image1->Picture().Picture(), Box))));
}

void TFormMain::Button4Click()
{
    if (!HasFrame())
        return;
    CancelSelection();
    int Boxes = 0;
    bool Stopped = false;
    {
        const WaitCursor Hourglass;
        WriteUndoFileLater();
        FUnsaved = true;
        AutoWatch Watch(AutoProgress, CurrentFrame->LastY, ProgressDelayMs);
        AutoReduce(*CurrentFrame, Image1->Picture(), TrackBar2->value(), TrackBar1->value() / Extended(100),
                   TrackBar3->value(), [&](int Row, int BoxesSoFar) {
                       Boxes = BoxesSoFar;
                       return Watch.RowDone(Row);
                   });
        Stopped = Watch.Stopped();
    }
    const int Factor = TrackBar3->value();
    const Extended Level = CurrentFrame->Mean + Extended(Factor) * CurrentFrame->StdDev;
    ShowStatus(AutoText(Boxes, Level, Factor, Boxes == 0 ? CurrentFrame->MaxValue : Extended(0), Stopped));
}
