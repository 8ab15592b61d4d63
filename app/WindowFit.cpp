#include "app/WindowFit.h"

#include "app/ScreenMetrics.h"

#include <QLabel>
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

QSize fittedSizeOnItsScreen(const QWidget& window, const QSize& design)
{
    const QWindow* handle = window.windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    const QMargins frame = known.isNull() ? assumedWindowFrame() : known;
    return fittedWindowSize(design, frame, availableScreenArea(window).size());
}

void fitToScreen(QWidget& window, const QSize& design)
{
    const QSize fitted = fittedSizeOnItsScreen(window, design);
    window.setMinimumSize(smallestWindowSize(design).boundedTo(fitted));
    window.resize(fitted);
}

void shrinkFontToFit(QLabel& label, const QSize& room, qreal smallestPointSize)
{
    const auto fits = [&label, &room](const QFont& font) {
        const QSize needed = QFontMetrics(font).size(0, label.text());
        return needed.width() <= room.width() && needed.height() <= room.height();
    };
    QFont font = label.font();
    while (!fits(font) && font.pointSizeF() - 0.5 >= smallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    label.setFont(font);
}
