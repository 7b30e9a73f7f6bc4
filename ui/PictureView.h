#pragma once

#include "PictureHolder.h"

#include <QImage>
#include <QWidget>
#include <functional>

// Shows the picture of its PictureHolder at full size, from its top-left corner, and sizes
// itself to it. Pointer events go to the handlers in picture pixels; between a press and its
// release they keep coming while the pointer is outside, with coordinates that may be
// negative or past the picture.
class PictureView : public QWidget
{
public:
    using MouseHandler = std::function<void(int X, int Y)>;

    explicit PictureView(QWidget *Parent);

    PictureHolder &Picture() { return FPicture; }
    const PictureHolder &Picture() const { return FPicture; }

    MouseHandler OnMouseDown;
    MouseHandler OnMouseMove;
    MouseHandler OnMouseUp;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    void PictureChanged(const TRect &Area);
    QImage Window(const QRect &Area) const;
    static void Forward(const MouseHandler &Handler, const QMouseEvent *Event);

    PictureHolder FPicture;
};
