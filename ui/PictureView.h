#pragma once

#include "DisplayStretch.h"
#include "PictureHolder.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <cstdint>
#include <optional>
#include <vector>

// Shows the picture of its PictureHolder from its top-left corner at a zoom of a power of two,
// or at the ratio that fits the picture to its area, and sizes itself to it: square pixels
// above 1:1, each view pixel the mean of the picture pixels it covers below. With a stretch,
// every pixel goes to the screen through it; the picture itself never does. Pointer events go to the handlers in picture pixels, whatever the
// zoom; between a press and its release they keep coming while the pointer is outside, with
// coordinates that may be negative or past the picture.
class PictureView : public QWidget
{
public:
    using MouseHandler = std::function<void(int X, int Y)>;

    static constexpr int SmallestZoomStep = -5;
    static constexpr int LargestZoomStep = 4;

    // Shows Picture, and Before while "before" is asked for, through a stretch as
    // BeforeStretched when that is not empty; all three belong to the caller.
    PictureView(PictureHolder &Picture, const Bitmap24 &Before, const Bitmap24 &BeforeStretched, QWidget *Parent);

    PictureHolder &Picture() { return FPicture; }
    const PictureHolder &Picture() const { return FPicture; }

    // A zoom of Num / Den view pixels a picture pixel.
    struct TRatio
    {
        std::int64_t Num;
        std::int64_t Den;
    };

    // The zoom is 2 to the power Step, Step from SmallestZoomStep to LargestZoomStep; at a
    // ratio between two powers, the lower one's.
    int ZoomStep() const { return FZoomStep; }
    void SetZoomStep(int Step);
    // Any ratio within the steps' range; a power of two is its step.
    void SetRatio(std::int64_t Num, std::int64_t Den);
    // Set only between powers of two.
    const std::optional<TRatio> &Ratio() const { return FRatio; }
    double Zoom() const;
    // The step a zoom out goes to: the power of two below the zoom shown.
    int StepBelow() const { return FRatio ? FZoomStep : FZoomStep - 1; }
    // The view's size for the picture at the given step, and at the zoom shown.
    QSize ScaledSize(int Step) const;
    QSize ViewSize() const;
    // The picture pixel shown at a point of the view: floor(v / zoom), exact at every ratio.
    QPoint PixelAt(QPointF At) const;

    // Shown through Table from now on; none shows the picture's bytes as they are.
    void SetStretch(std::optional<TStretchTable> Table);
    bool Stretched() const { return FStretch.has_value(); }
    // The picture's pixels in Area as the screen shows them (never the picture as opened).
    Bitmap24 ShownPixels(const QRect &Area) const;
    // Told when the picture as opened starts or stops being shown.
    std::function<void(bool Before)> OnShowBefore;

    // Drawn over the picture on screen, never into it: a tint wherever Weights (0 to 1, one a
    // pixel of the picture, rows from the top) is above 0. None takes it away; a mask of
    // another size than the picture is not drawn.
    void SetMask(const std::vector<float> &Weights);
    bool ShowsMask() const { return !FMask.empty(); }

    void ShowBefore(bool Before);

    // Below 1:1 the band inverted in the picture's pixels would average away: the view then
    // draws it over the picture at its own scale, corners in picture pixels. Like the band in
    // the pixels, the same corners twice take it away again.
    void ToggleBand(const TRect &Corners);

    MouseHandler OnMouseDown;
    MouseHandler OnMouseMove;
    MouseHandler OnMouseUp;
    std::function<void()> OnLeave;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void leaveEvent(QEvent *Event) override;

private:
    void PictureChanged(const TRect &Area);
    const Bitmap24 &Shown() const;
    QImage Window(const QRect &Area) const;
    QImage Enlarged(const QRect &ViewArea) const;
    QImage Reduced(const QRect &ViewArea) const;
    QImage Resampled(const QRect &ViewArea) const;
    QImage StretchedWindow(const QRect &Area) const;
    QImage MaskTint(const QRect &ViewArea) const;
    void StretchedRow(int Y, int Left, int Count, std::uint8_t *Out) const;
    const std::uint8_t *ShownRow(int Y, int Left, int Count, std::vector<std::uint8_t> &Scratch) const;
    bool Reducing() const;
    bool DrawsBand() const;
    QRect ViewOf(const TRect &Area) const;
    void Forward(const MouseHandler &Handler, const QMouseEvent *Event) const;
    QRect BandOnView() const;
    void UpdateBandEdges();

    PictureHolder &FPicture;
    const Bitmap24 &FBefore;
    const Bitmap24 &FBeforeStretched;
    bool FShowBefore = false;
    int FZoomStep = 0;
    std::optional<TRatio> FRatio;
    std::optional<TStretchTable> FStretch;
    std::optional<TRect> FBand;
    // The mask's opacity a pixel, 0 where it does not cover.
    std::vector<std::uint8_t> FMask;
};
