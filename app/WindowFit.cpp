#include "app/WindowFit.h"

#include "app/ScreenMetrics.h"

#include <QWidget>
#include <QWindow>

#include <algorithm>

QMargins assumedWindowFrame()
{
    return QMargins(8, 32, 8, 8);
}

QSize fittedWindowSize(const QSize& design, const QMargins& frame, const QSize& available)
{
    if (available.isEmpty() || design.isEmpty()) {
        return design;
    }
    const qint64 freeWidth = available.width() - frame.left() - frame.right();
    const qint64 freeHeight = available.height() - frame.top() - frame.bottom();
    if (design.width() <= freeWidth && design.height() <= freeHeight) {
        return design;
    }
    if (freeWidth <= 0 || freeHeight <= 0) {
        return QSize(1, 1);
    }
    // Whole-number arithmetic: the bounding side is filled exactly, the other is
    // rounded down, so the window never overshoots and keeps the design's shape.
    qint64 width = freeWidth;
    qint64 height = freeWidth * design.height() / design.width();
    if (height > freeHeight) {
        height = freeHeight;
        width = freeHeight * design.width() / design.height();
    }
    return QSize(static_cast<int>(std::max<qint64>(width, 1)), static_cast<int>(std::max<qint64>(height, 1)));
}

QSize smallestWindowSize(const QSize& design)
{
    return QSize(design.width() / 2, design.height() / 2);
}

void fitToScreen(QWidget& window, const QSize& design)
{
    const QWindow* handle = window.windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    const QMargins frame = known.isNull() ? assumedWindowFrame() : known;
    const QSize fitted = fittedWindowSize(design, frame, availableScreenArea(window).size());
    window.setMinimumSize(smallestWindowSize(design).boundedTo(fitted));
    window.resize(fitted);
}
