/*
 * Starts the application: process guards, clipboard platform choice and high-DPI scaling precede
 * the QApplication; signal handling, theme and desktop identity follow; a narrow primary screen is
 * reported before the window opens.
 */
#include "app/Clipboard.h"
#include "app/DesktopIdentity.h"
#include "app/EndingSignals.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/Window.h"
#include "storage/ProcessGuards.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    applyProcessGuards();
    Clipboard::choosePlatform(argc, argv);
    enableHighDpiScaling();
    QApplication app(argc, argv);
    endingSignals::install();
    applyDarkTheme(app);
    applyDesktopIdentity();

    if (isNarrowScreen(primaryScreenSize())) {
        std::fputs("this is a funky screen size. changing UI to fit\n", stdout);
        std::fflush(stdout);
    }

    Window window;
    window.show();
    return app.exec();
}
