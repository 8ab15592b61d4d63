#pragma once

#include "app/FileDialogs.h"
#include "app/Notice.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/Window.h"
#include "support/Tools.h"

#include <QApplication>

#include <memory>

// A main window built as the program builds it, on a pretended screen.
// File dialogs answer from the queue only, and a notice that no recorder
// takes ends the run at once (a real box would wait for the time-out).
inline std::unique_ptr<Window> makeWindow(QSize screen = QSize(1920, 1080))
{
    overridePrimaryScreenSize(screen);
    FileDialogs::enablePresets(true);
    notice::failWhenUnhandled(true);
    applyDarkTheme(*qApp);
    return std::make_unique<Window>();
}
