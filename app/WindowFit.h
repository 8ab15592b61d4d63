#pragma once

#include <QMargins>
#include <QSize>

class QWidget;

// The frame that a window manager is taken to draw around a window that has not
// been shown yet, whose real frame is still unknown: a title bar and thin borders.
QMargins assumedWindowFrame();

// The size at which a window of the given design size opens on a screen whose free
// area has the size `available`: the design size itself when it fits there with its
// frame, otherwise the largest size of the design's proportions that does. An area
// that could not be measured (empty) leaves the design size.
QSize fittedWindowSize(const QSize& design, const QMargins& frame, const QSize& available);

// Gives a window that is about to open the fitted size for the screen it opens on.
// The proportional layout then scales its widgets as on any resize.
void fitToScreen(QWidget& window, const QSize& design);
