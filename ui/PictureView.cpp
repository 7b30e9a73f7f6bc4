#include "PictureView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

PictureView::PictureView(PictureHolder &Picture, const Bitmap24 &Before, QWidget *Parent)
    : QWidget(Parent)
    , FPicture(Picture)
    , FBefore(Before)
{
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    // Every pixel of the view is painted: a scroll then moves what is on screen and repaints
    // only the strip it uncovers.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FPicture.SetChangeListener([this](const TRect &Area) { PictureChanged(Area); });
}

// In 64 bits: a wide picture enlarged 16 times passes what an int holds.
QSize PictureView::ScaledSize(int Step) const
{
    const auto Scaled = [Step](int Length) {
        const std::int64_t Scaled = Step >= 0 ? std::int64_t(Length) << Step
                                              : (std::int64_t(Length) + (1 << -Step) - 1) >> -Step;
        return int(std::min<std::int64_t>(Scaled, QWIDGETSIZE_MAX));
    };
    return {Scaled(FPicture.Width()), Scaled(FPicture.Height())};
}

void PictureView::SetZoomStep(int Step)
{
    FZoomStep = std::clamp(Step, SmallestZoomStep, LargestZoomStep);
    resize(ScaledSize(FZoomStep));
    update();
}

// Only a picture of the same size can stand in for the current one.
void PictureView::ShowBefore(bool Before)
{
    const bool Shows = Before && FBefore.Width() == FPicture.Width() && FBefore.Height() == FPicture.Height();
    if (Shows == FShowBefore)
        return;
    FShowBefore = Shows;
    update();
}

const Bitmap24 &PictureView::Shown() const
{
    return FShowBefore ? FBefore : FPicture.Picture();
}

// The band's outline on the view: the view pixels of its corner pixels, ordered.
QRect PictureView::BandOnView() const
{
    const int S = -FZoomStep;
    const QRect Corners(QPoint(std::min(FBand->X1, FBand->X2), std::min(FBand->Y1, FBand->Y2)),
                        QPoint(std::max(FBand->X1, FBand->X2), std::max(FBand->Y1, FBand->Y2)));
    return QRect(QPoint(Corners.left() >> S, Corners.top() >> S), QPoint(Corners.right() >> S, Corners.bottom() >> S));
}

void PictureView::UpdateBandEdges()
{
    if (!FBand || FZoomStep >= 0)
        return;
    const QRect Band = BandOnView();
    update(QRect(Band.left(), Band.top(), Band.width(), 1));
    update(QRect(Band.left(), Band.bottom(), Band.width(), 1));
    update(QRect(Band.left(), Band.top(), 1, Band.height()));
    update(QRect(Band.right(), Band.top(), 1, Band.height()));
}

void PictureView::ToggleBand(const TRect &Corners)
{
    UpdateBandEdges();
    if (FBand && *FBand == Corners)
        FBand.reset();
    else
        FBand = Corners;
    UpdateBandEdges();
}

void PictureView::PictureChanged(const TRect &Area)
{
    const QSize Size = ScaledSize(FZoomStep);
    if (size() != Size)
        resize(Size);
    if (FZoomStep >= 0) {
        const int S = FZoomStep;
        update(QRect(QPoint(Area.X1 << S, Area.Y1 << S), QPoint(((Area.X2 + 1) << S) - 1, ((Area.Y2 + 1) << S) - 1)));
    } else {
        const int S = -FZoomStep;
        update(QRect(QPoint(Area.X1 >> S, Area.Y1 >> S), QPoint(Area.X2 >> S, Area.Y2 >> S)));
    }
}

// A view of the picture's own bytes, no copy: only the area to paint is ever converted, so a
// small change on a big picture costs a small repaint.
QImage PictureView::Window(const QRect &Area) const
{
    const Bitmap24 &Bits = Shown();
    return QImage(Bits.Row(Area.top()) + 3 * Area.left(), Area.width(), Area.height(),
                  qsizetype(Bits.BytesPerLine()), QImage::Format_BGR888);
}

// Each picture pixel a square of 2^step view pixels a side.
QImage PictureView::Enlarged(const QRect &ViewArea) const
{
    const Bitmap24 &Bits = Shown();
    const int S = FZoomStep;
    QImage Out(ViewArea.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const std::uint8_t *Source = Bits.Row((ViewArea.top() + Y) >> S);
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < ViewArea.width(); ++X) {
            const std::uint8_t *Pixel = Source + 3 * ((ViewArea.left() + X) >> S);
            Target[X] = qRgb(Pixel[2], Pixel[1], Pixel[0]);
        }
    }
    return Out;
}

// Each view pixel the rounded mean of the picture pixels it covers, fewer along the right and
// bottom edges. Only what is to be painted is read: the picture's columns summed a byte at a
// time over the rows of a view row (at most 32 x 255 fits 16 bits), then across.
QImage PictureView::Reduced(const QRect &ViewArea) const
{
    const Bitmap24 &Bits = Shown();
    const int S = -FZoomStep;
    const int Side = 1 << S;
    const int Left = ViewArea.left() << S;
    const int Right = std::min((ViewArea.right() + 1) << S, Bits.Width());
    const int Span = 3 * (Right - Left);
    std::vector<std::uint16_t> Columns(std::size_t(Span) + 3 * Side);
    QImage Out(ViewArea.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const int Top = (ViewArea.top() + Y) << S;
        const int Bottom = std::min(Top + Side, Bits.Height());
        std::fill(Columns.begin(), Columns.end(), std::uint16_t(0));
        for (int Row = Top; Row < Bottom; ++Row) {
            const std::uint8_t *Source = Bits.Row(Row) + 3 * Left;
            for (int Byte = 0; Byte < Span; ++Byte)
                Columns[std::size_t(Byte)] = std::uint16_t(Columns[std::size_t(Byte)] + Source[Byte]);
        }
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < ViewArea.width(); ++X) {
            const int First = X << S;
            const int Count = std::min(Side, Right - Left - First);
            std::uint32_t Sum[3] = {0, 0, 0};
            for (int Column = First; Column < First + Count; ++Column)
                for (int Channel = 0; Channel < 3; ++Channel)
                    Sum[Channel] += Columns[std::size_t(3 * Column + Channel)];
            const std::uint32_t Pixels = std::uint32_t(Count * (Bottom - Top));
            const auto Mean = [&](int Channel) { return int((Sum[Channel] + Pixels / 2) / Pixels); };
            Target[X] = qRgb(Mean(2), Mean(1), Mean(0));
        }
    }
    return Out;
}

void PictureView::paintEvent(QPaintEvent *Event)
{
    const QRect Whole(QPoint(), ScaledSize(FZoomStep));
    QPainter Painter(this);
    for (const QRect &Area : Event->region()) {
        const QRect Part = Area & Whole;
        if (Part.isEmpty())
            continue;
        if (FZoomStep == 0)
            Painter.drawImage(Part.topLeft(), Window(Part));
        else if (FZoomStep > 0)
            Painter.drawImage(Part.topLeft(), Enlarged(Part));
        else
            Painter.drawImage(Part.topLeft(), Reduced(Part));
    }
    if (FBand && FZoomStep < 0) {
        // Dots of white over black, seen on any sky.
        const QRect Band = BandOnView();
        Painter.setPen(QPen(Qt::black, 0));
        Painter.drawRect(Band.adjusted(0, 0, -1, -1));
        Painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
        Painter.drawRect(Band.adjusted(0, 0, -1, -1));
    }
}

// The pixel under the pointer is floor(v / zoom), also left of or above the picture, where
// truncation would give column 0 to the pixel before it. Dividing by a power of two is exact.
void PictureView::Forward(const MouseHandler &Handler, const QMouseEvent *Event) const
{
    if (Handler)
        Handler(qFloor(std::ldexp(Event->position().x(), -FZoomStep)),
                qFloor(std::ldexp(Event->position().y(), -FZoomStep)));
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
