// Password fields tell assistive tools that characters come and go, never
// which, while they hide their text; revealed, they tell it as any field does.
//
// The events are recorded where the platform's accessibility bridge would take
// them, as Qt's own accessibility tests do: an update handler installed before
// the first window, with accessibility switched on.

#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"
#include "screens/GenKeys.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <QAccessible>
#include <QClipboard>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

struct TextChange
{
    QAccessible::Event type;
    const QObject* object;
    int position;
    QString removed;
    QString inserted;
};

QVector<TextChange>& textChanges()
{
    static QVector<TextChange> changes;
    return changes;
}

int eventsSeen = 0;

void record(QAccessibleEvent* event)
{
    ++eventsSeen;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        textChanges().append(
            {event->type(), event->object(), inserted->changePosition(), QString(), inserted->textInserted()});
        break;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        textChanges().append(
            {event->type(), event->object(), removed->changePosition(), removed->textRemoved(), QString()});
        break;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        textChanges().append({event->type(), event->object(), updated->changePosition(), updated->textRemoved(),
            updated->textInserted()});
        break;
    }
    default:
        break;
    }
}

QVector<TextChange> changesOf(const QObject* field)
{
    QVector<TextChange> changes;
    for (const TextChange& change : textChanges()) {
        if (change.object == field) {
            changes.append(change);
        }
    }
    return changes;
}

// Every text that any recorded event carried, joined, to look for a secret in.
QString everythingTold()
{
    QStringList texts;
    for (const TextChange& change : textChanges()) {
        texts << change.removed << change.inserted;
    }
    return texts.join(QLatin1Char('|'));
}

bool onlyMasks(const QString& text)
{
    static const QRegularExpression masks(QStringLiteral("^\\**$"));
    return masks.match(text).hasMatch();
}

QString insertedTexts(const QVector<TextChange>& changes)
{
    QString inserted;
    for (const TextChange& change : changes) {
        inserted += change.inserted;
    }
    return inserted;
}

const QString kSecret = QStringLiteral("Tr0ub4dor&3 horse");
const QString kOtherSecret = QStringLiteral("zebra quartz vexing");

} // namespace

class SecretAccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        if (!platform) {
            QSKIP("This platform has no accessibility support");
        }
        // Before the first window: the program's handler, installed with it,
        // hands events on to this one as it would to the platform's bridge.
        QAccessible::installUpdateHandler(&record);
        platform->setActive(true);

        m_key = newRsaKeyPair(2048);
        QVERIFY(m_key);
    }

    void init()
    {
        m_window = makeWindow();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        textChanges().clear();
    }

    void cleanup()
    {
        m_window.reset();
        QApplication::closeAllWindows();
    }

    void hiddenFieldsTellNoText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("way");
        for (const char* field : {"lineEdit_2", "lineEdit", "lineEdit_3", "lineEdit_5"}) {
            for (const char* way : {"typed", "pasted", "deleted", "undone", "replaced"}) {
                QTest::addRow("%s %s", field, way) << field << way;
            }
        }
        // Ctrl+G on the three fields that have the passphrase generator.
        for (const char* field : {"lineEdit_2", "lineEdit", "lineEdit_3"}) {
            QTest::addRow("%s generated", field) << field << "generated";
        }
        // The decrypted passphrase, put in by Decrypt: first into the empty
        // field, then in place of the one it held.
        QTest::newRow("lineEdit_5 decrypted") << "lineEdit_5"
                                              << "decrypted";
    }
    void hiddenFieldsTellNoText()
    {
        QFETCH(QString, field);
        QFETCH(QString, way);
        auto* edit = m_window->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        m_window->tabWidget->setCurrentWidget(edit->parentWidget());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
        QVERIFY(face);
        const QString name = face->text(QAccessible::Name);
        QVERIFY(!name.isEmpty());

        QStringList secrets {kSecret};
        // What the field's description (its strength line) must not hold. Not
        // single list words: the line's own words ("about", "second") are
        // words of the list too, so a generated phrase is looked for by its
        // neighbouring pairs.
        QStringList secretsInDescription {kSecret};
        QString expected = kSecret;
        if (way == QLatin1String("typed")) {
            QTest::keyClicks(edit, kSecret);
            // One '*' for each character, where it went.
            const QVector<TextChange> changes = changesOf(edit);
            QCOMPARE(changes.size(), kSecret.size());
            for (int i = 0; i < changes.size(); ++i) {
                QCOMPARE(changes.at(i).type, QAccessible::TextInserted);
                QCOMPARE(changes.at(i).position, i);
                QCOMPARE(changes.at(i).inserted, QStringLiteral("*"));
            }
        } else if (way == QLatin1String("pasted")) {
            QApplication::clipboard()->setText(kSecret);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QApplication::clipboard()->clear();
        } else if (way == QLatin1String("deleted")) {
            edit->setText(kSecret);
            textChanges().clear();
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClick(edit, Qt::Key_Home);
            QTest::keyClick(edit, Qt::Key_Delete);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            expected.clear();
            QCOMPARE(changesOf(edit).size(), 3);
        } else if (way == QLatin1String("undone")) {
            QTest::keyClicks(edit, kSecret);
            textChanges().clear();
            QTest::keySequence(edit, QKeySequence::Undo);
            expected.clear();
        } else if (way == QLatin1String("replaced")) {
            edit->setText(kOtherSecret);
            edit->setText(kSecret);
            edit->clear();
            edit->setText(kSecret);
            secrets << kOtherSecret;
            secretsInDescription << kOtherSecret;
        } else if (way == QLatin1String("generated")) {
            edit->setText(kOtherSecret);
            textChanges().clear();
            QTest::keyClick(edit, Qt::Key_G, Qt::ControlModifier);
            expected = edit->text();
            QCOMPARE(expected.split(QLatin1Char(' ')).size(), 8);
            const QStringList words = expected.split(QLatin1Char(' '));
            secrets = QStringList {kOtherSecret} + words;
            secretsInDescription = QStringList {kOtherSecret, expected};
            for (int i = 1; i < words.size(); ++i) {
                secretsInDescription << words.at(i - 1) + QLatin1Char(' ') + words.at(i);
            }
        } else if (way == QLatin1String("decrypted")) {
            m_window->private_key = m_key;
            m_window->private_key_loaded = true;
            NoticeRecorder notices;
            for (const QString& passphrase : {kOtherSecret, kSecret}) {
                const auto cipher = encryptPassphrase(publicPart(*m_key), passphrase);
                QVERIFY(cipher);
                m_window->textEdit_4->setPlainText(cipher.value());
                m_window->pushButton_6->click();
            }
            QVERIFY(notices.notices().isEmpty());
            secrets << kOtherSecret;
            secretsInDescription << kOtherSecret;
            const QVector<TextChange> changes = changesOf(edit);
            QCOMPARE(changes.size(), 2);
            QCOMPARE(changes.at(1).type, QAccessible::TextUpdated);
            QCOMPARE(changes.at(1).removed, QString(kOtherSecret.size(), QLatin1Char('*')));
            QCOMPARE(changes.at(1).inserted, QString(kSecret.size(), QLatin1Char('*')));
        }
        QCOMPARE(edit->text(), expected);

        // Something was told of each change, and all of it masks.
        const QVector<TextChange> changes = changesOf(edit);
        QVERIFY(!changes.isEmpty());
        for (const TextChange& change : changes) {
            QVERIFY2(onlyMasks(change.removed), qPrintable(change.removed));
            QVERIFY2(onlyMasks(change.inserted), qPrintable(change.inserted));
        }
        const QString told = everythingTold();
        for (const QString& secret : std::as_const(secrets)) {
            QVERIFY2(!told.contains(secret), qPrintable(secret));
        }

        // Asked directly, the field tells its name and that it is a password
        // field, and nothing of its text.
        QCOMPARE(face->text(QAccessible::Name), name);
        QCOMPARE(face->role(), QAccessible::EditableText);
        QVERIFY(face->state().passwordEdit);
        QVERIFY(onlyMasks(face->text(QAccessible::Value)));
        QVERIFY(face->textInterface());
        QCOMPARE(face->textInterface()->characterCount(), expected.size());
        QVERIFY(face->textInterface()->text(0, expected.size()).isEmpty());
        int start = 0;
        int end = 0;
        QVERIFY(face->textInterface()->textAtOffset(0, QAccessible::LineBoundary, &start, &end).isEmpty());
        for (const QString& secret : std::as_const(secretsInDescription)) {
            QVERIFY2(!face->text(QAccessible::Description).contains(secret), qPrintable(secret));
        }
    }

    // The eye button shows the text to the eye and to assistive tools alike;
    // pressed again, the field is silent again. The presses themselves tell nothing.
    void revealedFieldsTellTheirText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("eye");
        QTest::newRow("password to share") << "lineEdit_3"
                                           << "pushButton_5";
        QTest::newRow("decrypted password") << "lineEdit_5"
                                            << "pushButton_7";
        QTest::newRow("message password") << "lineEdit_2"
                                          << "pushButton_12";
        QTest::newRow("note password") << "lineEdit"
                                       << "pushButton_15";
    }
    void revealedFieldsTellTheirText()
    {
        QFETCH(QString, field);
        QFETCH(QString, eye);
        auto* edit = m_window->findChild<QLineEdit*>(field);
        auto* button = m_window->findChild<QPushButton*>(eye);
        QVERIFY(edit && button);
        m_window->tabWidget->setCurrentWidget(edit->parentWidget());
        QTest::keyClicks(edit, kOtherSecret);
        textChanges().clear();

        button->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QVERIFY(!everythingTold().contains(kOtherSecret));
        QTest::keyClicks(edit, kSecret);
        QCOMPARE(insertedTexts(changesOf(edit)), kSecret);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(edit);
        QCOMPARE(face->text(QAccessible::Value), kOtherSecret + kSecret);
        QCOMPARE(face->textInterface()->text(0, edit->text().size()), kOtherSecret + kSecret);

        textChanges().clear();
        button->click();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, kSecret);
        QCOMPARE(insertedTexts(changesOf(edit)), QString(kSecret.size(), QLatin1Char('*')));
        QVERIFY(!everythingTold().contains(kSecret));
        QVERIFY(!everythingTold().contains(kOtherSecret));
    }

    // Other fields and boxes are not touched, and every event still reaches
    // whoever listens, the password fields' cursor moves included.
    void otherWidgetsTellTheirText()
    {
        m_window->generateKeyPair();
        QLineEdit* prefix = m_window->dialog->filenamePrefix;
        prefix->setEnabled(true);
        QTest::keyClicks(prefix, QStringLiteral("alice"));
        QCOMPARE(insertedTexts(changesOf(prefix)), QStringLiteral("alice"));

        m_window->textEdit_7->setPlainText(QStringLiteral("a message"));
        QVERIFY(everythingTold().contains(QStringLiteral("a message")));

        const int before = eventsSeen;
        m_window->lineEdit_2->setText(kSecret);
        m_window->lineEdit_2->setCursorPosition(2);
        QVERIFY(eventsSeen >= before + 2);
    }

private:
    std::unique_ptr<Window> m_window;
    std::optional<RsaKeyValue> m_key;
};

QTEST_MAIN(SecretAccessibilityTest)
#include "tst_secret_accessibility.moc"
