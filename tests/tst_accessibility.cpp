#include "screens/GenKeys.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTextEdit>
#include <QtTest>

namespace {

// Every widget that Tab can reach, in the order of the window's focus chain.
// A widget that hands its focus on to a proxy never holds it itself.
QList<QWidget*> focusChain(QWidget* window)
{
    QList<QWidget*> chain;
    for (QWidget* widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
            chain << widget;
        }
    }
    return chain;
}

QString accessibleText(QWidget* widget, QAccessible::Text kind)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(kind) : QString();
}

} // namespace

// Screen readers and keyboards reach every part of both windows; nothing drawn changes.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private:
    // The window of a row: "main" or "keys" (a key generation window opened from the main one).
    QWidget* windowNamed(const QString& which)
    {
        if (which == QLatin1String("keys")) {
            m_window->generateKeyPair();
            return m_window->dialog.data();
        }
        return m_window.get();
    }

private slots:
    void init() { m_window = makeWindow(); }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void everyFocusableWidgetHasAName_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("main window") << "main";
        QTest::newRow("key generation window") << "keys";
    }
    void everyFocusableWidgetHasAName()
    {
        QFETCH(QString, which);
        QWidget* window = windowNamed(which);
        QVERIFY(window);
        const QList<QWidget*> chain = focusChain(window);
        QVERIFY(!chain.isEmpty());
        for (QWidget* widget : chain) {
            QVERIFY2(QAccessible::queryAccessibleInterface(widget), qPrintable(widget->objectName()));
            QVERIFY2(!accessibleText(widget, QAccessible::Name).trimmed().isEmpty(), qPrintable(widget->objectName()));
        }
        // Every widget of the form that takes focus is in the chain walked above.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
                QVERIFY2(chain.contains(widget), qPrintable(widget->objectName()));
            }
        }
    }

    void namesAndDescriptions_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("descriptionPart"); // empty: not checked
        QTest::newRow("message box") << "main"
                                     << "textEdit_7"
                                     << "Message"
                                     << "";
        QTest::newRow("message password") << "main"
                                          << "lineEdit_2"
                                          << "Password"
                                          << "";
        QTest::newRow("note password") << "main"
                                       << "lineEdit"
                                       << "Password"
                                       << "";
        QTest::newRow("private key box") << "main"
                                         << "textEdit"
                                         << "Your private key"
                                         << "";
        QTest::newRow("public key box") << "main"
                                        << "textEdit_3"
                                        << "Your partner's public key"
                                        << "";
        // The two Select File buttons say which key each selects.
        QTest::newRow("private key file") << "main"
                                          << "pushButton"
                                          << "Select File: your private key"
                                          << "private key";
        QTest::newRow("public key file") << "main"
                                         << "pushButton_3"
                                         << "Select File: your partner's public key"
                                         << "public key";

        // The caption above the button says what it is for.
        QTest::newRow("font size toggle") << "main"
                                          << "pushButton_16"
                                          << "Change Resolution"
                                          << "Font size too big or too small?";
        // Help icons: their tooltip's words, without markup.
        QTest::newRow("keys help") << "main"
                                   << "label_21"
                                   << "Help"
                                   << "click on the 'Generate Key Pair\" button";
        QTest::newRow("private key help") << "main"
                                          << "label_22"
                                          << "Help"
                                          << "paste your private key in here";
        QTest::newRow("public key help") << "main"
                                         << "label_28"
                                         << "Help"
                                         << "paste your partner's public key";
        QTest::newRow("exchange help") << "main"
                                       << "label_20"
                                       << "Help"
                                       << "1. Load the public key";
        // Check boxes after their caption labels; a caption's remark describes.
        QTest::newRow("save files") << "keys"
                                    << "checkBox"
                                    << "Save my Keys as files on my hard drive"
                                    << "";
        QTest::newRow("load private") << "keys"
                                      << "checkBox_2"
                                      << "Load Private Key into Sealwise Session"
                                      << "";
        QTest::newRow("load public") << "keys"
                                     << "checkBox_3"
                                     << "Load Public Key into Sealwise Session"
                                     << "";
        QTest::newRow("ssh copy") << "keys"
                                  << "checkBox_4"
                                  << "Save an SSH Format Copy"
                                  << "This will create SSH format version of the public key in addition to PEM format";
        QTest::newRow("folder") << "keys"
                                << "lineEditFileLocation"
                                << "Folder for the key files"
                                << "";
    }
    void namesAndDescriptions()
    {
        QFETCH(QString, which);
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(QString, descriptionPart);
        QWidget* window = windowNamed(which);
        QVERIFY(window);
        auto* widget = window->findChild<QWidget*>(object);
        QVERIFY2(widget, qPrintable(object));
        QCOMPARE(accessibleText(widget, QAccessible::Name), name);
        const QString description = accessibleText(widget, QAccessible::Description);
        QVERIFY2(description.contains(descriptionPart), qPrintable(description));
        QVERIFY2(!description.contains(QLatin1Char('<')), qPrintable(description));
        QVERIFY2(!description.contains(QLatin1String("&quot;")), qPrintable(description));
    }

    void eyeButtonsTellStateAndField_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("holds");
        QTest::newRow("password to share") << "pushButton_5"
                                           << "lineEdit_3"
                                           << "password to share";
        QTest::newRow("decrypted password") << "pushButton_7"
                                            << "lineEdit_5"
                                            << "decrypted password";
        QTest::newRow("message password") << "pushButton_12"
                                          << "lineEdit_2"
                                          << "password";
        QTest::newRow("note password") << "pushButton_15"
                                       << "lineEdit"
                                       << "password";
    }
    // Read through Qt's accessibility interface, as the bus reads it: an eye
    // button says what a press does to its field now and which field that is,
    // and says the other once pressed; the field changes with it.
    void eyeButtonsTellStateAndField()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(QString, holds);
        auto* eye = m_window->findChild<QPushButton*>(button);
        auto* edit = m_window->findChild<QLineEdit*>(field);
        QVERIFY(eye && edit);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(eye);
        QVERIFY(face);
        QCOMPARE(face->role(), QAccessible::Button);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Show the ") + holds);
        eye->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Hide the ") + holds);
        eye->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Show the ") + holds);
        // Nothing drawn changes: the button shows its icon alone, and is no toggle.
        QVERIFY(eye->text().isEmpty());
        QVERIFY(!eye->isCheckable());
    }

    // No two widgets of a page share a name: the two eye buttons of Password
    // Exchange least of all.
    void namesDifferOnEachPage()
    {
        for (int page = 0; page < m_window->tabWidget->count(); ++page) {
            QStringList names;
            for (QWidget* widget : focusChain(m_window.get())) {
                if (m_window->tabWidget->widget(page)->isAncestorOf(widget)) {
                    const QString name = accessibleText(widget, QAccessible::Name);
                    if (name != QLatin1String("Help")) { // the help icons, told apart by their descriptions
                        QVERIFY2(!names.contains(name), qPrintable(name));
                    }
                    names << name;
                }
            }
        }
    }

    void captionsAreBuddies_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field"); // empty: no buddy
        QTest::newRow("private key") << "main"
                                     << "label_17"
                                     << "textEdit";
        QTest::newRow("public key") << "main"
                                    << "label_18"
                                    << "textEdit_3";
        QTest::newRow("password to share") << "main"
                                           << "label_10"
                                           << "lineEdit_3";
        QTest::newRow("message password") << "main"
                                          << "label_23"
                                          << "lineEdit_2";
        QTest::newRow("note password") << "main"
                                       << "label_34"
                                       << "lineEdit";
        QTest::newRow("folder") << "keys"
                                << "label"
                                << "lineEditFileLocation";
        QTest::newRow("prefix") << "keys"
                                << "label_5"
                                << "filenamePrefix";
        QTest::newRow("save files") << "keys"
                                    << "label_2"
                                    << "checkBox";
        // Its text holds "&nbsp;": as a buddy, Qt would take that for a hidden Alt+N
        // shortcut that ticks the box.
        QTest::newRow("ssh copy") << "keys"
                                  << "label_7"
                                  << "";
    }
    void captionsAreBuddies()
    {
        QFETCH(QString, which);
        QFETCH(QString, caption);
        QFETCH(QString, field);
        QWidget* window = windowNamed(which);
        QVERIFY(window);
        auto* label = window->findChild<QLabel*>(caption);
        QVERIFY2(label, qPrintable(caption));
        if (field.isEmpty()) {
            QVERIFY(!label->buddy());
        } else {
            QVERIFY(label->buddy());
            QCOMPARE(label->buddy()->objectName(), field);
        }
    }

    void comboBoxesAreNamedForWhatTheyChoose_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("name");
        QTest::newRow("guide") << "comboBox"
                               << "Guide";
        QTest::newRow("role") << "comboBox_2"
                              << "Your role";
    }
    // Qt names a combo box by its current item on Linux (and by its own name
    // elsewhere); what it chooses comes through the label that it is the buddy
    // of, which the accessibility bus gives as "labelled by". Both say it here.
    void comboBoxesAreNamedForWhatTheyChoose()
    {
        QFETCH(QString, box);
        QFETCH(QString, name);
        m_window->comboBox->setCurrentIndex(1); // a guide with roles to choose
        auto* combo = m_window->findChild<QComboBox*>(box);
        QVERIFY(combo);
        QCOMPARE(combo->accessibleName(), name);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(face);
        QStringList labels;
        for (const auto& relation : face->relations(QAccessible::Label)) {
            labels << relation.first->text(QAccessible::Name);
        }
        QCOMPARE(labels, QStringList {name});
        // The label is for the bus alone: nothing on the page changes.
        for (QLabel* label : combo->parentWidget()->findChildren<QLabel*>()) {
            if (label->buddy() == combo) {
                QVERIFY(!label->isVisibleTo(m_window.get()));
            }
        }
    }

    // A buddy label shows '&' as a shortcut mark and drops it: no caption with a
    // buddy may hold one, in either font-size set.
    void buddyCaptionsHoldNoAmpersand()
    {
        genKeys* keyWindow = qobject_cast<genKeys*>(windowNamed(QStringLiteral("keys")));
        QVERIFY(keyWindow);
        for (int round = 0; round < 2; ++round) {
            int buddies = 0;
            for (QWidget* window : {static_cast<QWidget*>(m_window.get()), static_cast<QWidget*>(keyWindow)}) {
                for (QLabel* label : window->findChildren<QLabel*>()) {
                    if (label->buddy()) {
                        ++buddies;
                        QVERIFY2(!label->text().contains(QLatin1Char('&')), qPrintable(label->objectName()));
                    }
                }
            }
            QVERIFY(buddies > 0);
            m_window->useLowDPI(); // the other set
        }
    }

    void whiteBoxBehindTheLogoTakesNoFocus()
    {
        QCOMPARE(m_window->textBrowser_3->focusPolicy(), Qt::NoFocus);
        QVERIFY(!focusChain(m_window.get()).contains(m_window->textBrowser_3));
    }

    void focusOrder_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("page"); // empty: the widgets directly on the central widget
        QTest::addColumn<QStringList>("order");
        QTest::newRow("guide") << "main"
                               << "tab_5" << QStringList {"comboBox", "comboBox_2", "textEdit_6"};
        QTest::newRow("keys") << "main"
                              << "tab_3"
                              << QStringList {"label_21", "pushButton_11", "pushButton", "label_22", "textEdit",
                                     "pushButton_3", "label_28", "textEdit_3", "pushButton_4"};
        QTest::newRow("exchange") << "main"
                                  << "tab"
                                  << QStringList {"label_20", "lineEdit_3", "pushButton_5", "pushButton_2",
                                         "textEdit_2", "textEdit_4", "pushButton_6", "lineEdit_5", "pushButton_7"};
        QTest::newRow("messages") << "main"
                                  << "tab_2"
                                  << QStringList {
                                         "lineEdit_2", "pushButton_12", "textEdit_7", "pushButton_8", "pushButton_9"};
        QTest::newRow("notes") << "main"
                               << "tab_8"
                               << QStringList {"lineEdit", "pushButton_15", "pushButton_10", "pushButton_13",
                                      "pushButton_14", "textEdit_9"};
        QTest::newRow("header") << "main"
                                << "" << QStringList {"textEdit_5", "pushButton_16"};
        QTest::newRow("key window") << "keys"
                                    << "centralwidget"
                                    << QStringList {"checkBox", "lineEditFileLocation", "pushButtonBrowse",
                                           "filenamePrefix", "checkBox_4", "checkBox_2", "checkBox_3",
                                           "pushButtonGenerate"};
    }
    // As the page reads: top to bottom, left to right, an eye button right after its field.
    void focusOrder()
    {
        QFETCH(QString, which);
        QFETCH(QString, page);
        QFETCH(QStringList, order);
        QWidget* window = windowNamed(which);
        QVERIFY(window);
        QList<QWidget*> chain = focusChain(window);
        // The main window's chain is read from its start, where focus goes first.
        // The key window's chain is a ring that Tab goes round, read from its first field.
        if (which == QLatin1String("keys")) {
            const auto first = std::find_if(
                chain.begin(), chain.end(), [&](QWidget* widget) { return widget->objectName() == order.first(); });
            QVERIFY(first != chain.end());
            std::rotate(chain.begin(), first, chain.end());
        }
        QStringList seen;
        for (QWidget* widget : chain) {
            const bool onPage = page.isEmpty()
                ? widget->parentWidget() == m_window->centralwidget
                : widget->parentWidget()->objectName() == page && widget->window() == window;
            if (onPage) {
                seen << widget->objectName();
            }
        }
        QCOMPARE(seen, order);
    }

    // The header is read first, then the tabs, then the page below them.
    void headerThenTabsThenPage()
    {
        const QList<QWidget*> chain = focusChain(m_window.get());
        QVERIFY(chain.size() > 4);
        QCOMPARE(chain.at(0), m_window->textEdit_5);
        QCOMPARE(chain.at(1), m_window->pushButton_16);
        QCOMPARE(chain.at(2), m_window->tabWidget->tabBar());
        // Then the first page: the tab bar's scroll arrows are never in the chain.
        QCOMPARE(chain.at(3), m_window->comboBox);
    }

    // The key window opens with the focus on its first choice, not on Generate.
    void keyWindowOpensOnItsFirstField()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        auto* keyWindow = qobject_cast<genKeys*>(windowNamed(QStringLiteral("keys")));
        QVERIFY(keyWindow);
        keyWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(keyWindow));
        QCOMPARE(keyWindow->focusWidget(), keyWindow->checkBox);
        QTRY_COMPARE(QApplication::focusWidget(), keyWindow->checkBox);
    }

    void tabKey_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("typesTab");
        QTest::newRow("private key") << "textEdit" << false;
        QTest::newRow("public key") << "textEdit_3" << false;
        QTest::newRow("encrypted passphrase") << "textEdit_2" << false;
        QTest::newRow("received cipher") << "textEdit_4" << false;
        QTest::newRow("message") << "textEdit_7" << true;
        QTest::newRow("note") << "textEdit_9" << true;
    }
    // A selected cipher is neither replaced by a tab nor moved; a message takes one.
    void tabKey()
    {
        QFETCH(QString, box);
        QFETCH(bool, typesTab);
        auto* edit = m_window->findChild<QTextEdit*>(box);
        QVERIFY(edit);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->tabWidget->setCurrentWidget(edit->parentWidget());
        const QString text = QStringLiteral("3f8a0c");
        edit->setPlainText(text);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->toPlainText(), typesTab ? QStringLiteral("\t") : text);
        if (!typesTab) {
            QTest::keyClick(edit, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(edit->toPlainText(), text);
        }
    }

private:
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
