/*
 * Keeps a copy of the value counts, the level and the stretch marks, and redraws them on one
 * horizontal scale. Each setter only stores its data and asks for a repaint, so the drawing
 * happens later in paintEvent. Bars, marks and axis ticks all get their column from XOf, which
 * keeps them aligned at any width.
 */
#include "Histogram.h"

#include "FrenchNumbers.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

HistogramView::HistogramView(QWidget *Parent)
    : QWidget(Parent)
{
    setMinimumSize(256, 90 + AxisHeight());
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void HistogramView::SetCounts(const TValueCounts &Counts)
{
    FTop = Counts.Top;
    FCounts = Counts.Counts;
    update();
}

void HistogramView::SetLevel(std::optional<Extended> Level)
{
    FLevel = Level;
    update();
}

void HistogramView::SetStretchMarks(const std::optional<TDisplayStretch> &Stretch)
{
    FStretch = Stretch;
    update();
}

int HistogramView::XOf(Extended Value) const
{
    // The max avoids dividing by zero when the top is 0; the clamp puts values past the top in the
    // last column.
    const Extended Share = std::clamp(Value / Extended(std::max(FTop, 1)), Extended(0), Extended(1));
    return int(std::lround(Share * (width() - 1)));
}

std::vector<int> HistogramView::AxisValues() const
{
    std::vector<int> Values;
    // With a top of 255 this gives 0, 64, 128, 191 and 255.
    for (int Quarter = 0; Quarter <= 4; ++Quarter)
        Values.push_back(int(std::lround(double(FTop) * Quarter / 4)));
    return Values;
}

int HistogramView::AxisHeight() const
{
    // The text's height plus the rows Top to Top + 2 that the axis line and ticks take.
    return fontMetrics().height() + 3;
}

void HistogramView::paintEvent(QPaintEvent *)
{
    QPainter Painter(this);
    const int H = height() - AxisHeight();
    if (!FCounts.empty())
        DrawCounts(Painter, H);
    DrawAxis(Painter, H);
    // Marks are drawn after the bars so that they stay visible; the level comes last, over the
    // stretch's marks.
    const auto Mark = [&](Extended Value, const QColor &Colour) {
        Painter.setPen(QPen(Colour, 1));
        Painter.drawLine(XOf(Value), 0, XOf(Value), H - 1);
    };
    if (FStretch) {
        Mark(FStretch->BlackPoint, QColor(40, 90, 230));
        Mark(FStretch->Median, QColor(30, 160, 60));
    }
    if (FLevel)
        Mark(*FLevel, QColor(220, 30, 30));
}

// A column a pixel, each the sum of the values it covers; log(1 + count) so that a single
// sample still shows above an empty value.
void HistogramView::DrawCounts(QPainter &Painter, int H)
{
    const int W = width();
    std::vector<qint64> Columns(std::size_t(W), 0);
    for (std::size_t Value = 0; Value < FCounts.size(); ++Value)
        Columns[std::size_t(XOf(Extended(Value)))] += FCounts[Value];
    const double Highest = std::log1p(double(*std::max_element(Columns.begin(), Columns.end())));
    Painter.setPen(palette().color(QPalette::Text));
    for (int X = 0; X < W; ++X) {
        // An empty column is skipped because even a bar of length 0 would paint one pixel.
        if (Columns[std::size_t(X)] == 0 || Highest <= 0)
            continue;
        // With a highest count of 999 and H = 101, a count of 9 gives a third of 100, so 33.
        const int Bar = int(std::lround(std::log1p(double(Columns[std::size_t(X)])) / Highest * (H - 1)));
        Painter.drawLine(X, H - 1, X, H - 1 - Bar);
    }
}

// A tick under each value written, the text centred on it but kept inside the widget.
void HistogramView::DrawAxis(QPainter &Painter, int Top)
{
    Painter.setPen(palette().color(QPalette::Text));
    Painter.drawLine(0, Top, width() - 1, Top);
    for (const int Value : AxisValues()) {
        const int X = XOf(Value);
        Painter.drawLine(X, Top, X, Top + 2);
        const QString Text = FrenchCount(Value);
        const int TextWidth = Painter.fontMetrics().horizontalAdvance(Text);
        // The inner max keeps clamp's upper bound from falling below 0 when the text is wider than
        // the widget.
        const int Left = std::clamp(X - TextWidth / 2, 0, std::max(0, width() - TextWidth));
        Painter.drawText(Left, Top + 2 + Painter.fontMetrics().ascent(), Text);
    }
}
