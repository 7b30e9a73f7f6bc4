#pragma once

#include "DisplayStretch.h"
#include "Extended.h"

#include <QPainter>
#include <QWidget>
#include <optional>
#include <vector>

// The picture's values counted, drawn on a scale of log counts from the darkest value on the
// left to the top of the scale on the right, with the marks that say where a level falls:
// Auto's level, and the stretch's black point and median while the screen is stretched. The
// values are written under the axis at its ends and at each quarter.
class HistogramView : public QWidget
{
public:
    explicit HistogramView(QWidget *Parent = nullptr);

    void SetCounts(const TValueCounts &Counts);
    // None draws no line.
    void SetLevel(std::optional<Extended> Level);
    // None while the screen is not stretched.
    void SetStretchMarks(const std::optional<TDisplayStretch> &Stretch);

    // Where a value is drawn along the width, for the marks and those who check them.
    int XOf(Extended Value) const;
    std::optional<Extended> Level() const { return FLevel; }
    // The values written under the axis, left to right.
    std::vector<int> AxisValues() const;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    void DrawCounts(QPainter &Painter, int Height);
    void DrawAxis(QPainter &Painter, int Top);
    int AxisHeight() const;

    int FTop = 255;
    // The counts gathered into one column a pixel of the widget's width, log scale.
    std::vector<qint64> FCounts;
    std::optional<Extended> FLevel;
    std::optional<TDisplayStretch> FStretch;
};
