#include "app/Window.h"

#include "app/Accessibility.h"
#include "app/Keyboard.h"
#include "app/ProportionalScaling.h"
#include "app/Resources.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/WindowFit.h"

#include <QResizeEvent>

#include <cstdio>

Window::Window(QWidget* parent)
    : QMainWindow(parent)
{
    setTextsAtDesignDpi();
    registerResources();
    setupUi(this);
    makeConnections();
    setupScreens();
    connectSignalsSlots();

    public_key_loaded = false;
    private_key_loaded = false;

    howToSize = 9;
    selectHowTo();

    // The small set on a narrow screen, and wherever the window opens smaller
    // than its design: the large set's texts would not fit the shrunken
    // widgets (as if "Change Resolution" had been pressed at once).
    const bool opensShrunk = fittedSizeOnItsScreen(*this, size()) != size();
    toggleDPI = isNarrowScreen(primaryScreenSize()) || opensShrunk ? 0 : 1;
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
    enableKeyboardUse(*this);
    fitToScreen(*this, QSize(originalWindowWidth, originalWindowHeight));
    fitTexts();
}

void Window::fitTexts()
{
    if (originalWindowWidth > 0) { // once the design size is recorded
        fitTextsToWidgets(*this, widgetDict, QSize(originalWindowWidth, originalWindowHeight));
    }
}

Window::~Window() = default;

// Every connection of the form's widgets to this window's handlers, in the
// order the form creates the widgets.
void Window::makeConnections()
{
    const auto onClicked = [this](QAbstractButton* button, void (Window::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    const auto onIndexChanged = [this](QComboBox* box, void (Window::*handler)()) {
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, handler);
    };

    // How To Guide
    onIndexChanged(comboBox, &Window::selectHowTo);
    onIndexChanged(comboBox_2, &Window::youAreSender);
    // Load Key Pairs
    onClicked(pushButton, &Window::selectPrivateKey);
    onClicked(pushButton_3, &Window::selectPublicKey);
    onClicked(pushButton_4, &Window::loadKeys);
    onClicked(pushButton_11, &Window::generateKeyPair);
    // Password Exchange
    onClicked(pushButton_2, &Window::RSAEncrypt);
    onClicked(pushButton_6, &Window::RSADecrypt);
    onClicked(pushButton_5, &Window::revealPWSender);
    onClicked(pushButton_7, &Window::revealPSReceiver);
    // Messages
    onClicked(pushButton_8, &Window::messageEncrypt);
    onClicked(pushButton_9, &Window::messageDecrypt);
    onClicked(pushButton_12, &Window::revealPWMessage);
    // Encrypted Notes
    onClicked(pushButton_10, &Window::loadEncryptedFile);
    onClicked(pushButton_13, &Window::notesDecrypt);
    onClicked(pushButton_14, &Window::encryptAndSave);
    onClicked(pushButton_15, &Window::revealNotesPW);
    // Header
    onClicked(pushButton_16, &Window::useLowDPI);
}

void Window::connectSignalsSlots()
{
    std::fputs("This console window belongs to Sealwise. Closing it will also close Sealwise.\n", stdout);
    std::fflush(stdout);
}
