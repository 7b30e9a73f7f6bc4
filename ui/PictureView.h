#pragma once

#include "PictureHolder.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>

// Shows the picture of its PictureHolder from its top-left corner at a zoom of a power of two,
// and sizes itself to it: square pixels above 1:1, each view pixel the mean of the picture
// pixels it covers below. Pointer events go to the handlers in picture pixels, whatever the
// zoom; between a press and its release they keep coming while the pointer is outside, with
// coordinates that may be negative or past the picture.
class PictureView : public QWidget
{
public:
    using MouseHandler = std::function<void(int X, int Y)>;

    static constexpr int SmallestZoomStep = -5;
    static constexpr int LargestZoomStep = 4;

    // Shows Picture, and Before while "before" is asked for; both belong to the caller.
    PictureView(PictureHolder &Picture, const Bitmap24 &Before, QWidget *Parent);

    PictureHolder &Picture() { return FPicture; }
    const PictureHolder &Picture() const { return FPicture; }

    // The zoom is 2 to the power Step, Step from SmallestZoomStep to LargestZoomStep.
    int ZoomStep() const { return FZoomStep; }
    void SetZoomStep(int Step);
    // The view's size for the picture at the given step.
    QSize ScaledSize(int Step) const;

    void ShowBefore(bool Before);
    bool ShowsBefore() const { return FShowBefore; }

    // Below 1:1 the band inverted in the picture's pixels would average away: the view then
    // draws it over the picture at its own scale, corners in picture pixels. Like the band in
    // the pixels, the same corners twice take it away again.
    void ToggleBand(const TRect &Corners);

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
    const Bitmap24 &Shown() const;
    QImage Window(const QRect &Area) const;
    QImage Enlarged(const QRect &ViewArea) const;
    QImage Reduced(const QRect &ViewArea) const;
    void Forward(const MouseHandler &Handler, const QMouseEvent *Event) const;
    QRect BandOnView() const;
    void UpdateBandEdges();

    PictureHolder &FPicture;
    const Bitmap24 &FBefore;
    bool FShowBefore = false;
    int FZoomStep = 0;
    std::optional<TRect> FBand;
};
