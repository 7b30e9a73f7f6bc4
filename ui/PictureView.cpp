#include "PictureView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

PictureView::PictureView(QWidget *Parent)
    : QWidget(Parent)
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    FPicture.SetChangeListener([this](const TRect &Area) { PictureChanged(Area); });
}

void PictureView::PictureChanged(const TRect &Area)
{
    const QSize Size(FPicture.Width(), FPicture.Height());
    if (size() != Size)
        resize(Size);
    update(QRect(QPoint(Area.X1, Area.Y1), QPoint(Area.X2, Area.Y2)));
}

// A view of the picture's own bytes, no copy: only the area to paint is ever converted, so a
// small change on a big picture costs a small repaint.
QImage PictureView::Window(const QRect &Area) const
{
    const Bitmap24 &Bits = FPicture.Picture();
    return QImage(Bits.Row(Area.top()) + 3 * Area.left(), Area.width(), Area.height(),
                  qsizetype(Bits.BytesPerLine()), QImage::Format_BGR888);
}

void PictureView::paintEvent(QPaintEvent *Event)
{
    const QRect Whole(0, 0, FPicture.Width(), FPicture.Height());
    QPainter Painter(this);
    for (const QRect &Area : Event->region()) {
        const QRect Part = Area & Whole;
        if (!Part.isEmpty())
            Painter.drawImage(Part.topLeft(), Window(Part));
    }
}

// The pixel under the pointer, also left of or above the picture, where truncation would
// give column 0 to the pixel before it.
void PictureView::Forward(const MouseHandler &Handler, const QMouseEvent *Event)
{
    if (Handler)
        Handler(qFloor(Event->position().x()), qFloor(Event->position().y()));
}

void PictureView::mousePressEvent(QMouseEvent *Event)
{
    Forward(OnMouseDown, Event);
}

void PictureView::mouseMoveEvent(QMouseEvent *Event)
{
    Forward(OnMouseMove, Event);
}

void PictureView::mouseReleaseEvent(QMouseEvent *Event)
{
    Forward(OnMouseUp, Event);
}
