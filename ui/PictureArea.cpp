#include "PictureArea.h"

#include "PictureView.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <cstdint>

PictureArea::PictureArea(PictureView *View, QWidget *Parent)
    : QScrollArea(Parent)
    , FView(View)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundRole(QPalette::Button);
    viewport()->setBackgroundRole(QPalette::Button);
    setWidget(View);
    // The view paints every pixel of itself; a fill first would only cost time.
    View->setAutoFillBackground(false);
}

void PictureArea::ZoomAbout(int Step, QPointF At)
{
    const double Before = FView->Zoom();
    const QPointF Scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF Point = Scrolled + At;
    FView->SetZoomStep(Step);
    const double After = FView->Zoom();
    if (After != Before) {
        // Between powers of two the picture point's new place is exact.
        const QPointF Moved = Point * (After / Before);
        horizontalScrollBar()->setValue(int(std::lround(Moved.x() - At.x())));
        verticalScrollBar()->setValue(int(std::lround(Moved.y() - At.y())));
    }
    if (OnZoomed)
        OnZoomed();
}

void PictureArea::Zoom(int Step)
{
    ZoomAbout(Step, QRectF(viewport()->rect()).center());
}

// The side that fills its room first sets the ratio: room over picture along it, in whole
// numbers, so that the view is exactly as long as the room there.
void PictureArea::Fit()
{
    const QSize Room = maximumViewportSize();
    const std::int64_t Width = FView->Picture().Width();
    const std::int64_t Height = FView->Picture().Height();
    if (Width == 0 || Height == 0 || Room.isEmpty())
        return Zoom(0);
    if (Room.width() * Height <= Room.height() * Width)
        FView->SetRatio(Room.width(), Width);
    else
        FView->SetRatio(Room.height(), Height);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    if (OnZoomed)
        OnZoomed();
}

// Ctrl and the wheel zoom one step a notch about the pointer; the wheel alone scrolls.
void PictureArea::wheelEvent(QWheelEvent *Event)
{
    if (!(Event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(Event);
        return;
    }
    const int Notch = Event->angleDelta().y();
    if (Notch != 0)
        ZoomAbout(Notch > 0 ? FView->ZoomStep() + 1 : FView->StepBelow(), Event->position());
    Event->accept();
}
