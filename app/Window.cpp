#include "app/Window.h"

#include "app/Accessibility.h"
#include "app/Resources.h"
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/WindowFit.h"
#include "screens/GenKeys.h"
#include "screens/PassphraseAssist.h"

#include <QComboBox>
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
    connect(pushButton_16, &QPushButton::clicked, this, &Window::useLowDPI);

    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Window::selectHowTo);
    connect(comboBox_2, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Window::youAreSender);

    connect(pushButton, &QPushButton::clicked, this, &Window::selectPrivateKey);
    connect(pushButton_3, &QPushButton::clicked, this, &Window::selectPublicKey);
    connect(pushButton_4, &QPushButton::clicked, this, &Window::loadKeys);
    connect(pushButton_11, &QPushButton::clicked, this, &Window::generateKeyPair);

    connect(pushButton_2, &QPushButton::clicked, this, &Window::RSAEncrypt);
    connect(pushButton_6, &QPushButton::clicked, this, &Window::RSADecrypt);
    connect(pushButton_5, &QPushButton::clicked, this, &Window::revealPWSender);
    connect(pushButton_7, &QPushButton::clicked, this, &Window::revealPSReceiver);

    connect(pushButton_8, &QPushButton::clicked, this, &Window::messageEncrypt);
    connect(pushButton_9, &QPushButton::clicked, this, &Window::messageDecrypt);
    connect(pushButton_12, &QPushButton::clicked, this, &Window::revealPWMessage);

    connect(pushButton_10, &QPushButton::clicked, this, &Window::loadEncryptedFile);
    connect(pushButton_13, &QPushButton::clicked, this, &Window::notesDecrypt);
    connect(pushButton_14, &QPushButton::clicked, this, &Window::encryptAndSave);
    connect(pushButton_15, &QPushButton::clicked, this, &Window::revealNotesPW);
}

void Window::connectSignalsSlots()
{
    std::fputs("This console window belongs to Sealwise. Closing it will also close Sealwise.\n", stdout);
    std::fflush(stdout);
}
