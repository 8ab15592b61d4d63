// The window and the command line take the same passwords: whatever one of
// them seals, the other opens, and what one refuses the other refuses too (a
// NUL character, more than 64 KiB of UTF-8). The window's password fields take
// every such password whole, and refuse a longer paste with a notice instead
// of cutting it.

#include "app/SecretFields.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QClipboard>
#include <QCryptographicHash>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Notice = NoticeRecorder::Notice;

const Notice kHoldsNul {QStringLiteral("Error"),
    QStringLiteral("Password contains an invalid character \n (a NUL character) and cannot be used")};
const Notice kTooLong {QStringLiteral("Error"),
    QStringLiteral("Password is longer than 64 KiB \n (65,536 bytes in UTF-8) and cannot be used")};
const Notice kPasteTooLong {QStringLiteral("Error"),
    QStringLiteral("This text is too long for a password field, \n which takes up to 65,536 characters. \n "
                   "Nothing was added to the field.")};
const Notice kSaved {QStringLiteral("Success"), QStringLiteral("Successfully saved encrypted file")};

const QString kMessage = QStringLiteral("Meet at noon, by the old mill.");

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run cli(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral(SEALWISE_CLI), arguments);
    Run run;
    if (!process.waitForStarted(10000)) {
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString repeated(const QString& unit, int times)
{
    return unit.repeated(times);
}

} // namespace

class TestPasswordRule : public QObject
{
    Q_OBJECT

private:
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
    QTemporaryDir m_dir;

    // The password as the command line reads it: the first line of a file.
    QString passwordFile(const QString& password)
    {
        const QString path = m_dir.filePath(QStringLiteral("password"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return {};
        }
        file.write(password.toUtf8() + '\n');
        return path;
    }

    // Pastes the text into the field with Ctrl+V, as a user does.
    void paste(QLineEdit* field, const QString& text)
    {
        QApplication::clipboard()->setText(text);
        field->clear();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_window = makeWindow();
    }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
        QApplication::clipboard()->clear();
        const bool allChecked = m_notices.take().isEmpty();
        QVERIFY2(allChecked, "a notice was not checked");
    }

    // Each password is pasted into the Messages tab's field and sealed there,
    // then opened by the command line; and sealed by the command line, then
    // opened in the window. Either both take it or both refuse it.
    void windowAndCommandLineAgree_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("taken");
        // Qt's line edits cut at 32,767 characters unless told otherwise.
        QTest::newRow("40,000 ASCII characters") << repeated(QStringLiteral("pass phrase "), 3334).left(40000) << true;
        QTest::newRow("65,536 bytes of ASCII, the longest") << repeated(QStringLiteral("k"), 65536) << true;
        QTest::newRow("65,536 bytes in two-byte characters") << repeated(QStringLiteral("\u00e9"), 32768) << true;
        QTest::newRow("65,536 bytes in four-byte characters")
            << repeated(QString::fromUcs4(U"\U0001F511"), 16384) << true;
        QTest::newRow("65,537 bytes: a two-byte character over")
            << repeated(QStringLiteral("\u00e9"), 32768) + QStringLiteral("k") << false;
        QTest::newRow("40,000 characters of two bytes (80,000 bytes)")
            << repeated(QStringLiteral("\u00e9"), 40000) << false;
        QTest::newRow("a NUL inside") << QStringLiteral("correct") + QChar(0) + QStringLiteral("horse") << false;
        QTest::newRow("a NUL alone") << QString(QChar(0)) << false;
        QTest::newRow("blanks and a tab are characters like any") << QStringLiteral(" \t a b ") << true;
    }
    void windowAndCommandLineAgree()
    {
        QFETCH(QString, password);
        QFETCH(bool, taken);
        Window& window = *m_window;
        paste(window.lineEdit_2, password);
        QCOMPARE(window.lineEdit_2->text().size(), password.size()); // whole, never cut
        QCOMPARE(window.lineEdit_2->text(), password);
        QVERIFY(m_notices.take().isEmpty());

        window.textEdit_7->setPlainText(kMessage);
        window.pushButton_8->click(); // Encrypt
        const QString sealed = window.textEdit_7->toPlainText();
        const QString file = passwordFile(password);
        const Run cliSeal = cli({QStringLiteral("seal"), QStringLiteral("--password-file"), file}, kMessage.toUtf8());
        if (!taken) {
            const bool nul = password.contains(QChar(0));
            QCOMPARE(m_notices.take(), QVector<Notice> {nul ? kHoldsNul : kTooLong});
            QCOMPARE(sealed, kMessage); // nothing sealed
            QCOMPARE(cliSeal.status, 2);
            QVERIFY2(
                cliSeal.err.contains(nul ? "holds a NUL byte" : "longer than 65536 bytes"), cliSeal.err.constData());
            QCOMPARE(cliSeal.out, QByteArray());
            return;
        }
        QVERIFY(m_notices.take().isEmpty());
        QVERIFY(sealed != kMessage);

        // The window's envelope opens with the command line ...
        const Run opened = cli({QStringLiteral("open"), QStringLiteral("--password-file"), file}, sealed.toLatin1());
        QVERIFY2(opened.status == 0, opened.err.constData());
        QCOMPARE(opened.out, kMessage.toUtf8());

        // ... and the command line's in the window.
        QCOMPARE(cliSeal.status, 0);
        window.textEdit_7->setPlainText(QString::fromLatin1(cliSeal.out));
        window.pushButton_9->click(); // Decrypt
        QVERIFY(m_notices.take().isEmpty());
        QCOMPARE(window.textEdit_7->toPlainText(), kMessage);
    }

    // Every handler that seals refuses what the rule refuses, with one notice,
    // before anything is sealed or saved. Opening is not held to it, so that
    // what the window sealed with such a password before still opens.
    void everySealingHandlerRefuses_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("nul");
        const QString nul = QStringLiteral("pass") + QChar(0) + QStringLiteral("word, and more of it");
        const QString tooLong = repeated(QStringLiteral("\u00e9"), 32769);
        QTest::newRow("Messages, NUL") << "messages" << nul << true;
        QTest::newRow("Messages, too long") << "messages" << tooLong << false;
        QTest::newRow("Encrypted Notes, NUL") << "notes" << nul << true;
        QTest::newRow("Encrypted Notes, too long") << "notes" << tooLong << false;
        QTest::newRow("Password Exchange, NUL") << "exchange" << nul << true;
    }
    void everySealingHandlerRefuses()
    {
        QFETCH(QString, handler);
        QFETCH(QString, password);
        QFETCH(bool, nul);
        Window& window = *m_window;
        if (handler == QLatin1String("messages")) {
            window.lineEdit_2->setText(password);
            window.textEdit_7->setPlainText(kMessage);
            window.pushButton_8->click();
            QCOMPARE(window.textEdit_7->toPlainText(), kMessage);
        } else if (handler == QLatin1String("notes")) {
            window.lineEdit->setText(password);
            window.textEdit_9->setPlainText(kMessage);
            // No file dialog is queued: one that opened would end the run.
            window.pushButton_14->click();
            QCOMPARE(window.textEdit_9->toPlainText(), kMessage);
            QVERIFY(FileDialogs::takeRequests().isEmpty());
        } else {
            const ToolResult key
                = runTool(QStringLiteral("openssl"), {QStringLiteral("genrsa"), QStringLiteral("2048")});
            QCOMPARE(key.exitCode, 0);
            window.textEdit_3->setPlainText(QString::fromLatin1(key.out));
            window.pushButton_4->click(); // LOAD KEYS
            QCOMPARE(m_notices.take().size(), 2); // the private box's warning, then the public key loaded
            window.lineEdit_3->setText(password);
            window.textEdit_2->setPlainText(QStringLiteral("earlier cipher"));
            window.pushButton_2->click();
            QCOMPARE(window.textEdit_2->toPlainText(), QStringLiteral("earlier cipher"));
        }
        QCOMPARE(m_notices.take(), QVector<Notice> {nul ? kHoldsNul : kTooLong});
    }

    // An envelope sealed with a NUL in its password (by the window before this
    // rule, or by another program) still opens in the window.
    void envelopeSealedWithANulStillOpens()
    {
        const QString password = QStringLiteral("old") + QChar(0) + QStringLiteral("password");
        const QString file = m_dir.filePath(QStringLiteral("nul-password"));
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(password.toUtf8());
        written.close();
        // openssl's own envelope: the IV, then AES-256-CBC under SHA-256 of the password's UTF-8.
        const QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
        const QByteArray iv("00112233445566778899aabbccddeeff");
        const ToolResult sealed = runTool(QStringLiteral("openssl"),
            {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(key),
                QStringLiteral("-iv"), QString::fromLatin1(iv)},
            kMessage.toUtf8());
        QCOMPARE(sealed.exitCode, 0);
        Window& window = *m_window;
        window.lineEdit_2->setText(password);
        window.textEdit_7->setPlainText(QString::fromLatin1((QByteArray::fromHex(iv) + sealed.out).toBase64()));
        window.pushButton_9->click();
        QVERIFY(m_notices.take().isEmpty());
        QCOMPARE(window.textEdit_7->toPlainText(), kMessage);
    }

    // A paste or a drop that would make a field's text longer than it takes
    // is refused whole, with one notice, whichever way it comes; the field
    // keeps what it held. Up to the limit it goes in whole.
    void longInsertionsAreRefusedWhole_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<bool>("refused");
        const int limit = SecretLineEdit::kMaximumCharacters;
        for (const char* way : {"Ctrl+V", "Shift+Insert", "context menu", "drop"}) {
            // The field holds "abcdef" with "cd" selected: a paste replaces the
            // selection, a drop goes in beside it.
            const bool drop = qstrcmp(way, "drop") == 0;
            const int room = limit - (drop ? 6 : 4);
            QTest::addRow("%s, up to the limit", way) << way << room << false;
            QTest::addRow("%s, one character over", way) << way << room + 1 << true;
            QTest::addRow("%s, 100,000 characters", way) << way << 100000 << true;
        }
    }
    void longInsertionsAreRefusedWhole()
    {
        QFETCH(QString, way);
        QFETCH(int, inserted);
        QFETCH(bool, refused);
        for (QLineEdit* field :
            {m_window->lineEdit_2, m_window->lineEdit, m_window->lineEdit_3, m_window->lineEdit_5}) {
            field->setText(QStringLiteral("abcdef"));
            field->setSelection(2, 2);
            field->setFocus();
            const QString text(inserted, QLatin1Char('x'));
            if (way == QLatin1String("drop")) {
                QMimeData data;
                data.setText(text);
                // As the drag manager delivers them: the drop goes where the drag entered.
                QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(field, &enter);
                QVERIFY(enter.isAccepted());
                QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(field, &drop);
                if (refused) {
                    // The notice comes once the drop is over.
                    QVERIFY(m_notices.notices().isEmpty());
                    QTRY_VERIFY(!m_notices.notices().isEmpty());
                }
            } else {
                QApplication::clipboard()->setText(text);
                if (way == QLatin1String("Ctrl+V")) {
                    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
                } else if (way == QLatin1String("Shift+Insert")) {
                    QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
                } else {
                    std::unique_ptr<QMenu> menu(SecretLineEdit::createContextMenu(field));
                    QAction* pasteAction = nullptr;
                    for (QAction* action : menu->actions()) {
                        if (action->text().startsWith(QLatin1String("&Paste"))) {
                            pasteAction = action;
                        }
                    }
                    QVERIFY(pasteAction);
                    pasteAction->trigger();
                }
            }
            if (refused) {
                QCOMPARE(m_notices.take(), QVector<Notice> {kPasteTooLong});
                QCOMPARE(field->text(), QStringLiteral("abcdef"));
            } else {
                QVERIFY(m_notices.take().isEmpty());
                QCOMPARE(field->text().size(), SecretLineEdit::kMaximumCharacters);
                QCOMPARE(field->text().count(QLatin1Char('x')), inserted);
            }
        }
    }

    // Ctrl+V takes the clipboard's text once and puts in what it read: the
    // owner of a clipboard may give it only once (as "xclip -loops 1" does),
    // or give another text the next time. (Qt's own context menu reads it
    // once more when it opens, to enable its Paste entry.)
    void pasteReadsTheClipboardOnce()
    {
        class GivenOnce : public QMimeData
        {
        public:
            QStringList formats() const override { return {QStringLiteral("text/plain")}; }
            bool hasFormat(const QString& format) const override { return format == QLatin1String("text/plain"); }

        protected:
            QVariant retrieveData(const QString&, QVariant::Type) const override
            {
                return m_given++ == 0 ? QVariant(QStringLiteral("the password, once")) : QVariant(QString());
            }

        private:
            mutable int m_given = 0;
        };
        QApplication::clipboard()->setMimeData(new GivenOnce);
        QLineEdit* field = m_window->lineEdit_2;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("the password, once"));
    }

    // The X11 selection pasted with the middle button, where there is one
    // (CTest runs this once more on a virtual X server).
    void middleButtonPasteIsRefusedWhole_data()
    {
        QTest::addColumn<int>("inserted");
        QTest::addColumn<bool>("refused");
        QTest::newRow("up to the limit") << SecretLineEdit::kMaximumCharacters - 6 << false;
        QTest::newRow("one character over") << SecretLineEdit::kMaximumCharacters - 5 << true;
    }
    void middleButtonPasteIsRefusedWhole()
    {
        QFETCH(int, inserted);
        QFETCH(bool, refused);
        QClipboard* clipboard = QApplication::clipboard();
        if (!clipboard->supportsSelection()) {
            QSKIP("No X11 selection on this platform");
        }
        m_window->show();
        QLineEdit* field = m_window->lineEdit_2;
        field->setText(QStringLiteral("abcdef"));
        clipboard->setText(QString(inserted, QLatin1Char('x')), QClipboard::Selection);
        QTRY_COMPARE(clipboard->text(QClipboard::Selection).size(), inserted);
        QTest::mouseClick(field, Qt::MiddleButton, Qt::NoModifier, QPoint(2, field->height() / 2));
        if (refused) {
            QCOMPARE(m_notices.take(), QVector<Notice> {kPasteTooLong});
            QCOMPARE(field->text(), QStringLiteral("abcdef"));
        } else {
            QVERIFY(m_notices.take().isEmpty());
            QCOMPARE(field->text().size(), SecretLineEdit::kMaximumCharacters);
        }
    }

    // Text put into a field by a way that is not checked (an assistive tool
    // editing it through the accessibility interface) is cut by Qt, but only
    // ever to a text that the rule refuses: never sealed cut.
    void uncheckedInsertionIsNeverSealedCut()
    {
        Window& window = *m_window;
        window.lineEdit_2->setEchoMode(QLineEdit::Normal); // as its eye button shows it
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.lineEdit_2);
        QVERIFY(accessible);
        QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
        QVERIFY(editable);
        editable->insertText(0, QString(100000, QLatin1Char('x')));
        QVERIFY(window.lineEdit_2->text().size() > SecretLineEdit::kMaximumCharacters);
        window.textEdit_7->setPlainText(kMessage);
        window.pushButton_8->click();
        QCOMPARE(m_notices.take(), QVector<Notice> {kTooLong});
        QCOMPARE(window.textEdit_7->toPlainText(), kMessage);
    }
};

QTEST_MAIN(TestPasswordRule)
#include "tst_password_rule.moc"
