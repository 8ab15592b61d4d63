#pragma once

#include <QRect>

#include <cmath>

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
