#include "app/TextBox.h"
#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "support/BigTexts.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>

namespace {
const NoticeRecorder::Notice kBlankPassword {QStringLiteral("Error"), QStringLiteral("Password cannot be blank")};
const NoticeRecorder::Notice kCannotDecrypt {QStringLiteral("Error"),
    QStringLiteral("Cannot Decrypt. Either the password is wrong \n or this is not an encrypted message.")};
const NoticeRecorder::Notice kTooLarge {QStringLiteral("Error"),
    QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.")};
const NoticeRecorder::Notice kPasswordNotEncodable {QStringLiteral("Error"),
    QStringLiteral("Password contains an invalid character \n (an unpaired surrogate) and cannot be used")};
const NoticeRecorder::Notice kMessageNotEncodable {QStringLiteral("Error"),
    QStringLiteral("Message contains an invalid character \n (an unpaired surrogate) and cannot be encrypted")};

// The longest ASCII message whose envelope still fits in a box.
int largestAcceptedMessage()
{
    int bytes = kLargestBoxText / 4 * 3 - 32;
    while (envelope_internal::envelopeLength(bytes + 1) <= kLargestBoxText) {
        ++bytes;
    }
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(QTextOption::WrapMode)

class TestMessagesTab : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_window = makeWindow();
        m_window->tabWidget->setCurrentWidget(m_window->tab_2);
    }
    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
        const bool allChecked = m_notices.take().isEmpty(); // and none carried into the next test
        QVERIFY2(allChecked, "a notice was not checked");
    }

    void widgetsAreWired()
    {
        QCOMPARE(m_window->findChild<QTextEdit*>(QStringLiteral("textEdit_7")), m_window->textEdit_7);
        QCOMPARE(m_window->findChild<QLineEdit*>(QStringLiteral("lineEdit_2")), m_window->lineEdit_2);
        QCOMPARE(m_window->pushButton_8->text(), QStringLiteral("Encrypt"));
        QCOMPARE(m_window->pushButton_9->text(), QStringLiteral("Decrypt"));
        QCOMPARE(m_window->lineEdit_2->echoMode(), QLineEdit::Password);
        QVERIFY(m_window->textEdit_7->toPlainText().isEmpty());
    }

    void encryptThenDecrypt_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("envelopeSize");

        QTest::newRow("short") << QStringLiteral("shared secret") << QStringLiteral("Meet at noon.") << 44;
        QTest::newRow("empty message") << QStringLiteral("pw") << QString() << 44;
        QTest::newRow("blanks-only password") << QStringLiteral("   ") << QStringLiteral("sixteen bytes!!!") << 64;
        QTest::newRow("lines and unicode")
            << QStringLiteral("ключ") << QStringLiteral("Zeile 1\nZeile 2 🙂\n\n") << 64;
    }
    void encryptThenDecrypt()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, envelopeSize);

        // QTest can type ASCII only; other passwords are pasted.
        if (std::all_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            QTest::keyClicks(m_window->lineEdit_2, password);
        } else {
            m_window->lineEdit_2->setText(password);
        }
        m_window->textEdit_7->setPlainText(message);
        m_window->pushButton_8->click();

        const QString envelope = m_window->textEdit_7->toPlainText();
        QCOMPARE(envelope.size(), envelopeSize);
        QVERIFY(envelope != message);
        QCOMPARE(openEnvelope(password, envelope).value(), message);
        QCOMPARE(m_window->lineEdit_2->text(), password); // the field is not cleared

        m_window->pushButton_9->click();
        QCOMPARE(m_window->textEdit_7->toPlainText(), message);
        QVERIFY(m_notices.notices().isEmpty());
    }

    void blankPasswordRefused()
    {
        m_window->textEdit_7->setPlainText(QStringLiteral("a message"));
        m_window->pushButton_8->click();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kBlankPassword});
        QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("a message"));

        const QString envelope = sealEnvelope(QStringLiteral("pw"), QStringLiteral("x")).value();
        m_window->textEdit_7->setPlainText(envelope);
        m_window->pushButton_9->click();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kBlankPassword});
        QCOMPARE(m_window->textEdit_7->toPlainText(), envelope);
    }

    void decryptFailureLeavesBox_data()
    {
        QTest::addColumn<QString>("content");

        const QString envelope = sealEnvelope(QStringLiteral("other password"), QStringLiteral("not for you")).value();
        QTest::newRow("empty box") << QString();
        QTest::newRow("ordinary text") << QStringLiteral("Hello, this is not encrypted.");
        QTest::newRow("wrong password") << envelope;
        QTest::newRow("damaged: cut short") << envelope.left(30);
        QString changed = envelope;
        changed[5] = changed[5] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        changed[30] = changed[30] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::newRow("damaged: characters changed") << changed;
        QTest::newRow("typographic dash pasted in") << QString(envelope).insert(3, QChar(0x2014));
    }
    void decryptFailureLeavesBox()
    {
        QFETCH(QString, content);

        m_window->lineEdit_2->setText(QStringLiteral("my password"));
        m_window->textEdit_7->setPlainText(content);
        m_window->pushButton_9->click();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kCannotDecrypt});
        QCOMPARE(m_window->textEdit_7->toPlainText(), content);
    }

    void pastedEnvelopeWithLineBreaksDecrypts()
    {
        const QString envelope = sealEnvelope(QStringLiteral("pw"), QStringLiteral("wrapped by a mail client")).value();
        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        m_window->textEdit_7->setPlainText(QStringLiteral("\n  ") + envelope.left(20) + QStringLiteral("\n")
            + envelope.mid(20) + QStringLiteral("  \n"));
        m_window->pushButton_9->click();
        QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("wrapped by a mail client"));
    }

    void encryptTwiceNeedsTwoDecrypts()
    {
        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        m_window->textEdit_7->setPlainText(QStringLiteral("layered"));
        m_window->pushButton_8->click();
        const QString inner = m_window->textEdit_7->toPlainText();
        m_window->pushButton_8->click();
        m_window->pushButton_9->click();
        QCOMPARE(m_window->textEdit_7->toPlainText(), inner);
        m_window->pushButton_9->click();
        QCOMPARE(m_window->textEdit_7->toPlainText(), QStringLiteral("layered"));
    }

    // A partner's message that begins with markup is shown as the characters
    // sent, and sealing it again seals exactly those characters.
    void markupSurvivesDecryptThenEncrypt_data()
    {
        QTest::addColumn<QString>("message");

        QTest::newRow("bold tag") << QStringLiteral("<b>not bold</b> but literal");
        QTest::newRow("html document") << QStringLiteral(
            "<html><body><h1>Title</h1><p>para &amp; more</p><img src=\"x.png\"></body></html>");
        QTest::newRow("link") << QStringLiteral("<a href=\"https://example.org\">click me</a>\nsecond line");
        QTest::newRow("qrichtext marker")
            << QStringLiteral("<!DOCTYPE HTML><meta name=\"qrichtext\" content=\"1\" />x");
    }
    void markupSurvivesDecryptThenEncrypt()
    {
        QFETCH(QString, message);
        QVERIFY(Qt::mightBeRichText(message));

        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        m_window->textEdit_7->setPlainText(sealEnvelope(QStringLiteral("pw"), message).value());
        m_window->pushButton_9->click();
        QCOMPARE(m_window->textEdit_7->toPlainText(), message);

        m_window->pushButton_8->click();
        QCOMPARE(openEnvelope(QStringLiteral("pw"), m_window->textEdit_7->toPlainText()).value(), message);
    }

    void eyeButtonTogglesEcho()
    {
        m_window->lineEdit_2->setText(QStringLiteral("hidden"));
        QCOMPARE(m_window->lineEdit_2->echoMode(), QLineEdit::Password);
        m_window->pushButton_12->click();
        QCOMPARE(m_window->lineEdit_2->echoMode(), QLineEdit::Normal);
        m_window->pushButton_12->click();
        QCOMPARE(m_window->lineEdit_2->echoMode(), QLineEdit::Password);
        m_window->lineEdit_2->setEchoMode(QLineEdit::NoEcho);
        m_window->pushButton_12->click();
        QCOMPARE(m_window->lineEdit_2->echoMode(), QLineEdit::Password);

        // The mode does not change what Encrypt reads.
        m_window->pushButton_12->click();
        m_window->textEdit_7->setPlainText(QStringLiteral("m"));
        m_window->pushButton_8->click();
        QCOMPARE(
            openEnvelope(QStringLiteral("hidden"), m_window->textEdit_7->toPlainText()).value(), QStringLiteral("m"));
    }

    // Qt's layout of one paragraph taller than about 8.4 million pixels never
    // ends: an envelope of a 15 MB message froze the window. Texts whose
    // envelope (or opened text) would not fit the box are refused with a
    // notice, and everything up to that size goes through and comes back.
    void bigMessagesRoundTripOrAreRefused_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("accepted");

        const int largest = largestAcceptedMessage();
        QTest::newRow("1 MB") << 1000 * 1000 << true;
        QTest::newRow("largest accepted (about 6 MB)") << largest << true;
        QTest::newRow("one byte more") << largest + 1 << false;
        QTest::newRow("16 MB") << 16 * 1024 * 1024 << false;
        QTest::newRow("64 MB") << 64 * 1024 * 1024 << false;
    }
    void bigMessagesRoundTripOrAreRefused()
    {
        QFETCH(int, bytes);
        QFETCH(bool, accepted);

        // Shown, so that the box really lays out what it is given.
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const QString message = linesOfText(bytes);
        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        if (bytes > kLargestBoxText) {
            // Such a text cannot be pasted into the window either; the handler
            // must refuse it all the same, so it is put in without a layout.
            m_window->textEdit_7->hide();
        }
        m_window->textEdit_7->setPlainText(message);
        m_window->pushButton_8->click();
        if (!accepted) {
            QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kTooLarge});
            QCOMPARE(m_window->textEdit_7->toPlainText(), message);
            return;
        }
        QVERIFY(m_notices.notices().isEmpty());
        const QString envelope = m_window->textEdit_7->toPlainText();
        QCOMPARE(envelope.size(), static_cast<int>(envelope_internal::envelopeLength(bytes)));
        QVERIFY(envelope.size() <= kLargestBoxText);
        QVERIFY(!envelope.contains(QLatin1Char('\n')));
        // One paragraph, laid out in full: about 0.4 pixel per character.
        QVERIFY(m_window->textEdit_7->document()->documentLayout()->documentSize().height() > envelope.size() / 10);

        m_window->pushButton_9->click();
        QVERIFY(m_notices.notices().isEmpty());
        QVERIFY(m_window->textEdit_7->toPlainText() == message); // QCOMPARE would print megabytes
    }

    // A message with a long run where no line can break (hex digits) used to
    // take hours to show: Qt's word wrapping is quadratic in such a run. It is
    // wrapped anywhere, which places that run the same way in linear time;
    // other texts keep word wrapping.
    void unbreakableTextsAreWrappedAnywhere_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QTextOption::WrapMode>("mode");

        const QString hex = unbrokenHex(2 * 1000 * 1000);
        QTest::newRow("two million hex digits") << hex << QTextOption::WrapAnywhere;
        QTest::newRow("hex digits in lines of 64")
            << linesOfText(1000) + QStringLiteral("\n") + hex.left(64) << QTextOption::WrapAtWordBoundaryOrAnywhere;
        QTest::newRow("prose of two million characters")
            << QStringLiteral("Meet me at the usual place at noon. ").repeated(2 * 1000 * 1000 / 36)
            << QTextOption::WrapAtWordBoundaryOrAnywhere;
    }
    void unbreakableTextsAreWrappedAnywhere()
    {
        QFETCH(QString, message);
        QFETCH(QTextOption::WrapMode, mode);

        const Watchdog watchdog(300); // a freeze ends the test instead of hanging it
        QTextEdit* const box = m_window->textEdit_7;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        QApplication::clipboard()->setText(message);
        box->clear();
        box->paste();
        QCOMPARE(box->wordWrapMode(), mode);
        m_window->pushButton_8->click();
        // An envelope breaks after its "/" characters: word wrapping as ever.
        QCOMPARE(box->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_window->pushButton_9->click();
        QVERIFY(m_notices.notices().isEmpty());
        QVERIFY(box->toPlainText() == message);
        QCOMPARE(box->wordWrapMode(), mode);
    }

    // Wrapped anywhere, a run with no place to break is placed line for line
    // as word wrapping places it.
    void unbreakableRunLooksTheSameWrappedAnywhere()
    {
        QTextEdit* const box = m_window->textEdit_7;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        const auto linesOf = [box](QTextOption::WrapMode mode) {
            box->setWordWrapMode(mode);
            box->setPlainText(QStringLiteral("0123456789abcdef").repeated(1200));
            QStringList lines;
            const QTextLayout* layout = box->document()->firstBlock().layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                lines << QString::number(line.textStart()) + QLatin1Char('+') + QString::number(line.textLength());
            }
            return lines;
        };
        const QStringList wordWrapped = linesOf(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QVERIFY(wordWrapped.size() > 10);
        QCOMPARE(linesOf(QTextOption::WrapAnywhere), wordWrapped);
    }

    // An opened text too large for the box is refused the same way, and the
    // envelope stays in the box.
    void openedTextTooLargeIsRefused()
    {
        const QString message = linesOfText(kLargestBoxText + 1);
        const QString envelope = sealEnvelope(QStringLiteral("pw"), message).value();
        m_window->textEdit_7->hide(); // see above: such an envelope is not laid out here
        m_window->textEdit_7->setPlainText(envelope);
        m_window->lineEdit_2->setText(QStringLiteral("pw"));
        m_window->pushButton_9->click();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kTooLarge});
        QVERIFY(m_window->textEdit_7->toPlainText() == envelope);
    }

    // An unpaired surrogate has no UTF-8 form: it used to be sealed as "?", so
    // "a" + U+D800 + "b" came back as "a?b". Now it is refused, box unchanged.
    void textsWithoutUtf8FormAreRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("decrypt");
        QTest::addColumn<NoticeRecorder::Notice>("notice");

        const QChar high(0xD800);
        const QString envelope = sealEnvelope(QStringLiteral("pass?"), QStringLiteral("for pass?")).value();
        QTest::newRow("encrypt: password")
            << QStringLiteral("pass") + high << QStringLiteral("a message") << false << kPasswordNotEncodable;
        QTest::newRow("encrypt: message") << QStringLiteral("pw") << QStringLiteral("a") + high + QStringLiteral("b")
                                          << false << kMessageNotEncodable;
        QTest::newRow("encrypt: message ends in a lone low surrogate")
            << QStringLiteral("pw") << QStringLiteral("ab") + QChar(0xDC00) << false << kMessageNotEncodable;
        QTest::newRow("decrypt: password that would read as pass?")
            << QStringLiteral("pass") + high << envelope << true << kPasswordNotEncodable;
    }
    void textsWithoutUtf8FormAreRefused()
    {
        QFETCH(QString, password);
        QFETCH(QString, content);
        QFETCH(bool, decrypt);
        QFETCH(NoticeRecorder::Notice, notice);

        m_window->lineEdit_2->setText(password);
        m_window->textEdit_7->setPlainText(content);
        (decrypt ? m_window->pushButton_9 : m_window->pushButton_8)->click();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {notice});
        QCOMPARE(m_window->textEdit_7->toPlainText(), content);
    }

    // A paste (or a drop) into any box that takes envelopes, ciphers or keys
    // is refused with the same notice when the box could not lay it out.
    // (What a paste inserts, and drops, are tst_box_input's.)
    void pasteTooLargeForTheBoxIsRefused_data()
    {
        QTest::addColumn<QString>("box");
        for (const char* box : {"textEdit_7", "textEdit_9", "textEdit_2", "textEdit_4", "textEdit", "textEdit_3"}) {
            QTest::newRow(box) << QString::fromLatin1(box);
        }
    }
    void pasteTooLargeForTheBoxIsRefused()
    {
        QFETCH(QString, box);
        QTextEdit* edit = m_window->findChild<QTextEdit*>(box);
        QVERIFY(edit);
        QCOMPARE(QString::fromLatin1(edit->metaObject()->className()), QStringLiteral("QTextEdit"));

        edit->setPlainText(QStringLiteral("kept"));
        edit->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QString(kLargestBoxText - 4, QLatin1Char('A')));
        edit->paste();
        QCOMPARE(m_notices.take(), QVector<NoticeRecorder::Notice> {kTooLarge});
        QCOMPARE(edit->toPlainText(), QStringLiteral("kept"));

        QApplication::clipboard()->setText(QStringLiteral(" and pasted"));
        edit->paste();
        QVERIFY(m_notices.notices().isEmpty());
        QCOMPARE(edit->toPlainText(), QStringLiteral("kept and pasted"));
    }

private:
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
};

QTEST_MAIN(TestMessagesTab)
#include "tst_messages_tab.moc"
