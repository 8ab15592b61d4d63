#pragma once

#include "app/ProportionalScaling.h"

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

// The smallest size to which the user can make a window of the given design
// size: half of it each way (426 by 422 pixels for the main window), well under
// the size the main window is fitted to on the smallest screens it is made for
// (some 560 pixels square on an 800 by 600 or 1024 by 600 screen). Narrower,
// the text boxes would become so narrow that Qt's layout of the longest text a
// box takes (kLargestBoxText in one paragraph) runs past the height it can
// place and never ends: at 120 pixels it froze the window. At half the width
// the narrowest such box (the private key box) lays that text out at about half
// of that height in Qt's default 8-point font, so a desktop font of up to about
// 10 points still fits.
QSize smallestWindowSize(const QSize& design);

// The size at which a window of the given design size that is about to open
// will open on its screen (fittedWindowSize with the window's frame and the
// screen's free area).
QSize fittedSizeOnItsScreen(const QWidget& window, const QSize& design);

// Gives a window that is about to open the fitted size for the screen it opens
// on, and the smallest size above (or the fitted size, on a screen too small
// for that). The proportional layout then scales its widgets as on any resize.
void fitToScreen(QWidget& window, const QSize& design);

// In a window smaller than its design (one fitted to a small screen), sets
// each text that would not fit the room its widget has there smaller, half a
// point at a time (a rich label's sizes all by one factor), until it does:
// label captions, button texts, the text and placeholder of each field, and
// the tabs, which then all show side by side
// without the tab bar's scroll arrows. A text that fits keeps its size, and a
// window at its design size or larger changes nothing. Places the widgets of
// the table at the window's size first, as its resize does. Call when the
// window opens and whenever its texts are set anew (a font-size set).
void fitTextsToWidgets(QWidget& window, const WidgetTable& widgets, const QSize& design);
