#pragma once

#include <QRect>
#include <QSize>
#include <QVector>
#include <QWidget>

#include <cmath>
#include <utility>

// A window's placed widgets with their design rectangles, in the order its
// form creates them. The form records each entry where it places the widget;
// the window's proportional layout reads the record.
using WidgetTable = QVector<std::pair<QWidget*, QRect>>;

// Gives a widget its design rectangle and records it in the form's table.
template<typename W> W* placeWidget(W* widget, const QRect& design, WidgetTable& table)
{
    widget->setGeometry(design);
    table.append({widget, design});
    return widget;
}

// A design rectangle scaled by a window's width and height ratios. Each product
// is truncated toward zero. Both windows use the same rule, and it is the same
// at every level of nesting, so a widget on a tab page scales with the window.
inline QRect scaledRect(const QRect& design, double widthRatio, double heightRatio)
{
    return QRect(static_cast<int>(std::trunc(design.x() * widthRatio)),
        static_cast<int>(std::trunc(design.y() * heightRatio)),
        static_cast<int>(std::trunc(design.width() * widthRatio)),
        static_cast<int>(std::trunc(design.height() * heightRatio)));
}

// Places every widget of the table at its design rectangle scaled by how much
// the window (now `current`) has grown or shrunk against its design size.
inline void rescaleWidgets(const WidgetTable& table, const QSize& current, const QSize& design)
{
    if (design.width() <= 0 || design.height() <= 0) {
        return; // not yet recorded: nothing to scale against
    }
    const double widthRatio = static_cast<double>(current.width()) / design.width();
    const double heightRatio = static_cast<double>(current.height()) / design.height();
    for (const auto& [widget, rect] : table) {
        widget->setGeometry(scaledRect(rect, widthRatio, heightRatio));
    }
}
