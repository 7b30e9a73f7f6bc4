#pragma once

#include <QScrollArea>
#include <functional>

class PictureView;

// The picture's own scrolled area, below the window's controls, which therefore never scroll
// away. Zooming keeps a chosen point of the picture where it is on screen.
class PictureArea : public QScrollArea
{
public:
    PictureArea(PictureView *View, QWidget *Parent);

    // To Step, the picture point under At (in the area's viewport) staying under it.
    void ZoomAbout(int Step, QPointF At);
    // To Step about the middle of what is shown.
    void Zoom(int Step);
    // To the largest zoom at which the whole picture shows without scrolling, whether a power
    // of two or not.
    void Fit();

    // Told after every change of zoom.
    std::function<void()> OnZoomed;

protected:
    void wheelEvent(QWheelEvent *Event) override;

private:
    PictureView *FView;
};
