#include "app/Window.h"

#include "app/Accessibility.h"
#include "app/Resources.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/WindowFit.h"
#include "screens/GenKeys.h"
#include "screens/PassphraseAssist.h"

#include <QResizeEvent>

#include <cstdio>

Window::Window(QWidget* parent)
    : QMainWindow(parent)
{
    registerResources();
    setupUi(this);
    makeConnections();
    setupKeyFingerprints();
    PassphraseAssist::install({lineEdit_2, lineEdit, lineEdit_3});
    connectSignalsSlots();

    public_key_loaded = false;
    private_key_loaded = false;

    howToSize = 9;
    selectHowTo();

    toggleDPI = isNarrowScreen(primaryScreenSize()) ? 0 : 1;
    useLowDPI();

    const QPalette buttonPalette = buttonOnlyPalette(actionButtonColour());
    for (QWidget* widget : std::as_const(actionButtons)) {
        widget->setPalette(buttonPalette);
    }

    originalWindowWidth = width();
    originalWindowHeight = height();
    setupWidgetDict();

    keyPairWindowOpen = false;

    applyAccessibility(*this);
    fitToScreen(*this, QSize(originalWindowWidth, originalWindowHeight));
}

Window::~Window() = default;

void Window::makeConnections()
{
    for (const auto& connectTo : std::as_const(connections)) {
        connectTo(*this);
    }
}

void Window::connectSignalsSlots()
{
    std::fputs("This console window belongs to Sealwise. Closing it will also close Sealwise.\n", stdout);
    std::fflush(stdout);
}
