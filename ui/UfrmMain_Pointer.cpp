#include "UfrmMain.h"

#include "AutoReduce.h"
#include "Magnifier.h"
#include "PictureView.h"
#include "ReduceStars.h"
#include "Release.h"
#include "RubberBand.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>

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
    ReduceStars(*CurrentFrame, Image1->Picture(), SelX1, SelY1, SelX2, SelY2, TrackBar1->value() / Extended(100));
}

void TFormMain::Button4Click()
{
    if (!HasFrame())
        return;
    CancelSelection();
    const WaitCursor Hourglass;
    WriteUndoFileLater();
    AutoReduce(*CurrentFrame, Image1->Picture(), TrackBar2->value(), TrackBar1->value() / Extended(100),
                             TrackBar3->value());
}
