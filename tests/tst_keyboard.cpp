// The keys the windows answer for people who work without a mouse: Return and
// Enter on a focused button, Shift+F10 for a context menu, Ctrl+Tab out of the
// boxes where Tab types a tab and between tabs everywhere else, Escape for the
// key window, Tab to the help icons, Ctrl+Return for Encrypt on Messages.

#include "screens/GenKeys.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

namespace {

QStringList entriesOf(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        entries << action->text();
    }
    return entries;
}

// What a right click in the middle of the widget pops up: its entries, and the
// menu closed again.
QStringList rightClickEntries(QWidget* widget)
{
    QWidget* target = widget;
    if (auto* box = qobject_cast<QTextEdit*>(widget)) {
        target = box->viewport(); // where a scroll area takes its clicks
    }
    const QPoint inside(target->width() / 2, target->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
    QApplication::sendEvent(target, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) {
        return {};
    }
    const QStringList entries = entriesOf(menu);
    menu->close();
    return entries;
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private:
    // Shows the window of a row ("main", or "keys" for a key generation window
    // opened from it) and makes it the active one, as a user's window is.
    QWidget* activeWindow(const QString& which)
    {
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) {
            return nullptr;
        }
        QWidget* window = m_window.get();
        if (which == QLatin1String("keys")) {
            m_window->generateKeyPair();
            window = m_window->dialog.data();
        }
        if (!window) {
            return nullptr;
        }
        window->show();
        window->activateWindow();
        // Offscreen, the application may take a moment to follow the platform.
        const bool active = QTest::qWaitForWindowActive(window)
            && QTest::qWaitFor([window]() { return QApplication::activeWindow() == window; });
        return active ? window : nullptr;
    }

    // Puts the focus on a widget of the window, on its page where it has one.
    void focusOn(QWidget* widget)
    {
        for (QWidget* page = widget; page; page = page->parentWidget()) {
            if (m_window->tabWidget->indexOf(page) >= 0) {
                m_window->tabWidget->setCurrentWidget(page);
            }
        }
        widget->setFocus(Qt::OtherFocusReason);
    }

private slots:
    void init() { m_window = makeWindow(); }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Encrypt on Messages, Return") << "main"
                                                     << "pushButton_8" << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Decrypt on Notes, keypad Enter")
            << "main"
            << "pushButton_13" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::newRow("Change Resolution, Enter") << "main"
                                                  << "pushButton_16" << int(Qt::Key_Enter) << int(Qt::NoModifier);
        QTest::newRow("Generate, Return") << "keys"
                                          << "pushButtonGenerate" << int(Qt::Key_Return) << int(Qt::NoModifier);
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, which);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        NoticeRecorder notices;
        genKeys::setKeyPairSource([]() { return std::optional<RsaKeyValue>(); });
        QWidget* window = activeWindow(which);
        QVERIFY(window);
        auto* target = window->findChild<QPushButton*>(button);
        QVERIFY2(target, qPrintable(button));
        focusOn(target);
        QSignalSpy clicks(target, &QAbstractButton::clicked);
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicks.count(), 1);
        // Return with Ctrl, Alt or Shift stays free for shortcuts.
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers) | Qt::AltModifier);
        QCOMPARE(clicks.count(), 1);
        genKeys::setKeyPairSource({});
    }

    // The handler runs, not only the signal: Return on Encrypt with no password
    // tells what is missing, as a click does.
    void returnRunsTheButtonsHandler()
    {
        NoticeRecorder notices;
        QVERIFY(activeWindow(QStringLiteral("main")));
        focusOn(m_window->pushButton_8);
        QTest::keyClick(m_window->pushButton_8, Qt::Key_Return);
        QCOMPARE(notices.notices().size(), 1);
        QCOMPARE(notices.notices().first().second, QStringLiteral("Password cannot be blank"));
    }

    void shiftF10OpensTheContextMenu_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("entry"); // the start of one the menu must hold
        QTest::newRow("message password") << "main"
                                          << "lineEdit_2"
                                          << "Generate Passphrase";
        QTest::newRow("password to share") << "main"
                                           << "lineEdit_3"
                                           << "Generate Passphrase";
        QTest::newRow("private key box") << "main"
                                         << "textEdit"
                                         << "Select All";
        QTest::newRow("message box") << "main"
                                     << "textEdit_7"
                                     << "Select All";
        QTest::newRow("key file prefix") << "keys"
                                         << "filenamePrefix"
                                         << "Select All";
    }
    // The menu that Shift+F10 opens is the one a right click opens.
    void shiftF10OpensTheContextMenu()
    {
        QFETCH(QString, which);
        QFETCH(QString, widget);
        QFETCH(QString, entry);
        QWidget* window = activeWindow(which);
        QVERIFY(window);
        auto* target = window->findChild<QWidget*>(widget);
        QVERIFY2(target, qPrintable(widget));
        if (auto* keyWindow = qobject_cast<genKeys*>(window)) {
            keyWindow->checkBox->click(); // saving files opens the file fields
        }
        focusOn(target);
        QTRY_COMPARE(QApplication::focusWidget(), target);
        const QStringList expected = rightClickEntries(target);
        QVERIFY2(std::any_of(expected.begin(), expected.end(), [&](const QString& e) { return e.startsWith(entry); }),
            qPrintable(expected.join(QLatin1Char('|'))));

        QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(entriesOf(menu), expected);
        menu->close();
    }

    void ctrlTabLeavesTheBox_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("message box") << "textEdit_7"
                                     << "pushButton_8" << int(Qt::ControlModifier);
        QTest::newRow("note box") << "textEdit_9"
                                  << "pushButton_10" << int(Qt::ControlModifier);
        QTest::newRow("note box, Ctrl+Shift+Tab") << "textEdit_9"
                                                  << "pushButton_10" << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    // Tab types a tab there; Ctrl+Tab moves to the page's first button and
    // types nothing, and the page stays.
    void ctrlTabLeavesTheBox()
    {
        QFETCH(QString, box);
        QFETCH(QString, button);
        QFETCH(int, modifiers);
        QVERIFY(activeWindow(QStringLiteral("main")));
        auto* edit = m_window->findChild<QTextEdit*>(box);
        auto* target = m_window->findChild<QPushButton*>(button);
        QVERIFY(edit && target);
        focusOn(edit);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        const int page = m_window->tabWidget->currentIndex();
        edit->setPlainText(QStringLiteral("dear partner"));

        const Qt::Key key = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        QTest::keyClick(edit, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(m_window->tabWidget->currentIndex(), page);
        QCOMPARE(edit->toPlainText(), QStringLiteral("dear partner"));
    }

    void escapeClosesTheKeyWindow_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("first choice") << "checkBox";
        QTest::newRow("folder field") << "lineEditFileLocation";
        QTest::newRow("prefix field") << "filenamePrefix";
        QTest::newRow("Generate") << "pushButtonGenerate";
    }
    // Escape closes the key window through its close event, as the title
    // bar's button does: the main window hears of it and may open a new one.
    // Nothing is generated.
    void escapeClosesTheKeyWindow()
    {
        QFETCH(QString, from);
        NoticeRecorder notices;
        auto* keyWindow = qobject_cast<genKeys*>(activeWindow(QStringLiteral("keys")));
        QVERIFY(keyWindow);
        keyWindow->checkBox->click(); // the file fields enabled
        auto* widget = keyWindow->findChild<QWidget*>(from);
        QVERIFY(widget);
        focusOn(widget);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
        QSignalSpy closed(keyWindow, &genKeys::closed);
        QTest::keyClick(widget, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY(m_window->dialog.isNull()); // deleted once closed
        QVERIFY(!m_window->keyPairWindowOpen);
        QVERIFY(notices.notices().isEmpty());
        m_window->generateKeyPair();
        QVERIFY(m_window->dialog);
    }

    // Escape in the main window closes nothing.
    void escapeLeavesTheMainWindowOpen()
    {
        QVERIFY(activeWindow(QStringLiteral("main")));
        focusOn(m_window->lineEdit_3);
        QTRY_COMPARE(QApplication::focusWidget(), m_window->lineEdit_3);
        QTest::keyClick(m_window->lineEdit_3, Qt::Key_Escape);
        QVERIFY(m_window->isVisible());
    }

    void ctrlTabChangesTabs_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("guide chooser") << "comboBox";
        QTest::newRow("role chooser") << "comboBox_2";
        // Every other widget that Tab reaches, but for the two boxes that keep
        // Ctrl+Tab (ctrlTabLeavesTheBox).
        const std::unique_ptr<Window> window = makeWindow();
        for (QWidget* widget = window->nextInFocusChain(); widget != window.get();
             widget = widget->nextInFocusChain()) {
            const QString name = widget->objectName();
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && !name.startsWith("comboBox")
                && name != QLatin1String("textEdit_7") && name != QLatin1String("textEdit_9")) {
                QTest::newRow(qPrintable(name)) << name;
            }
        }
    }
    // Ctrl+Tab shows the next tab, Ctrl+Shift+Tab the one before, round the
    // ends, from wherever the focus is, and types nothing.
    void ctrlTabChangesTabs()
    {
        QFETCH(QString, from);
        QVERIFY(activeWindow(QStringLiteral("main")));
        m_window->comboBox->setCurrentIndex(1); // a guide with roles to choose
        auto* widget = m_window->findChild<QWidget*>(from);
        QVERIFY(widget);
        focusOn(widget);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
        QTabWidget* tabs = m_window->tabWidget;
        const int page = tabs->currentIndex();
        const int guide = m_window->comboBox->currentIndex();
        const int role = m_window->comboBox_2->currentIndex();

        QTest::keyClick(widget, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(tabs->currentIndex(), (page + 1) % tabs->count());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), page);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(tabs->currentIndex(), (page + tabs->count() - 1) % tabs->count());
        // The choosers keep their choice.
        QCOMPARE(m_window->comboBox->currentIndex(), guide);
        QCOMPARE(m_window->comboBox_2->currentIndex(), role);
    }

    void helpIconsByKeyboard_data()
    {
        QTest::addColumn<QString>("before"); // the widget Tab leaves for the icon
        QTest::addColumn<QString>("icon");
        // The first of a page comes after the tab bar.
        QTest::newRow("keys") << "qt_tabwidget_tabbar"
                              << "label_21";
        QTest::newRow("private key") << "pushButton"
                                     << "label_22";
        QTest::newRow("public key") << "pushButton_3"
                                    << "label_28";
        QTest::newRow("exchange") << "qt_tabwidget_tabbar"
                                  << "label_20";
    }
    // Tab reaches each help icon, which then shows its help text in its
    // tooltip until the focus moves on.
    void helpIconsByKeyboard()
    {
        QFETCH(QString, before);
        QFETCH(QString, icon);
        QVERIFY(activeWindow(QStringLiteral("main")));
        auto* from = before == QLatin1String("qt_tabwidget_tabbar") ? m_window->tabWidget->tabBar()
                                                                    : m_window->findChild<QWidget*>(before);
        auto* help = m_window->findChild<QLabel*>(icon);
        QVERIFY(from && help);
        QVERIFY(!help->toolTip().isEmpty());
        focusOn(help);
        focusOn(from);
        QTRY_COMPARE(QApplication::focusWidget(), from);
        // The key goes down where the focus was and comes up where it went.
        QTest::keyPress(from, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), help);
        QTest::keyRelease(help, Qt::Key_Tab);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), help->toolTip());

        QTest::keyClick(help, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != help);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void ctrlReturnEncryptsTheMessage_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::newRow("message box, Ctrl+Return") << "textEdit_7" << int(Qt::Key_Return);
        QTest::newRow("password field, Ctrl+Enter") << "lineEdit_2" << int(Qt::Key_Enter);
    }
    void ctrlReturnEncryptsTheMessage()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QVERIFY(activeWindow(QStringLiteral("main")));
        m_window->lineEdit_2->setText(QStringLiteral("correct horse"));
        m_window->textEdit_7->setPlainText(QStringLiteral("meet at noon"));
        auto* widget = m_window->findChild<QWidget*>(from);
        QVERIFY(widget);
        focusOn(widget);
        QTRY_COMPARE(QApplication::focusWidget(), widget);
        QTest::keyClick(widget, Qt::Key(key), Qt::ControlModifier);
        const QString envelope = m_window->textEdit_7->toPlainText();
        QVERIFY2(!envelope.contains(QLatin1String("meet at noon")), qPrintable(envelope));
        QVERIFY2(!envelope.contains(QLatin1Char('\n')), qPrintable(envelope));

        // And it opens again with Decrypt: Encrypt, not a typed line, made it.
        NoticeRecorder notices;
        m_window->pushButton_9->click();
        QCOMPARE(notices.notices().size(), 0);
        QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("meet at noon"));
    }

    // On other pages Ctrl+Return is not Encrypt of Messages.
    void ctrlReturnElsewhereLeavesMessagesAlone()
    {
        QVERIFY(activeWindow(QStringLiteral("main")));
        m_window->lineEdit_2->setText(QStringLiteral("correct horse"));
        m_window->textEdit_7->setPlainText(QStringLiteral("meet at noon"));
        focusOn(m_window->textEdit_9);
        QTRY_COMPARE(QApplication::focusWidget(), m_window->textEdit_9);
        QTest::keyClick(m_window->textEdit_9, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("meet at noon"));
    }

private:
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
