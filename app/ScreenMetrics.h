#pragma once

#include <QSize>

#include <optional>

// The primary screen's full size in pixels, read afresh at each call.
QSize primaryScreenSize();

// Tests pretend to have a screen of a given size; nullopt asks Qt again.
void overridePrimaryScreenSize(std::optional<QSize> size);

// Width / height below 1.7 is narrow. A height that reads as 0 (no screen
// could be measured) counts as wide rather than dividing by zero.
bool isNarrowScreen(const QSize& size);
