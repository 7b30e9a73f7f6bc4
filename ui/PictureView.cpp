#include "PictureView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <bit>
#include <numeric>
#include <cmath>
#include <cstdint>
#include <vector>

PictureView::PictureView(PictureHolder &Picture, const Bitmap24 &Before, const Bitmap24 &BeforeStretched,
                         QWidget *Parent)
    : QWidget(Parent)
    , FPicture(Picture)
    , FBefore(Before)
    , FBeforeStretched(BeforeStretched)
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

namespace {

// Floor of A / B for B > 0, also for a negative A.
std::int64_t FloorDiv(std::int64_t A, std::int64_t B)
{
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}

bool IsPowerOfTwo(std::int64_t Value)
{
    return Value > 0 && (Value & (Value - 1)) == 0;
}

} // namespace

void PictureView::SetZoomStep(int Step)
{
    FZoomStep = std::clamp(Step, SmallestZoomStep, LargestZoomStep);
    FRatio.reset();
    resize(ScaledSize(FZoomStep));
    update();
}

void PictureView::SetRatio(std::int64_t Num, std::int64_t Den)
{
    const std::int64_t Common = std::gcd(Num, Den);
    Num /= Common;
    Den /= Common;
    if (Num << -SmallestZoomStep <= Den)
        return SetZoomStep(SmallestZoomStep);
    if (Num >= Den << LargestZoomStep)
        return SetZoomStep(LargestZoomStep);
    if (Den == 1 && IsPowerOfTwo(Num))
        return SetZoomStep(std::countr_zero(std::uint64_t(Num)));
    if (Num == 1 && IsPowerOfTwo(Den))
        return SetZoomStep(-std::countr_zero(std::uint64_t(Den)));
    // The power of two just below Num / Den.
    int Step = 0;
    while ((Den << (Step + 1)) <= Num)
        ++Step;
    while ((Num << -Step) < Den)
        --Step;
    FZoomStep = Step;
    FRatio = TRatio{Num, Den};
    resize(ViewSize());
    update();
}

double PictureView::Zoom() const
{
    return FRatio ? double(FRatio->Num) / double(FRatio->Den) : std::ldexp(1.0, FZoomStep);
}

QSize PictureView::ViewSize() const
{
    if (!FRatio)
        return ScaledSize(FZoomStep);
    const auto Scaled = [this](int Length) {
        return int(std::clamp<std::int64_t>(Length * FRatio->Num / FRatio->Den, Length > 0 ? 1 : 0, QWIDGETSIZE_MAX));
    };
    return {Scaled(FPicture.Width()), Scaled(FPicture.Height())};
}

bool PictureView::Reducing() const
{
    return FRatio ? FRatio->Num < FRatio->Den : FZoomStep < 0;
}

void PictureView::SetStretch(std::optional<TStretchTable> Table)
{
    UpdateBandEdges();
    FStretch = std::move(Table);
    update();
}

Bitmap24 PictureView::ShownPixels(const QRect &Area) const
{
    const QRect Inside = Area & QRect(0, 0, FPicture.Width(), FPicture.Height());
    Bitmap24 Pixels(Inside.width(), Inside.height());
    for (int Y = 0; Y < Inside.height(); ++Y) {
        if (FStretch)
            FStretch->Row(FPicture, Inside.top() + Y, Inside.left(), Inside.width(), Pixels.Row(Y));
        else
            std::copy_n(FPicture.Picture().Row(Inside.top() + Y) + 3 * Inside.left(), 3 * Inside.width(), Pixels.Row(Y));
    }
    return Pixels;
}

// Even the faint rim of a footprint shows, and the core of a star stays visible through it.
void PictureView::SetMask(const std::vector<float> &Weights)
{
    FMask.resize(Weights.size());
    std::transform(Weights.begin(), Weights.end(), FMask.begin(), [](float Weight) {
        return std::uint8_t(Weight > 0 ? 40 + std::lround(100 * std::min(Weight, 1.0f)) : 0);
    });
    update();
}

// Each view pixel takes the mask of the picture pixel a press there reaches.
QImage PictureView::MaskTint(const QRect &ViewArea) const
{
    const int Width = FPicture.Width();
    std::vector<int> Columns(std::size_t(ViewArea.width()));
    for (int X = 0; X < ViewArea.width(); ++X)
        Columns[std::size_t(X)] = std::min(PixelAt(QPointF(ViewArea.left() + X, 0)).x(), Width - 1);
    QImage Out(ViewArea.size(), QImage::Format_ARGB32_Premultiplied);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const int Row = std::min(PixelAt(QPointF(0, ViewArea.top() + Y)).y(), FPicture.Height() - 1);
        const std::uint8_t *Alpha = FMask.data() + std::size_t(Row) * std::size_t(Width);
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < ViewArea.width(); ++X)
            Target[X] = qPremultiply(qRgba(255, 64, 32, Alpha[Columns[std::size_t(X)]]));
    }
    return Out;
}

// Only a picture of the same size can stand in for the current one.
void PictureView::ShowBefore(bool Before)
{
    const bool Shows = Before && FBefore.Width() == FPicture.Width() && FBefore.Height() == FPicture.Height();
    if (Shows == FShowBefore)
        return;
    FShowBefore = Shows;
    update();
    if (OnShowBefore)
        OnShowBefore(Shows);
}

const Bitmap24 &PictureView::Shown() const
{
    return FShowBefore ? FBefore : FPicture.Picture();
}

// Whether the band is drawn over the view: below 1:1, where the band in the pixels would
// average away, and through a stretch, which shows the samples rather than the pixels.
bool PictureView::DrawsBand() const
{
    return Reducing() || FStretch;
}

// The band's outline on the view: the view pixels of its corner pixels, ordered; from 1:1
// up, all the view pixels of its corner pixels.
QRect PictureView::BandOnView() const
{
    const QRect Corners(QPoint(std::min(FBand->X1, FBand->X2), std::min(FBand->Y1, FBand->Y2)),
                        QPoint(std::max(FBand->X1, FBand->X2), std::max(FBand->Y1, FBand->Y2)));
    if (!Reducing()) {
        if (FRatio)
            return ViewOf({Corners.left(), Corners.top(), Corners.right(), Corners.bottom()});
        const int S = FZoomStep;
        return QRect(QPoint(Corners.left() << S, Corners.top() << S),
                     QPoint(((Corners.right() + 1) << S) - 1, ((Corners.bottom() + 1) << S) - 1));
    }
    if (FRatio) {
        const auto View = [this](int Pixel) { return int(FloorDiv(Pixel * FRatio->Num, FRatio->Den)); };
        return QRect(QPoint(View(Corners.left()), View(Corners.top())), QPoint(View(Corners.right()), View(Corners.bottom())));
    }
    const int S = -FZoomStep;
    return QRect(QPoint(Corners.left() >> S, Corners.top() >> S), QPoint(Corners.right() >> S, Corners.bottom() >> S));
}

void PictureView::UpdateBandEdges()
{
    if (!FBand || !DrawsBand())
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

// The view pixels that show any of Area's picture pixels, at a ratio.
QRect PictureView::ViewOf(const TRect &Area) const
{
    const auto First = [this](int Pixel) { return int(FloorDiv(std::int64_t(Pixel) * FRatio->Num, FRatio->Den)); };
    const auto Last = [this](int Pixel) {
        return int(FloorDiv((std::int64_t(Pixel) + 1) * FRatio->Num + FRatio->Den - 1, FRatio->Den)) - 1;
    };
    return QRect(QPoint(First(Area.X1), First(Area.Y1)), QPoint(Last(Area.X2), Last(Area.Y2)));
}

void PictureView::PictureChanged(const TRect &Area)
{
    const QSize Size = ViewSize();
    if (size() != Size)
        resize(Size);
    if (FRatio) {
        update(ViewOf(Area));
    } else if (FZoomStep >= 0) {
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

// Pixels Left to Left + Count - 1 of the shown picture's row Y, 3 bytes each: the picture's
// own bytes, or, through the stretch, Scratch filled with them.
const std::uint8_t *PictureView::ShownRow(int Y, int Left, int Count, std::vector<std::uint8_t> &Scratch) const
{
    if (!FStretch)
        return Shown().Row(Y) + 3 * Left;
    Scratch.resize(3 * std::size_t(Count));
    StretchedRow(Y, Left, Count, Scratch.data());
    return Scratch.data();
}

// The picture as opened keeps no samples: through the stretch it is shown as its samples made
// it when it was opened, or from its bytes when it had none.
void PictureView::StretchedRow(int Y, int Left, int Count, std::uint8_t *Out) const
{
    if (!FShowBefore)
        FStretch->Row(FPicture, Y, Left, Count, Out);
    else if (FBeforeStretched.Width() == FBefore.Width() && FBeforeStretched.Height() == FBefore.Height())
        std::copy_n(FBeforeStretched.Row(Y) + 3 * std::size_t(Left), 3 * std::size_t(Count), Out);
    else
        FStretch->Row(FBefore, Y, Left, Count, Out);
}

// At 1:1 through the stretch, each row straight into the image.
QImage PictureView::StretchedWindow(const QRect &Area) const
{
    QImage Out(Area.size(), QImage::Format_BGR888);
    for (int Y = 0; Y < Area.height(); ++Y)
        StretchedRow(Area.top() + Y, Area.left(), Area.width(), Out.scanLine(Y));
    return Out;
}

// Each picture pixel a square of 2^step view pixels a side.
QImage PictureView::Enlarged(const QRect &ViewArea) const
{
    const int S = FZoomStep;
    const int Left = ViewArea.left() >> S;
    const int Count = (ViewArea.right() >> S) - Left + 1;
    std::vector<std::uint8_t> Scratch;
    QImage Out(ViewArea.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const std::uint8_t *Source = ShownRow((ViewArea.top() + Y) >> S, Left, Count, Scratch);
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < ViewArea.width(); ++X) {
            const std::uint8_t *Pixel = Source + 3 * (((ViewArea.left() + X) >> S) - Left);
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
    std::vector<std::uint8_t> Scratch;
    QImage Out(ViewArea.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const int Top = (ViewArea.top() + Y) << S;
        const int Bottom = std::min(Top + Side, Bits.Height());
        std::fill(Columns.begin(), Columns.end(), std::uint16_t(0));
        for (int Row = Top; Row < Bottom; ++Row) {
            const std::uint8_t *Source = ShownRow(Row, Left, Right - Left, Scratch);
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

// At a ratio between powers of two: below 1:1 each view pixel the rounded mean of the
// picture pixels it covers, [floor(v / zoom), floor((v + 1) / zoom)); above, the one pixel it
// shows, floor(v / zoom), as a press there reaches it.
QImage PictureView::Resampled(const QRect &ViewArea) const
{
    const std::int64_t Num = FRatio->Num;
    const std::int64_t Den = FRatio->Den;
    const int Width = FPicture.Width();
    const int Height = FPicture.Height();
    const auto First = [&](std::int64_t View, int Limit) { return int(std::min<std::int64_t>(View * Den / Num, Limit - 1)); };
    const auto End = [&](std::int64_t View, int Limit) {
        return int(std::clamp<std::int64_t>((View + 1) * Den / Num, First(View, Limit) + 1, Limit));
    };
    const int Left = First(ViewArea.left(), Width);
    const int Right = End(ViewArea.right(), Width);
    std::vector<std::uint32_t> Columns(3 * std::size_t(Right - Left));
    std::vector<std::uint8_t> Scratch;
    QImage Out(ViewArea.size(), QImage::Format_RGB32);
    for (int Y = 0; Y < ViewArea.height(); ++Y) {
        const int Top = First(ViewArea.top() + Y, Height);
        const int Bottom = End(ViewArea.top() + Y, Height);
        std::fill(Columns.begin(), Columns.end(), 0u);
        for (int Row = Top; Row < Bottom; ++Row) {
            const std::uint8_t *Source = ShownRow(Row, Left, Right - Left, Scratch);
            for (std::size_t Byte = 0; Byte < Columns.size(); ++Byte)
                Columns[Byte] += Source[Byte];
        }
        QRgb *Target = reinterpret_cast<QRgb *>(Out.scanLine(Y));
        for (int X = 0; X < ViewArea.width(); ++X) {
            const int From = First(ViewArea.left() + X, Width) - Left;
            const int To = End(ViewArea.left() + X, Width) - Left;
            std::uint32_t Sum[3] = {0, 0, 0};
            for (int Column = From; Column < To; ++Column)
                for (int Channel = 0; Channel < 3; ++Channel)
                    Sum[Channel] += Columns[std::size_t(3 * Column + Channel)];
            const std::uint32_t Pixels = std::uint32_t((To - From) * (Bottom - Top));
            const auto Mean = [&](int Channel) { return int((Sum[Channel] + Pixels / 2) / Pixels); };
            Target[X] = qRgb(Mean(2), Mean(1), Mean(0));
        }
    }
    return Out;
}

void PictureView::paintEvent(QPaintEvent *Event)
{
    const QRect Whole(QPoint(), ViewSize());
    QPainter Painter(this);
    for (const QRect &Area : Event->region()) {
        const QRect Part = Area & Whole;
        if (Part.isEmpty())
            continue;
        if (FRatio)
            Painter.drawImage(Part.topLeft(), Resampled(Part));
        else if (FZoomStep == 0)
            Painter.drawImage(Part.topLeft(), FStretch ? StretchedWindow(Part) : Window(Part));
        else if (FZoomStep > 0)
            Painter.drawImage(Part.topLeft(), Enlarged(Part));
        else
            Painter.drawImage(Part.topLeft(), Reduced(Part));
        if (ShowsMask() && !FShowBefore && FMask.size() == std::size_t(FPicture.Width()) * std::size_t(FPicture.Height()))
            Painter.drawImage(Part.topLeft(), MaskTint(Part));
    }
    if (FBand && DrawsBand()) {
        // Dots of white over black, seen on any sky.
        const QRect Band = BandOnView();
        Painter.setPen(QPen(Qt::black, 0));
        Painter.drawRect(Band.adjusted(0, 0, -1, -1));
        Painter.setPen(QPen(Qt::white, 0, Qt::DotLine));
        Painter.drawRect(Band.adjusted(0, 0, -1, -1));
    }
}

// The pixel under the pointer is floor(v / zoom), also left of or above the picture, where
// truncation would give column 0 to the pixel before it. Dividing by a power of two is exact;
// at another ratio, the view pixel's number times Den / Num in whole numbers is.
QPoint PictureView::PixelAt(QPointF At) const
{
    if (!FRatio)
        return {qFloor(std::ldexp(At.x(), -FZoomStep)), qFloor(std::ldexp(At.y(), -FZoomStep))};
    const auto Pixel = [this](qreal View) { return int(FloorDiv(std::int64_t(qFloor(View)) * FRatio->Den, FRatio->Num)); };
    return {Pixel(At.x()), Pixel(At.y())};
}

void PictureView::Forward(const MouseHandler &Handler, const QMouseEvent *Event) const
{
    if (!Handler)
        return;
    const QPoint Pixel = PixelAt(Event->position());
    Handler(Pixel.x(), Pixel.y());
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

void PictureView::leaveEvent(QEvent *)
{
    if (OnLeave)
        OnLeave();
}
