#pragma once

#include <QRect>
#include <QSize>

#include <optional>

// The primary screen's full size in pixels, read afresh at each call.
QSize primaryScreenSize();

// Tests pretend to have a screen of a given size; nullopt asks Qt again.
// While a size is pretended, every window opens on that screen, all of it free.
void overridePrimaryScreenSize(std::optional<QSize> size);

class QWidget;

// The part of the screen that a window opens on which windows may cover (the
// screen less its panels and docks), in pixels. A window with a parent opens on
// its parent's screen. Empty when no screen can be measured.
QRect availableScreenArea(const QWidget& window);

// Width / height below 1.7 is narrow. A height that reads as 0 (no screen
// could be measured) counts as wide rather than dividing by zero.
bool isNarrowScreen(const QSize& size);
