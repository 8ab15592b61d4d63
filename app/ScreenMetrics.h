#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// Lets Qt scale every window by the screen's scale factor (its logical dots per
// inch over 96) rounded to a whole number, pictures included, and sets texts
// at 96 dots per inch in those scaled pixels: the design's pixel sizes and the
// texts' point sizes grow together, so no text outgrows its widget. A 2x screen
// shows the design at twice its size; a 1x screen shows it as it is, also
// where its dots per inch read a little off 96 (101 from a monitor's reported
// size, with no Xft.dpi set), which a factor used as it is would blur by 1.05.
// A 1.25x or 1.5x screen shows it at 1x (a half is rounded down: at 2x the
// design would not fit a 1.5x laptop's 1920 by 1080); Qt's own fractional
// scaling of absolutely placed widgets leaves gaps and uneven lines.
// Call before the application object is made.
void enableHighDpiScaling();

// Has every screen that Qt shows at 1x tell the widgets 96 dots per inch for
// their texts, whatever its platform tells (a 1.25x or 1.5x screen tells 120
// or 144): those screens show the windows as a 1x screen does, texts and all,
// and every text keeps the room the layout gives it, as at 1x and 2x. Screens
// added later, and a resolution told anew while the program runs, are held
// to it too. Call once the application object exists, before the first
// window is built; later calls do nothing.
void setTextsAtDesignDpi();

// The primary screen's full size in the pixels that windows are sized in
// (a 2x screen of 3840 by 2160 device pixels reads 1920 by 1080), read afresh
// at each call.
QSize primaryScreenSize();

// Tests pretend to have a screen of a given size; nullopt asks Qt again.
// While a size is pretended, every window opens on that screen, all of it free.
void overridePrimaryScreenSize(std::optional<QSize> size);

class QWidget;

// The part of the screen that a window opens on which windows may cover (the
// screen less its panels and docks), in those pixels. A window with a parent opens on
// its parent's screen. Empty when no screen can be measured.
QRect availableScreenArea(const QWidget& window);

// Width / height below 1.7 is narrow. A height that reads as 0 (no screen
// could be measured) counts as wide rather than dividing by zero.
bool isNarrowScreen(const QSize& size);
