#include "PictureArea.h"

#include "PictureView.h"

#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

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
    const int Before = FView->ZoomStep();
    const QPointF Scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF Point = Scrolled + At;
    FView->SetZoomStep(Step);
    const int After = FView->ZoomStep();
    if (After != Before) {
        // Powers of two: the picture point's new place is exact.
        const QPointF Moved(std::ldexp(Point.x(), After - Before), std::ldexp(Point.y(), After - Before));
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

int PictureArea::FitStep() const
{
    const QSize Room = maximumViewportSize();
    int Step = PictureView::LargestZoomStep;
    while (Step > PictureView::SmallestZoomStep) {
        const QSize Size = FView->ScaledSize(Step);
        if (Size.width() <= Room.width() && Size.height() <= Room.height())
            break;
        --Step;
    }
    return Step;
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
        ZoomAbout(FView->ZoomStep() + (Notch > 0 ? 1 : -1), Event->position());
    Event->accept();
}
