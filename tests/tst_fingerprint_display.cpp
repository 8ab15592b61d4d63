// Fingerprints in the window: the key boxes tell the loaded key's size and
// fingerprint and offer to copy it, the cipher box names the key its cipher
// was made for. Every expected fingerprint is what ssh-keygen -l prints.

#include "support/Drops.h"
#include "support/KeyFixtures.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include "crypto/KeyFingerprint.h"
#include "crypto/KeyText.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"
#include "screens/GenKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>
#include <QtTest>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;

const QString copyFingerprintEntry = QStringLiteral("Copy Fingerprint");
const QString garbage = QStringLiteral("my key is in the mail");

// The texts of a box's right-click menu as the user gets it, separators as "";
// with triggerCopy, the user then chooses "Copy Fingerprint".
QStringList menuEntries(QTextEdit* box, bool triggerCopy = false)
{
    const QList<QMenu*> before = box->findChildren<QMenu*>();
    emit box->customContextMenuRequested(QPoint(10, 10));
    QMenu* menu = nullptr;
    for (QMenu* candidate : box->findChildren<QMenu*>()) {
        if (!before.contains(candidate)) {
            menu = candidate;
        }
    }
    if (!menu) {
        return {QStringLiteral("(no menu)")};
    }
    if (!menu->isVisible()) {
        return {QStringLiteral("(menu not shown)")};
    }
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
        if (triggerCopy && action->text() == copyFingerprintEntry) {
            action->trigger();
        }
    }
    delete menu;
    return entries;
}

// The standard editing menu of a text box, which the key boxes keep.
QStringList standardEntries()
{
    QTextEdit plain;
    std::unique_ptr<QMenu> menu(plain.createStandardContextMenu());
    QStringList entries;
    for (QAction* action : menu->actions()) {
        entries << action->text();
    }
    return entries;
}

// What may change about a widget when keys are loaded and a cipher made:
// everything but the contents that the user or a handler puts in.
QStringList designOf(QWidget* widget)
{
    QStringList facts {widget->toolTip(), widget->accessibleName(), widget->accessibleDescription(),
        widget->whatsThis(), widget->statusTip(), widget->styleSheet(),
        widget->palette().color(QPalette::Button).name(), QString::number(widget->isEnabled())};
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        facts << label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        facts << button->text();
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        facts << field->placeholderText();
    } else if (auto* box = qobject_cast<QTextEdit*>(widget)) {
        facts << box->placeholderText();
    }
    return facts;
}

// A tooltip's words as a reader gets them, markup and all.
QString plainOf(const QString& shown)
{
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

// The font family of each stretch of a shown tooltip that holds the given text.
QStringList familiesOf(const QString& shown, const QString& part)
{
    QTextDocument document;
    document.setHtml(shown);
    QStringList families;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text().contains(part)) {
                families << it.fragment().charFormat().font().family();
            }
        }
    }
    return families;
}

} // namespace

class TestFingerprintDisplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyBoxesTellTheLoadedKey_data();
    void keyBoxesTellTheLoadedKey();
    void copyFingerprint_data();
    void copyFingerprint();
    void fingerprintGoesWithItsText_data();
    void fingerprintGoesWithItsText();
    void keyboardFocusShowsTheFingerprint_data();
    void keyboardFocusShowsTheFingerprint();
    void cipherBoxNamesItsKey();
    void generatedKeysTellTheirFingerprint();
    void fingerprintsShowInAFixedWidthFont();
    void designStaysAsItWas();

private:
    QString path(const QString& name) const { return m_dir.path() + QLatin1Char('/') + name; }
    void loadKeys(const QString& publicText, const QString& privateText);

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    ToolKey m_a; // 2048 bits, openssl genrsa
    ToolFingerprint m_aPrint;
    QString m_bPrivate; // 3072 bits, ssh-keygen: its PEM private key and its public line
    QString m_bLine;
    ToolFingerprint m_bPrint;
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
};

void TestFingerprintDisplay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString genrsa = path(QStringLiteral("a.pem"));
    m_tools.openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), genrsa, QStringLiteral("2048")});
    m_a = describeToolKey(m_tools, path(QStringLiteral("a")), genrsa);
    m_aPrint = sshKeygenFingerprint(m_tools, genrsa);

    const QString idRsa = path(QStringLiteral("id_rsa"));
    m_tools.sshKeygen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("rsa"), QStringLiteral("-b"),
        QStringLiteral("3072"), QStringLiteral("-m"), QStringLiteral("PEM"), QStringLiteral("-N"), QString(),
        QStringLiteral("-C"), QStringLiteral("bob@example.org"), QStringLiteral("-f"), idRsa});
    m_bPrivate = latin1Text(contentsOf(idRsa));
    m_bLine = latin1Text(contentsOf(idRsa + QStringLiteral(".pub")));
    m_bPrint = sshKeygenFingerprint(m_tools, idRsa + QStringLiteral(".pub"));

    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    QCOMPARE(m_aPrint.bits, 2048);
    QCOMPARE(m_bPrint.bits, 3072);
    QVERIFY(m_aPrint.fingerprint != m_bPrint.fingerprint);
}

void TestFingerprintDisplay::init()
{
    m_window = makeWindow();
    m_notices.take();
}

void TestFingerprintDisplay::cleanup()
{
    m_window.reset();
    genKeys::setKeyPairSource({});
}

void TestFingerprintDisplay::loadKeys(const QString& publicText, const QString& privateText)
{
    m_window->textEdit_3->setPlainText(publicText);
    m_window->textEdit->setPlainText(privateText);
    m_window->pushButton_4->click();
}

void TestFingerprintDisplay::keyBoxesTellTheLoadedKey_data()
{
    QTest::addColumn<QStringList>("publicTexts"); // the public box at each press
    QTest::addColumn<QStringList>("privateTexts");
    QTest::addColumn<QString>("publicShows"); // "a", "b" or "" for nothing
    QTest::addColumn<QString>("privateShows");

    const QString aPublic = latin1Text(m_a.publicPem);
    const QString aPrivate = latin1Text(m_a.bytes(QStringLiteral("pkcs8-private.pem")));
    const QString none;

    QTest::newRow("nothing loaded") << QStringList {none} << QStringList {none} << none << none;
    QTest::newRow("both loaded") << QStringList {aPublic} << QStringList {m_bPrivate} << "a"
                                 << "b";
    QTest::newRow("OpenSSH line with comment and PKCS#8 key") << QStringList {m_bLine} << QStringList {aPrivate} << "b"
                                                              << "a";
    QTest::newRow("public key only") << QStringList {aPublic} << QStringList {none} << "a" << none;
    QTest::newRow("public key in the private box") << QStringList {none} << QStringList {m_bLine} << none << "b";
    // The keys stay loaded (only LOAD KEYS unloads), but a box tells only the
    // key of the text it holds.
    QTest::newRow("emptied boxes keep their keys and tell them no more")
        << QStringList {aPublic, none} << QStringList {m_bPrivate, none} << none << none;
    QTest::newRow("text that is no key unloads and tells nothing")
        << QStringList {aPublic, garbage} << QStringList {m_bPrivate, garbage} << none << none;
    QTest::newRow("public key unloaded, private key stays")
        << QStringList {aPublic, garbage} << QStringList {m_bPrivate, m_bPrivate} << none << "b";
    QTest::newRow("private key unloaded, public key stays")
        << QStringList {aPublic, aPublic} << QStringList {m_bPrivate, QStringLiteral("\n")} << "a" << none;
    QTest::newRow("a new key replaces the old one")
        << QStringList {aPublic, m_bLine} << QStringList {m_bPrivate, aPrivate} << "b"
        << "a";
    QTest::newRow("loaded again after unloading")
        << QStringList {aPublic, garbage, m_bLine} << QStringList {aPrivate, garbage, aPrivate} << "b"
        << "a";
    // A certificate's key says that nothing of the certificate was checked ("*").
    const QString aCertificate = latin1Text(m_a.bytes(QStringLiteral("x509-certificate.pem")));
    QTest::newRow("a certificate's key") << QStringList {aCertificate} << QStringList {m_bPrivate} << "a*"
                                         << "b";
    QTest::newRow("x509 -text output in the private box")
        << QStringList {none} << QStringList {latin1Text(m_a.bytes(QStringLiteral("x509-text-certificate.pem")))}
        << none << "a*";
    QTest::newRow("the same key as a plain key after its certificate")
        << QStringList {aCertificate, aPublic} << QStringList {none, none} << "a" << none;
}

void TestFingerprintDisplay::keyBoxesTellTheLoadedKey()
{
    QFETCH(QStringList, publicTexts);
    QFETCH(QStringList, privateTexts);
    QFETCH(QString, publicShows);
    QFETCH(QString, privateShows);

    for (int press = 0; press < publicTexts.size(); ++press) {
        loadKeys(publicTexts.at(press), privateTexts.at(press));
    }

    const QStringList standard = standardEntries();
    const QMap<QString, ToolFingerprint> prints {{QStringLiteral("a"), m_aPrint}, {QStringLiteral("b"), m_bPrint}};
    const QList<QPair<QTextEdit*, QString>> boxes {
        {m_window->textEdit_3, publicShows}, {m_window->textEdit, privateShows}};
    for (const auto& [box, shows] : boxes) {
        const ToolFingerprint& print = prints[QString(shows).remove(QLatin1Char('*'))];
        QString expected
            = shows.isEmpty() ? QString() : QStringLiteral("Loaded: RSA %1, %2").arg(print.bits).arg(print.fingerprint);
        if (shows.endsWith(QLatin1Char('*'))) {
            expected += QStringLiteral("\nThe key of an X.509 certificate: the certificate's names, dates and "
                                       "signature are not checked");
        }
        QCOMPARE(box->toolTip(), expected);
        QCOMPARE(box->accessibleDescription(), expected);
        // The standard editing menu, and the copy entry only while the key is loaded.
        const QStringList menu = menuEntries(box);
        QCOMPARE(menu, (shows.isEmpty() ? standard : standard + QStringList {QString(), copyFingerprintEntry}));
    }
}

void TestFingerprintDisplay::copyFingerprint_data()
{
    QTest::addColumn<bool>("publicBox");
    QTest::newRow("public key box") << true;
    QTest::newRow("private key box") << false;
}

void TestFingerprintDisplay::copyFingerprint()
{
    QFETCH(bool, publicBox);
    loadKeys(latin1Text(m_a.publicPem), m_bPrivate);
    QGuiApplication::clipboard()->setText(QStringLiteral("what the clipboard held"));

    const QStringList menu = menuEntries(publicBox ? m_window->textEdit_3 : m_window->textEdit, true);
    QVERIFY(menu.contains(copyFingerprintEntry));
    QCOMPARE(QGuiApplication::clipboard()->text(), publicBox ? m_aPrint.fingerprint : m_bPrint.fingerprint);
}

// As soon as a key box holds another text than the one its key was loaded
// from, it tells nothing of that key (Select File, a paste or a drop that put
// another key there left the old fingerprint showing until LOAD KEYS, for the
// user to read to a partner). The key itself stays loaded; the same text back
// (an undo) tells it again; LOAD KEYS tells the new one.
void TestFingerprintDisplay::fingerprintGoesWithItsText_data()
{
    QTest::addColumn<bool>("publicBox");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("tells"); // the loaded key, afterwards
    QTest::addColumn<bool>("anotherKey"); // the box then holds the other key of the test, which LOAD KEYS loads

    for (const bool publicBox : {true, false}) {
        const QByteArray box = publicBox ? "public box: " : "private box: ";
        QTest::newRow(box + "a character typed") << publicBox << "type" << false << false;
        QTest::newRow(box + "another key put in") << publicBox << "set other" << false << true;
        QTest::newRow(box + "another key by Select File") << publicBox << "select file" << false << true;
        QTest::newRow(box + "another key pasted over it") << publicBox << "paste" << false << true;
        QTest::newRow(box + "another key file dropped") << publicBox << "drop" << false << true;
        QTest::newRow(box + "emptied") << publicBox << "clear" << false << false;
        QTest::newRow(box + "a character typed and undone") << publicBox << "type and undo" << true << false;
        QTest::newRow(box + "the same text put in again") << publicBox << "set same" << true << false;
    }
}

void TestFingerprintDisplay::fingerprintGoesWithItsText()
{
    QFETCH(bool, publicBox);
    QFETCH(QString, change);
    QFETCH(bool, tells);
    QFETCH(bool, anotherKey);

    const QString aPublic = latin1Text(m_a.publicPem);
    loadKeys(aPublic, m_bPrivate);
    m_notices.take();
    QTextEdit* const box = publicBox ? m_window->textEdit_3 : m_window->textEdit;
    QTextEdit* const other = publicBox ? m_window->textEdit : m_window->textEdit_3;
    const ToolFingerprint& print = publicBox ? m_aPrint : m_bPrint;
    const QString told = QStringLiteral("Loaded: RSA %1, %2").arg(print.bits).arg(print.fingerprint);
    const QString otherTold = other->toolTip();
    QCOMPARE(box->toolTip(), told);
    const QString held = box->toPlainText();
    // Another key, in the form each change brings it.
    const QString anotherFile = path(QStringLiteral("another.pub"));
    QVERIFY(writeFileBytes(anotherFile, m_bLine.toLatin1()));

    if (change == QLatin1String("type") || change == QLatin1String("type and undo")) {
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, QStringLiteral("x"));
        QCOMPARE(box->toolTip(), QString()); // at once, with the first key pressed
        if (change == QLatin1String("type and undo")) {
            box->undo();
        }
    } else if (change == QLatin1String("set other")) {
        box->setPlainText(m_bLine);
    } else if (change == QLatin1String("set same")) {
        box->setPlainText(held);
    } else if (change == QLatin1String("select file")) {
        FileDialogs::queueAnswer(anotherFile);
        (publicBox ? m_window->pushButton_3 : m_window->pushButton)->click();
        QCOMPARE(FileDialogs::takeRequests().size(), 1);
    } else if (change == QLatin1String("paste")) {
        box->selectAll();
        QGuiApplication::clipboard()->setText(m_bLine);
        box->paste();
    } else if (change == QLatin1String("drop")) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(anotherFile)});
        QVERIFY(dropOn(box, &data).accepted);
    } else {
        box->clear();
    }
    QCOMPARE(m_notices.take(), Notices {});
    QCOMPARE(box->toPlainText() == held, tells);

    const QString expected = tells ? told : QString();
    QCOMPARE(box->toolTip(), expected);
    QCOMPARE(box->accessibleDescription(), expected);
    QCOMPARE(menuEntries(box).contains(copyFingerprintEntry), tells);
    QCOMPARE(other->toolTip(), otherTold);
    QVERIFY(menuEntries(other).contains(copyFingerprintEntry));
    // Only LOAD KEYS loads or unloads.
    QVERIFY(m_window->public_key_loaded && m_window->private_key_loaded);
    const std::optional<RsaKeyValue>& key = publicBox ? m_window->public_key : m_window->private_key;
    QCOMPARE(keyFingerprint(*key), print.fingerprint);

    // LOAD KEYS tells what it loaded from the box now.
    if (tells || anotherKey) {
        m_window->pushButton_4->click();
        m_notices.take();
        QCOMPARE(box->toolTip(),
            tells ? told : QStringLiteral("Loaded: RSA %1, %2").arg(m_bPrint.bits).arg(m_bPrint.fingerprint));
    }
}

// The fingerprint is shown by keyboard too: a key box that takes the focus
// from Tab, Shift+Tab or a shortcut shows its tooltip, as the mouse resting on
// it does; a click, or a box whose key is not loaded, shows nothing.
void TestFingerprintDisplay::keyboardFocusShowsTheFingerprint_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<Qt::FocusReason>("reason");
    QTest::addColumn<bool>("shown");

    for (const char* box : {"textEdit_3", "textEdit", "textEdit_2"}) {
        QTest::addRow("%s: Tab", box) << box << Qt::TabFocusReason << true;
        QTest::addRow("%s: Shift+Tab", box) << box << Qt::BacktabFocusReason << true;
        QTest::addRow("%s: a shortcut", box) << box << Qt::ShortcutFocusReason << true;
        QTest::addRow("%s: a click", box) << box << Qt::MouseFocusReason << false;
        QTest::addRow("%s: the window activated", box) << box << Qt::ActiveWindowFocusReason << false;
    }
    QTest::newRow("a key box whose key is not loaded") << "not loaded" << Qt::TabFocusReason << false;
}

void TestFingerprintDisplay::keyboardFocusShowsTheFingerprint()
{
    QFETCH(QString, box);
    QFETCH(Qt::FocusReason, reason);
    QFETCH(bool, shown);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    loadKeys(latin1Text(m_a.publicPem), box == QLatin1String("not loaded") ? QString() : m_bPrivate);
    m_window->lineEdit_3->setText(QStringLiteral("correct horse battery staple"));
    m_window->RSAEncrypt();
    m_notices.take();
    QTextEdit* const edit
        = m_window->findChild<QTextEdit*>(box == QLatin1String("not loaded") ? QStringLiteral("textEdit") : box);
    QVERIFY(edit);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    // The focus change as QApplication makes it: the event to the widget,
    // then the same to the widget's style (at which any tooltip shown so far
    // closes).
    QFocusEvent focus(QEvent::FocusIn, reason);
    QApplication::sendEvent(edit, &focus);
    QApplication::sendEvent(edit->style(), &focus);
    QCoreApplication::processEvents();
    QCOMPARE(QToolTip::isVisible(), shown);
    if (shown) {
        QVERIFY(!edit->toolTip().isEmpty());
        QCOMPARE(plainOf(QToolTip::text()), edit->toolTip());
        // And it goes, as any tooltip, with the next change of focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &out);
        QTRY_VERIFY(!QToolTip::isVisible());
    }
    QToolTip::hideText();
}

void TestFingerprintDisplay::cipherBoxNamesItsKey()
{
    Window& window = *m_window;
    const QString passphrase = QStringLiteral("correct horse battery staple");
    const Result<RsaKeyValue, KeyTextError> aPrivate = readKeyText(latin1Text(m_a.privatePem));
    const Result<RsaKeyValue, KeyTextError> bPrivate = readKeyText(m_bPrivate);
    QVERIFY(aPrivate && bPrivate);
    const QString forA = QStringLiteral("Encrypted for public key: RSA 2048, ") + m_aPrint.fingerprint;
    const QString forB = QStringLiteral("Encrypted for public key: RSA 3072, ") + m_bPrint.fingerprint;
    QCOMPARE(window.textEdit_2->toolTip(), QString());

    // The tooltip names the key that the cipher in the box decrypts with.
    loadKeys(latin1Text(m_a.publicPem), QString());
    window.lineEdit_3->setText(passphrase);
    window.pushButton_2->click();
    QCOMPARE(window.textEdit_2->toolTip(), forA);
    QCOMPARE(window.textEdit_2->accessibleDescription(), forA);
    QVERIFY(decryptPassphrase(aPrivate.value(), window.textEdit_2->toPlainText()).ok());

    // Loading another key does not change which key the cipher was made for.
    loadKeys(m_bLine, QString());
    QCOMPARE(window.textEdit_2->toolTip(), forA);
    window.pushButton_2->click();
    QCOMPARE(window.textEdit_2->toolTip(), forB);
    QVERIFY(decryptPassphrase(bPrivate.value(), window.textEdit_2->toPlainText()).ok());

    // A refused Encrypt leaves the box, and what it tells, as they were.
    m_notices.take();
    window.lineEdit_3->setText(QString(118, QLatin1Char('x')));
    window.pushButton_2->click();
    QCOMPARE(m_notices.take().size(), 1);
    QCOMPARE(window.textEdit_2->toolTip(), forB);

    // Once the user changes the text it is no longer that cipher.
    QTest::keyClicks(window.textEdit_2, QStringLiteral("0"));
    QCOMPARE(window.textEdit_2->toolTip(), QString());
    QCOMPARE(window.textEdit_2->accessibleDescription(), QString());
    window.lineEdit_3->setText(passphrase);
    window.pushButton_2->click();
    QCOMPARE(window.textEdit_2->toolTip(), forB);
    window.textEdit_2->clear();
    QCOMPARE(window.textEdit_2->toolTip(), QString());
}

void TestFingerprintDisplay::generatedKeysTellTheirFingerprint()
{
    // A real pair from the key generation window, loaded into both boxes.
    m_window->pushButton_11->click();
    QPointer<genKeys> generator = m_window->dialog;
    QVERIFY(generator);
    generator->checkBox_2->click();
    generator->checkBox_3->click();
    generator->pushButtonGenerate->click();
    QCOMPARE(m_notices.take(),
        (Notices {{QStringLiteral("Warning"),
                      QStringLiteral("This will cause the program to freeze \n for a couple of minutes")},
            {QStringLiteral("Public Key Loaded"), QStringLiteral("Public Key loaded successfully")},
            {QStringLiteral("Private Key Loaded"), QStringLiteral("Private Key loaded successfully")}}));

    const QString privateFile = path(QStringLiteral("generated.pem"));
    QVERIFY(writeFileBytes(privateFile, m_window->textEdit->toPlainText().toLatin1()));
    const ToolFingerprint print = sshKeygenFingerprint(m_tools, privateFile);
    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    const QString expected = QStringLiteral("Loaded: RSA 2048, ") + print.fingerprint;
    QCOMPARE(m_window->textEdit->toolTip(), expected);
    QCOMPARE(m_window->textEdit_3->toolTip(), expected);
    QCOMPARE(m_window->textEdit_3->accessibleDescription(), expected);
    QVERIFY(menuEntries(m_window->textEdit_3).contains(copyFingerprintEntry));

    // Resting the mouse on the text shows it.
    QWidget* text = m_window->textEdit_3->viewport();
    QHelpEvent hover(QEvent::ToolTip, QPoint(20, 20), text->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(text, &hover);
    QCOMPARE(plainOf(QToolTip::text()), expected);
    QToolTip::hideText();
}

// Where partners compare fingerprints by eye, each shows in the fixed-width
// font, the rest of the text as it was; the tooltips themselves, the
// descriptions and the copy stay plain text.
void TestFingerprintDisplay::fingerprintsShowInAFixedWidthFont()
{
    loadKeys(latin1Text(m_a.publicPem), m_bPrivate);
    m_window->lineEdit_3->setText(QStringLiteral("correct horse battery staple"));
    m_window->RSAEncrypt();
    // One font for the stretch, in which I, l and W are equally wide.
    const auto fixedPitch = [](const QStringList& families) {
        if (families.size() != 1) {
            return false;
        }
        const QFontMetrics metrics {QFont(families.first())};
        const int wide = metrics.horizontalAdvance(QStringLiteral("WWWW"));
        return metrics.horizontalAdvance(QStringLiteral("IIII")) == wide
            && metrics.horizontalAdvance(QStringLiteral("llll")) == wide;
    };

    const QList<QPair<QTextEdit*, QString>> boxes {{m_window->textEdit_3, m_aPrint.fingerprint},
        {m_window->textEdit, m_bPrint.fingerprint}, {m_window->textEdit_2, m_aPrint.fingerprint}};
    for (const auto& [box, print] : boxes) {
        QVERIFY2(box->toolTip().contains(print), qPrintable(box->toolTip()));
        QVERIFY(!box->toolTip().contains(QLatin1Char('<')));
        QWidget* text = box->viewport();
        QHelpEvent hover(QEvent::ToolTip, QPoint(20, 20), text->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(text, &hover);
        const QString shown = QToolTip::text();
        QCOMPARE(plainOf(shown), box->toolTip());
        QVERIFY2(fixedPitch(familiesOf(shown, print)), qPrintable(shown));
        QVERIFY2(!fixedPitch(familiesOf(shown, QStringLiteral("RSA"))), qPrintable(shown));
        QToolTip::hideText();
    }

    // The menu's entry shows the fingerprint it copies the same way.
    const QList<QMenu*> before = m_window->textEdit_3->findChildren<QMenu*>();
    emit m_window->textEdit_3->customContextMenuRequested(QPoint(10, 10));
    QMenu* menu = nullptr;
    for (QMenu* candidate : m_window->textEdit_3->findChildren<QMenu*>()) {
        if (!before.contains(candidate)) {
            menu = candidate;
        }
    }
    QVERIFY(menu);
    QVERIFY(menu->toolTipsVisible());
    const QAction* copy = menu->actions().last();
    QCOMPARE(copy->text(), copyFingerprintEntry);
    QCOMPARE(plainOf(copy->toolTip()), m_aPrint.fingerprint);
    QVERIFY2(fixedPitch(familiesOf(copy->toolTip(), m_aPrint.fingerprint)), qPrintable(copy->toolTip()));
    delete menu;
}

void TestFingerprintDisplay::designStaysAsItWas()
{
    // Loading keys, making a cipher and opening the key boxes' menus change
    // nothing of the design: only the three boxes gain a tooltip and an
    // accessible description, and the notices are LOAD KEYS' own.
    Window& window = *m_window;
    // The passphrase is typed first: a password field's own strength tooltip
    // follows its text, which is not what this test looks at.
    window.lineEdit_3->setText(QStringLiteral("correct horse battery staple"));
    const QList<QWidget*> widgets = window.findChildren<QWidget*>();
    QMap<QWidget*, QStringList> before;
    for (QWidget* widget : widgets) {
        before.insert(widget, designOf(widget));
    }

    loadKeys(latin1Text(m_a.publicPem), m_bPrivate);
    QCOMPARE(m_notices.take(),
        (Notices {{QStringLiteral("Public Key Loaded"), QStringLiteral("Public Key loaded successfully")},
            {QStringLiteral("Private Key Loaded"), QStringLiteral("Private Key loaded successfully")}}));
    window.pushButton_2->click();
    QVERIFY(m_notices.take().isEmpty());
    menuEntries(window.textEdit);
    menuEntries(window.textEdit_3);

    const QList<QWidget*> described {window.textEdit, window.textEdit_3, window.textEdit_2};
    for (QWidget* widget : widgets) {
        QStringList expected = before.value(widget);
        if (described.contains(widget)) {
            QVERIFY(!widget->toolTip().isEmpty());
            expected[0] = widget->toolTip();
            expected[2] = widget->toolTip();
        }
        QCOMPARE(designOf(widget), expected);
    }
    QCOMPARE(window.findChildren<QWidget*>().size(), widgets.size());
}

QTEST_MAIN(TestFingerprintDisplay)
#include "tst_fingerprint_display.moc"
