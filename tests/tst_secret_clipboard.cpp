// Copies of secrets (the password fields and the private key box) carry the
// password managers' hint and leave the clipboard again; every other copy is
// ordinary and stays.

#include "app/Clipboard.h"
#include "app/SecretFields.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDBusMessage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kSecret = QStringLiteral("correct horse battery staple");
const QString kKeyText
    = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----");
// Short enough to wait for, long enough to look before it passes.
constexpr auto kTestDelay = 300ms;

QClipboard* clipboard()
{
    return QApplication::clipboard();
}

// The menu a right click on the widget pops up, or nothing.
QMenu* rightClick(QWidget* widget)
{
    auto* box = qobject_cast<QTextEdit*>(widget);
    QWidget* target = box ? box->viewport() : widget;
    const QPoint inside(target->width() / 2, target->height() / 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, target->mapToGlobal(inside));
    QApplication::sendEvent(target, &event);
    for (QMenu* menu : widget->findChildren<QMenu*>()) {
        if (menu->isVisible()) {
            return menu;
        }
    }
    return nullptr;
}

// The menu's entry whose text starts so ("&Copy", "Cu&t"), triggered; false when there is none.
bool triggerEntry(QWidget* widget, const QString& start)
{
    QMenu* menu = rightClick(widget);
    if (!menu) {
        return false;
    }
    bool found = false;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(start) && action->isEnabled()) {
            action->trigger();
            found = true;
            break;
        }
    }
    menu->close();
    return found;
}

// The private key box's own copy as a drag or the selection takes it.
class ProbeBox : public SecretTextEdit
{
public:
    using SecretTextEdit::createMimeDataFromSelection;
};

} // namespace

class SecretClipboardTest : public QObject
{
    Q_OBJECT

private:
    QWidget* widgetNamed(const QString& name) { return m_window->findChild<QWidget*>(name); }

    // Fills the widget with a secret, shown, and selects all of it.
    void fillAndSelect(QWidget* widget)
    {
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            field->setText(kSecret);
            field->setEchoMode(QLineEdit::Normal);
            field->selectAll();
        } else if (auto* box = qobject_cast<QTextEdit*>(widget)) {
            box->setPlainText(kKeyText);
            box->selectAll();
        }
    }

private slots:
    void init()
    {
        m_window = makeWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        Clipboard::instance().setClearDelay(kTestDelay);
        clipboard()->setText(QStringLiteral("what was there before"));
    }

    void cleanup()
    {
        Clipboard::instance().setClearDelay(Clipboard::kClearAfter);
        clipboard()->clear();
        m_window.reset();
        QApplication::closeAllWindows();
    }

    // Every way of copying or cutting out of a secret widget: the keys of
    // both conventions and the context menu's entries.
    void secretCopiesCarryTheHint_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("cut");
        for (const char* widget : {"lineEdit_2", "lineEdit", "lineEdit_3", "lineEdit_5", "textEdit"}) {
            QTest::addRow("%s Ctrl+C", widget) << widget << "Ctrl+C" << false;
            QTest::addRow("%s Ctrl+Insert", widget) << widget << "Ctrl+Ins" << false;
            QTest::addRow("%s Ctrl+X", widget) << widget << "Ctrl+X" << true;
            QTest::addRow("%s Shift+Delete", widget) << widget << "Shift+Del" << true;
            QTest::addRow("%s menu Copy", widget) << widget << "&Copy" << false;
            QTest::addRow("%s menu Cut", widget) << widget << "Cu&t" << true;
        }
    }
    void secretCopiesCarryTheHint()
    {
        QFETCH(QString, widget);
        QFETCH(QString, way);
        QFETCH(bool, cut);
        QWidget* source = widgetNamed(widget);
        QVERIFY(source);
        m_window->tabWidget->setCurrentWidget(source->parentWidget());
        fillAndSelect(source);
        const QString expected = qobject_cast<QLineEdit*>(source) ? kSecret : kKeyText;

        if (way.startsWith(QLatin1Char('&')) || way.startsWith(QLatin1String("Cu"))) {
            QVERIFY(triggerEntry(source, way));
        } else {
            QTest::keySequence(source, QKeySequence(way));
        }

        const QMimeData* copied = clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), expected);
        QVERIFY(copied->hasFormat(Clipboard::hintFormat()));
        QCOMPARE(copied->data(Clipboard::hintFormat()), QByteArray("secret"));
        if (auto* field = qobject_cast<QLineEdit*>(source)) {
            QCOMPARE(field->text(), cut ? QString() : kSecret);
            // Nothing can be dragged out of a password field.
            QVERIFY(!field->dragEnabled());
        } else {
            QCOMPARE(qobject_cast<QTextEdit*>(source)->toPlainText(), cut ? QString() : kKeyText);
        }

        // Gone again once the delay has passed.
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 5000);
        QVERIFY(!clipboard()->mimeData() || !clipboard()->mimeData()->hasFormat(Clipboard::hintFormat()));
    }

    // A drag out of the private key box, and the X11 selection that selecting
    // in it makes, take their data where a copy does: marked too.
    void keyBoxDataIsMarkedForDragsToo()
    {
        ProbeBox box;
        box.setPlainText(kKeyText);
        box.selectAll();
        const std::unique_ptr<QMimeData> data(box.createMimeDataFromSelection());
        QCOMPARE(data->text(), kKeyText);
        QVERIFY(Clipboard::isSecret(data.get()));
        QVERIFY(data->formats().contains(Clipboard::hintFormat()));
    }

    // A password field copies nothing while it hides its text, as before.
    void hiddenFieldsCopyNothing_data()
    {
        QTest::addColumn<QString>("field");
        for (const char* field : {"lineEdit_2", "lineEdit", "lineEdit_3", "lineEdit_5"}) {
            QTest::newRow(field) << field;
        }
    }
    void hiddenFieldsCopyNothing()
    {
        QFETCH(QString, field);
        auto* edit = m_window->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        edit->setText(kSecret);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Copy);
        QVERIFY(!triggerEntry(edit, QStringLiteral("&Copy")));
        QCOMPARE(clipboard()->text(), QStringLiteral("what was there before"));
    }

    // Envelopes, ciphers, public keys and messages are copied as they always
    // were: no hint, and they stay.
    void otherBoxesCopyAsUsual_data()
    {
        QTest::addColumn<QString>("box");
        for (const char* box : {"textEdit_3", "textEdit_2", "textEdit_4", "textEdit_7", "textEdit_9"}) {
            QTest::newRow(box) << box;
        }
    }
    void otherBoxesCopyAsUsual()
    {
        QFETCH(QString, box);
        auto* edit = m_window->findChild<QTextEdit*>(box);
        QVERIFY(edit);
        const QString text = QStringLiteral("U2FsdGVkX1+an envelope");
        edit->setPlainText(text);
        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Copy);
        QCOMPARE(clipboard()->text(), text);
        QVERIFY(!clipboard()->mimeData()->hasFormat(Clipboard::hintFormat()));
        QTest::qWait(int(kTestDelay.count()) * 2);
        QCOMPARE(clipboard()->text(), text);
    }

    // The clipboard is only cleared while it still holds the secret copy.
    void changedClipboardIsLeftAlone_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("a copy from another box") << "box";
        QTest::newRow("a text set by anyone") << "set";
    }
    void changedClipboardIsLeftAlone()
    {
        QFETCH(QString, after);
        fillAndSelect(m_window->lineEdit_2);
        QTest::keySequence(m_window->lineEdit_2, QKeySequence::Copy);
        QVERIFY(Clipboard::isSecret(clipboard()->mimeData()));

        const QString ordinary = QStringLiteral("an ordinary copy");
        if (after == QLatin1String("box")) {
            m_window->textEdit_7->setPlainText(ordinary);
            m_window->textEdit_7->selectAll();
            m_window->textEdit_7->copy();
        } else {
            clipboard()->setText(ordinary);
        }
        QTest::qWait(int(kTestDelay.count()) * 3);
        QCOMPARE(clipboard()->text(), ordinary);
    }

    // A second secret copy is held for the whole delay from its own copy.
    void laterSecretCopyStartsTheDelayAgain()
    {
        Clipboard::instance().setClearDelay(1000ms);
        fillAndSelect(m_window->lineEdit_3);
        QTest::keySequence(m_window->lineEdit_3, QKeySequence::Copy);
        QTest::qWait(700);
        fillAndSelect(m_window->textEdit);
        m_window->textEdit->copy();
        QTest::qWait(700);
        QCOMPARE(clipboard()->text(), kKeyText);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 5000);
    }

    // On X11, selecting text in a revealed field puts it into the selection:
    // a secret copy as well. (Only where the platform has a selection.)
    void selectionCopiesAreSecret()
    {
        if (!clipboard()->supportsSelection()) {
            QSKIP("This platform has no X11 selection");
        }
        QLineEdit* field = m_window->lineEdit_2;
        m_window->tabWidget->setCurrentWidget(field->parentWidget());
        field->setText(kSecret);
        field->setEchoMode(QLineEdit::Normal);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
        QVERIFY(clipboard()->ownsSelection());
        QCOMPARE(clipboard()->text(QClipboard::Selection), kSecret);
        QVERIFY(Clipboard::isSecret(clipboard()->mimeData(QClipboard::Selection)));
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text(QClipboard::Selection).isEmpty(), 5000);

        // The private key box makes its selection through the same data as its copies.
        m_window->tabWidget->setCurrentWidget(m_window->textEdit->parentWidget());
        m_window->textEdit->setPlainText(kKeyText);
        QTest::keyClick(m_window->textEdit, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(m_window->textEdit, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(clipboard()->text(QClipboard::Selection), kKeyText);
        QVERIFY(Clipboard::isSecret(clipboard()->mimeData(QClipboard::Selection)));
    }

    // The clear keeps the clipboard and the selection owned, by an empty
    // text: a clipboard manager that refills an emptied clipboard with its
    // last item (the secret, where it ignores the hint) finds nothing to do.
    // Only a platform with owners tells (X11).
    void clearedClipboardStaysOwned_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("clipboard") << int(QClipboard::Clipboard);
        QTest::newRow("selection") << int(QClipboard::Selection);
    }
    void clearedClipboardStaysOwned()
    {
        QFETCH(int, mode);
        const auto which = QClipboard::Mode(mode);
        if (which == QClipboard::Selection && !clipboard()->supportsSelection()) {
            QSKIP("This platform has no X11 selection");
        }
        Clipboard::copySecret(kSecret, which);
        QCOMPARE(clipboard()->text(which), kSecret);
        const bool owns = which == QClipboard::Clipboard ? clipboard()->ownsClipboard() : clipboard()->ownsSelection();
        if (!owns) {
            QSKIP("This platform tells no clipboard's owner");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!Clipboard::isSecret(clipboard()->mimeData(which)), 5000);
        QVERIFY(which == QClipboard::Clipboard ? clipboard()->ownsClipboard() : clipboard()->ownsSelection());
        QCOMPARE(clipboard()->text(which), QString());
        QVERIFY(clipboard()->mimeData(which)->hasText());
    }

    // An assistive tool's copy or cut through the accessibility bus: Qt's
    // bridge (atspiadaptor.cpp, EditableText CopyText and CutText) reads the
    // range through the widget's accessible text interface, deletes it for a
    // cut, and puts the text on the clipboard with QClipboard::setText. The
    // call reaches the clipboard's spy first, as it does on the bus; here the
    // bridge's steps follow it as the bridge takes them.
    void accessibilityCopiesOfSecretsAreSecret_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("secret");
        QTest::newRow("private key box, CopyText, all") << "textEdit"
                                                        << "CopyText" << 0 << -1 << true;
        QTest::newRow("private key box, CopyText, a part") << "textEdit"
                                                           << "CopyText" << 5 << 20 << true;
        QTest::newRow("private key box, CutText, a part") << "textEdit"
                                                          << "CutText" << 0 << 31 << true;
        QTest::newRow("revealed password field, CopyText") << "lineEdit_2"
                                                           << "CopyText" << 0 << -1 << true;
        QTest::newRow("public key box, CopyText") << "textEdit_3"
                                                  << "CopyText" << 0 << -1 << false;
        QTest::newRow("message box, CopyText") << "textEdit_7"
                                               << "CopyText" << 0 << -1 << false;
    }
    void accessibilityCopiesOfSecretsAreSecret()
    {
        QFETCH(QString, widget);
        QFETCH(QString, member);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, secret);
        QWidget* source = widgetNamed(widget);
        QVERIFY(source);
        m_window->tabWidget->setCurrentWidget(source->parentWidget());
        fillAndSelect(source);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(source);
        QVERIFY(accessible && accessible->textInterface());
        const QString before = accessible->textInterface()->text(0, accessible->textInterface()->characterCount());

        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral(":1.1"),
            QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(accessible)),
            QStringLiteral("org.a11y.atspi.EditableText"), member);
        call << start << end;
        Clipboard::instance().accessibilityCall(call);
        // The bridge's own steps.
        const int last = end == -1 ? accessible->textInterface()->characterCount() : end;
        const QString text = accessible->textInterface()->text(start, last);
        if (member == QLatin1String("CutText")) {
            accessible->editableTextInterface()->deleteText(start, last);
        }
        QGuiApplication::clipboard()->setText(text);

        QVERIFY(!text.isEmpty());
        QCOMPARE(clipboard()->text(), text);
        QCOMPARE(Clipboard::isSecret(clipboard()->mimeData()), secret);
        if (member == QLatin1String("CutText")) {
            QCOMPARE(accessible->textInterface()->text(0, accessible->textInterface()->characterCount()),
                QString(before).remove(start, last - start));
        }
        if (secret) {
            QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 5000);
        } else {
            QTest::qWait(int(kTestDelay.count()) * 2);
            QCOMPARE(clipboard()->text(), text);
        }
    }

    // Run last: the application's loop ends once per run.
    void secretCopiesGoWhenTheProgramEnds()
    {
        Clipboard::instance().setClearDelay(Clipboard::kClearAfter);
        fillAndSelect(m_window->lineEdit);
        QTest::keySequence(m_window->lineEdit, QKeySequence::Copy);
        QCOMPARE(clipboard()->text(), kSecret);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY(clipboard()->text().isEmpty());
    }

private:
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(SecretClipboardTest)
#include "tst_secret_clipboard.moc"
