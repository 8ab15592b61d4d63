#include "app/Window.h"

#include "app/Keyboard.h"
#include "screens/PassphraseAssist.h"

#include <QShortcut>

// The tabs' own additions to the widgets that the form built, made once while
// the window is constructed, before any text is put into a box.
void Window::setupScreens()
{
    setupKeyFingerprints();
    setupKeyFileDrops();
    setupNoteFileDrops();
    PassphraseAssist::install({lineEdit_2, lineEdit, lineEdit_3});

    // Tab types a tab in the message box and the note box; Ctrl+Tab leaves
    // them for their page's first button.
    leaveBoxWithCtrlTab(*textEdit_7, *pushButton_8);
    leaveBoxWithCtrlTab(*textEdit_9, *pushButton_10);
    // Everywhere else Ctrl+Tab changes tabs, as in a browser.
    changeTabsWithCtrlTab(*tabWidget);
    // Ctrl+Return anywhere on Messages presses Encrypt, as in mail programs.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* encrypt = new QShortcut(keys, tab_2, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(encrypt, &QShortcut::activated, pushButton_8, &QAbstractButton::click);
    }
}
