// The Password Exchange tab as two partners use it: one window sends, another
// receives, with keys made by the openssl tool; then every notice of the tab.

#include "crypto/KeyExport.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"
#include "support/NoticeRecorder.h"
#include "support/OpenSslKeyFile.h"
#include "support/TestSupport.h"

#include <openssl/pem.h>

#include <QFile>
#include <QFrame>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <map>
#include <optional>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;

// Each expected notice is a (title, text) pair. The tests compare them as text through
// described(), so every space and embedded "\n" must match what the tab shows, character for
// character.
const NoticeRecorder::Notice noPublicKey {QStringLiteral("No public key"),
    QStringLiteral("You must load a public Key \n before you can encrypt a passphrase")};
const NoticeRecorder::Notice blankField {
    QStringLiteral("Blank Field"), QStringLiteral("Cannot encrypt an empty field")};
const NoticeRecorder::Notice shortWarning {QStringLiteral("Warning"),
    QStringLiteral("Warning: This is a short passphrase. \n A longer passphrase would be more secure.")};
// This notice is for counts above 117 code points (rows "118 characters" and "118 characters
// outside the BMP"). tooLongForKey below is for a count the limit allows whose UTF-8 bytes do not
// fit the key. With PKCS#1 v1.5 padding a 2048-bit key holds 256 - 11 = 245 bytes, so 117 euro
// signs (351 bytes) fail there.
const NoticeRecorder::Notice overLimit {
    QStringLiteral("Sorry"), QStringLiteral("The passphrase needs to be under 117 characters.")};
const NoticeRecorder::Notice tooLongForKey {
    QStringLiteral("Error"), QStringLiteral("Your password must be less than 117 characters")};
// Expected for a passphrase holding an unpaired surrogate, and for an 8192-bit public key in
// keyTooLargeForPassphrases.
const NoticeRecorder::Notice notEncodable {QStringLiteral("Error"),
    QStringLiteral("There's something wrong with the password you selected. Try a different one")};
const NoticeRecorder::Notice noPrivateKey {
    QStringLiteral("Error"), QStringLiteral("You must load a private key \n before you can decrypt a passphrase.")};
const NoticeRecorder::Notice notValidCipher {
    QStringLiteral("Error"), QStringLiteral("This text is not a valid cipher")};
// Raised only for the 2048-digit (1024-byte) row. The 1023-byte row gets notValidCipher instead,
// so the length limit lies between those two sizes.
const NoticeRecorder::Notice exceedsMaximum {QStringLiteral("Error"),
    QStringLiteral("The text your trying to decrypt \n exceeds the maximum length \n for a password")};
const NoticeRecorder::Notice wrongPrivateKey {
    QStringLiteral("Error"), QStringLiteral("Cannot decrypt this with the private \n key you have loaded")};

// Sentinel contents put into the output fields before a click, so a test can see that a refused
// Encrypt or Decrypt left the field as it was.
const QString oldCipherBox = QStringLiteral("what the box held before");
const QString oldPassphraseField = QStringLiteral("what the field held before");

// "title | text" per notice, so that a mismatch prints readably.
QStringList described(const Notices& notices)
{
    // Joins each pair into one line, so a failing QCOMPARE of the lists shows the differing
    // element as readable text.
    QStringList lines;
    for (const auto& notice : notices) {
        lines << notice.first + QStringLiteral(" | ") + notice.second;
    }
    return lines;
}

QString hexOf(const QByteArray& bytes)
{
    // Lowercase hex, two digits per byte: a 256-byte cipher from a 2048-bit key becomes 512
    // characters.
    return QString::fromLatin1(bytes.toHex());
}

// The cipher's digit pairs joined by the separator.
QString pairsJoined(const QString& hex, const QString& separator, int pairsPerPiece = 1)
{
    // Steps 2 * pairsPerPiece characters at a time. With 32 pairs a piece, the 512 digits of
    // m_cipher become 8 lines of 64 characters; with 16 pairs, 16 pieces of 32 characters. A
    // shorter remainder would only appear for a hex length that does not divide evenly.
    QStringList pieces;
    for (int i = 0; i < hex.size(); i += 2 * pairsPerPiece) {
        pieces << hex.mid(i, 2 * pairsPerPiece);
    }
    return pieces.join(separator);
}

} // namespace

// Drives two real windows, one as sender and one as receiver, through the tab's widgets. It puts
// keys straight into their key fields, records every notice, and checks the results against
// ciphers and keys made by the openssl command-line tool.
class PasswordExchangeTabTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this once before any test function. The _data functions run after it, so
    // decryptNotices_data can read m_keys and the ciphers it fills.
    void initTestCase();
    // Runs before each test function (and each data row), giving that test two fresh windows.
    void init();
    void cleanup();

    void formOfTheTab();
    void partnersExchangeAPassphrase();
    void receiverOpensWhatOpenSslEncrypted();
    void encryptNotices_data();
    void encryptNotices();
    void decryptNotices_data();
    void decryptNotices();
    void keyTooLargeForPassphrases();
    void eyeButtonsToggleTheirFields();

private:
    // Key files live in the temporary directory, for example receiver_private.pem and
    // receiver_public.pem.
    QString privatePem(const QString& name) const { return m_dir.filePath(name + QStringLiteral("_private.pem")); }
    QString publicPem(const QString& name) const { return m_dir.filePath(name + QStringLiteral("_public.pem")); }
    // No -in argument is passed to pkeyutl below, so the input bytes are the data the tool
    // encrypts or decrypts.
    ToolResult openSsl(const QStringList& arguments, const QByteArray& input = {}) const
    {
        return runTool(QStringLiteral("openssl"), arguments, input);
    }
    // Puts a key of the given name (or none) into a window's session key state.
    void loadPublicKey(Window& window, const QString& name);
    // An empty name clears only the loaded flag and leaves the previous key value in place. A name
    // missing from m_keys makes at() throw.
    void loadPrivateKey(Window& window, const QString& name);

    // Collects the notices the tab raises. take() returns them in order and empties the list.
    NoticeRecorder m_notices;
    // Holds the generated PEM files for the whole run; QTemporaryDir removes them on destruction.
    QTemporaryDir m_dir;
    // Keys are named "receiver", "small" and "other" for private keys, and the same names with
    // "-public" appended for their public halves.
    std::map<QString, RsaKeyValue> m_keys;
    std::unique_ptr<Window> m_sender;
    std::unique_ptr<Window> m_receiver;

    // Ciphers for the receiver's 2048-bit key, made by the openssl tool.
    QByteArray m_message;
    QString m_cipher;
    QString m_cipherForOtherKey;
    QString m_cipherOf1024BitKey;
    QString m_cipherWithBadUtf8;
};

void PasswordExchangeTabTest::initTestCase()
{
    // Without a usable directory, none of the key files below can be written.
    QVERIFY(m_dir.isValid());
    // receiver: the partner who decrypts; small: a 1024-bit partner; other: a key
    // that is not the receiver's.
    const QList<QPair<QString, int>> pairs
        = {{QStringLiteral("receiver"), 2048}, {QStringLiteral("small"), 1024}, {QStringLiteral("other"), 2048}};
    // For each name, genpkey writes a private key of the given size, pkey -pubout writes its
    // public half, and readPemFile reads both back; the second argument tells it whether the file
    // is private.
    for (const auto& pair : pairs) {
        const ToolResult made = openSsl(
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                QStringLiteral("rsa_keygen_bits:%1").arg(pair.second), QStringLiteral("-out"), privatePem(pair.first)});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const ToolResult exported = openSsl({QStringLiteral("pkey"), QStringLiteral("-in"), privatePem(pair.first),
            QStringLiteral("-pubout"), QStringLiteral("-out"), publicPem(pair.first)});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        const auto privateKey = readPemFile(privatePem(pair.first), true);
        const auto publicKey = readPemFile(publicPem(pair.first), false);
        QVERIFY(privateKey && publicKey);
        m_keys.emplace(pair.first, *privateKey);
        m_keys.emplace(pair.first + QStringLiteral("-public"), *publicKey);
    }

    // "pkcs1" gives the standard random padding. "none" makes the tool apply raw RSA, which needs
    // input exactly as long as the modulus.
    auto encryptWithTool = [this](const QString& name, const QByteArray& input, const char* padding) {
        return openSsl({QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"),
                           QStringLiteral("-inkey"), publicPem(name), QStringLiteral("-pkeyopt"),
                           QStringLiteral("rsa_padding_mode:") + QLatin1String(padding)},
            input);
    };

    m_message = QByteArrayLiteral("  the password for this month, blanks included ");
    const ToolResult cipher = encryptWithTool(QStringLiteral("receiver"), m_message, "pkcs1");
    QVERIFY2(cipher.exitCode == 0, cipher.err.constData());
    m_cipher = hexOf(cipher.out);

    // A 1024-bit key gives 128 bytes (256 digits), half the receiver's cipher length, so the
    // receiver must reject it by length.
    const ToolResult small = encryptWithTool(QStringLiteral("small"), m_message, "pkcs1");
    QVERIFY2(small.exitCode == 0, small.err.constData());
    m_cipherOf1024BitKey = hexOf(small.out);

    // A block whose layout is right but whose message is not UTF-8.
    QByteArray block = QByteArray(1, '\0') + '\x02' + QByteArray(256 - 6, '\x7f') + '\0' + QByteArray("\xc0\x80z");
    QCOMPARE(block.size(), 256);
    const ToolResult badUtf8 = encryptWithTool(QStringLiteral("receiver"), block, "none");
    QVERIFY2(badUtf8.exitCode == 0, badUtf8.err.constData());
    m_cipherWithBadUtf8 = hexOf(badUtf8.out);

    // Under the receiver's key a cipher for another key is a random block, which
    // about once in 65536 starts with 00 02; such a draw is made again. So is one
    // whose value is not below the receiver's n (the tool refuses it; it would be
    // a "not a valid cipher" case), which happens often when the other key's n
    // is the larger.
    for (int attempt = 0; attempt < 64 && m_cipherForOtherKey.isEmpty(); ++attempt) {
        const ToolResult other = encryptWithTool(QStringLiteral("other"), m_message, "pkcs1");
        QVERIFY2(other.exitCode == 0, other.err.constData());
        // Raw decryption with padding "none" shows the block the tab would see under the
        // receiver's key. Each draw differs because PKCS#1 v1.5 padding is random, so a retry can
        // succeed; 64 tries bound the loop.
        const ToolResult underReceiver
            = openSsl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                          privatePem(QStringLiteral("receiver")), QStringLiteral("-pkeyopt"),
                          QStringLiteral("rsa_padding_mode:none")},
                other.out);
        if (underReceiver.exitCode == 0 && !underReceiver.out.startsWith(QByteArray("\0\x02", 2))) {
            m_cipherForOtherKey = hexOf(other.out);
        }
    }
    // Fails only if all 64 draws were refused or happened to look validly padded.
    QVERIFY(!m_cipherForOtherKey.isEmpty());
}

void PasswordExchangeTabTest::init()
{
    // Discards notices left over from an earlier test so that each test's take() sees only its
    // own.
    m_notices.take();
    m_sender = makeWindow();
    m_receiver = makeWindow();
}

void PasswordExchangeTabTest::cleanup()
{
    // Drops the callback set in encryptNotices. Its lambda captures that test's locals by
    // reference and must not run after they are gone.
    m_notices.onNotice({});
    m_sender.reset();
    m_receiver.reset();
}

void PasswordExchangeTabTest::loadPublicKey(Window& window, const QString& name)
{
    // An empty name stands for "no key loaded" in the data rows.
    window.public_key_loaded = !name.isEmpty();
    if (!name.isEmpty()) {
        window.public_key = m_keys.at(name);
    }
}

void PasswordExchangeTabTest::loadPrivateKey(Window& window, const QString& name)
{
    window.private_key_loaded = !name.isEmpty();
    if (!name.isEmpty()) {
        window.private_key = m_keys.at(name);
    }
}

void PasswordExchangeTabTest::formOfTheTab()
{
    Window& window = *m_sender;
    QCOMPARE(window.tabWidget->currentWidget(), window.tab);
    QCOMPARE(window.tabWidget->tabText(window.tabWidget->indexOf(window.tab)), QStringLiteral("Password Exchange"));

    // findChild returns null when no child has that object name; the QVERIFY below stops the test
    // before any null is used.
    auto* passphrase = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_3"));
    auto* output = window.findChild<QTextEdit*>(QStringLiteral("textEdit_2"));
    auto* input = window.findChild<QTextEdit*>(QStringLiteral("textEdit_4"));
    auto* decrypted = window.findChild<QLineEdit*>(QStringLiteral("lineEdit_5"));
    auto* separator = window.findChild<QFrame*>(QStringLiteral("line"));
    QVERIFY(passphrase && output && input && decrypted && separator);

    QCOMPARE(passphrase->echoMode(), QLineEdit::Password);
    QCOMPARE(decrypted->echoMode(), QLineEdit::Password);
    QVERIFY(!decrypted->isReadOnly());
    QVERIFY(!output->isReadOnly());
    QVERIFY(!output->acceptRichText());
    QVERIFY(!input->acceptRichText());
    QCOMPARE(passphrase->placeholderText(), QStringLiteral("Type your password or passphrase here."));
    QCOMPARE(output->placeholderText(), QStringLiteral("Your encrypted passphrase will appear here."));
    QCOMPARE(input->placeholderText(), QStringLiteral("Paste the sender's encrypted password here."));
    QCOMPARE(decrypted->placeholderText(), QStringLiteral("Your decrypted passphrase will appear here."));
    QCOMPARE(window.pushButton_2->text(), QStringLiteral("Encrypt"));
    QCOMPARE(window.pushButton_6->text(), QStringLiteral("Decrypt"));
    QCOMPARE(separator->frameShape(), QFrame::HLine);
    QCOMPARE(separator->frameShadow(), QFrame::Sunken);

    // Both eye buttons are icon-only: no text, a non-null icon, and a filled background.
    for (QPushButton* eye : {window.pushButton_5, window.pushButton_7}) {
        QVERIFY(eye->text().isEmpty());
        QVERIFY(!eye->icon().isNull());
        QVERIFY(eye->autoFillBackground());
    }
    QVERIFY(!window.label_20->pixmap(Qt::ReturnByValue).isNull());
    QVERIFY(window.label_20->text().isEmpty());

    // Tooltip D: three paragraphs, the steps separated by line breaks.
    QTextDocument tooltip;
    // Qt turns HTML line breaks into QChar::LineSeparator inside a block, so the steps stay in one
    // paragraph and the third block holds only a separator.
    tooltip.setHtml(window.label_20->toolTip());
    QCOMPARE(tooltip.blockCount(), 3);
    const QString lineSeparator(QChar::LineSeparator);
    QCOMPARE(tooltip.findBlockByNumber(0).text(),
        QStringLiteral("-- Before you can exchange messages, you and your partner need to agree on a password. "));
    QCOMPARE(tooltip.findBlockByNumber(1).text(),
        QStringLiteral("-- This section lets you choose a password and encrypt it. Only your partner can decrypt it. ")
            + lineSeparator + lineSeparator
            + QStringLiteral("1. Load the public key of the person you're sending the password to") + lineSeparator
            + QStringLiteral("2. Type a long secure passphrase or password that's less than 117 characters long")
            + lineSeparator + QStringLiteral("3. Press the Encrypt button") + lineSeparator
            + QStringLiteral("4. Share the encrypted password with your partner any way you want (chat, email, etc)"));
    QCOMPARE(tooltip.findBlockByNumber(2).text(), lineSeparator);
}

// Sender and receiver in two windows; the cipher travels as text between them and
// the openssl tool opens it as well.
void PasswordExchangeTabTest::partnersExchangeAPassphrase()
{
    // The sender encrypts with the receiver's public key, and only the receiver's window holds the
    // matching private key.
    loadPublicKey(*m_sender, QStringLiteral("receiver-public"));
    loadPrivateKey(*m_receiver, QStringLiteral("receiver"));
    const QString passphrase = QStringLiteral("  Tuesday's tram leaves at 7, bring the blue umbrella ");

    // Typed key by key, as a user would, instead of set with setText.
    QTest::keyClicks(m_sender->lineEdit_3, passphrase);
    QCOMPARE(m_sender->lineEdit_3->text(), passphrase);
    m_sender->pushButton_2->click();
    // The passphrase is well over 16 characters, so not even the short-passphrase warning may
    // appear.
    QCOMPARE(described(m_notices.take()), QStringList());
    const QString cipher = m_sender->textEdit_2->toPlainText();
    // 512 lowercase hex digits are 256 bytes, the size of a 2048-bit modulus.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{512}$")).match(cipher).hasMatch(), qPrintable(cipher));

    // The tool opens the tab's cipher with standard PKCS#1 v1.5 padding and gets the UTF-8 bytes
    // of the passphrase back.
    const ToolResult opened = openSsl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                                          privatePem(QStringLiteral("receiver")), QStringLiteral("-pkeyopt"),
                                          QStringLiteral("rsa_padding_mode:pkcs1")},
        QByteArray::fromHex(cipher.toLatin1()));
    QVERIFY2(opened.exitCode == 0, opened.err.constData());
    QCOMPARE(opened.out, passphrase.toUtf8());

    // The receiver pastes it, as sent.
    m_receiver->textEdit_4->setFocus();
    m_receiver->textEdit_4->insertPlainText(cipher);
    m_receiver->pushButton_6->click();
    QCOMPARE(described(m_notices.take()), QStringList());
    QCOMPARE(m_receiver->lineEdit_5->text(), passphrase);
    QCOMPARE(m_receiver->lineEdit_5->echoMode(), QLineEdit::Password);
    // In Password mode displayText() holds mask characters, so no word of the passphrase may
    // appear in it.
    QVERIFY(!m_receiver->lineEdit_5->displayText().contains(QStringLiteral("tram")));

    // A second Encrypt of the same passphrase makes a different cipher that opens too.
    m_sender->pushButton_2->click();
    const QString secondCipher = m_sender->textEdit_2->toPlainText();
    QVERIFY(secondCipher != cipher);
    // Clearing the field first means the check below cannot pass on the value left by the first
    // Decrypt.
    m_receiver->lineEdit_5->clear();
    m_receiver->textEdit_4->setPlainText(secondCipher);
    m_receiver->pushButton_6->click();
    QCOMPARE(described(m_notices.take()), QStringList());
    QCOMPARE(m_receiver->lineEdit_5->text(), passphrase);
}

// A cipher made by the openssl tool, pasted in the shapes a channel may give it.
void PasswordExchangeTabTest::receiverOpensWhatOpenSslEncrypted()
{
    loadPrivateKey(*m_receiver, QStringLiteral("receiver"));
    // Every shape must yield the message: upper-case digits, 64- or 32-character lines with LF or
    // CRLF, a blank between every pair, surrounding whitespace, and "> " quote markers at line
    // starts.
    const QStringList shapes = {
        m_cipher,
        m_cipher.toUpper(),
        pairsJoined(m_cipher, QStringLiteral("\n"), 32),
        pairsJoined(m_cipher, QStringLiteral("\r\n"), 16) + QStringLiteral("\r\n"),
        pairsJoined(m_cipher, QStringLiteral(" ")),
        QStringLiteral("\n  ") + m_cipher + QStringLiteral("\t\n"),
        // Quoted by a mail reply that the receiver pastes from.
        QStringLiteral("> ") + pairsJoined(m_cipher, QStringLiteral("\n> "), 32),
    };
    for (const QString& shape : shapes) {
        // Resetting the field each time makes every shape prove its own decryption.
        m_receiver->lineEdit_5->setText(oldPassphraseField);
        m_receiver->textEdit_4->setPlainText(shape);
        m_receiver->pushButton_6->click();
        QCOMPARE(described(m_notices.take()), QStringList());
        QCOMPARE(m_receiver->lineEdit_5->text(), QString::fromUtf8(m_message));
    }
}

void PasswordExchangeTabTest::encryptNotices_data()
{
    QTest::addColumn<QString>("publicKey");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<Notices>("notices");
    QTest::addColumn<bool>("encrypts");

    const QString none;
    const QString key2048 = QStringLiteral("receiver-public");
    const QString key1024 = QStringLiteral("small-public");
    const QString euro = QStringLiteral("€");
    // Four bytes in UTF-8, so the byte size grows faster than the character count.
    const QString emoji = QStringLiteral("\U0001F511"); // one character, two UTF-16 units
    // A high surrogate on its own, which cannot be encoded as UTF-8.
    const QChar lone(0xd83d);

    QTest::newRow("no key, empty passphrase") << none << QString() << Notices {noPublicKey} << false;
    QTest::newRow("no key, good passphrase")
        << none << QStringLiteral("a good long passphrase here") << Notices {noPublicKey} << false;
    QTest::newRow("empty passphrase") << key2048 << QString() << Notices {blankField} << false;
    // The warning comes below 16 characters (15 warns, 16 does not), and it does not stop the
    // encryption.
    QTest::newRow("1 character") << key2048 << QStringLiteral("x") << Notices {shortWarning} << true;
    QTest::newRow("15 characters") << key2048 << QString(15, QChar(u'q')) << Notices {shortWarning} << true;
    QTest::newRow("16 characters") << key2048 << QString(16, QChar(u'q')) << Notices() << true;
    // Only an empty passphrase counts as blank; twenty spaces encrypt.
    QTest::newRow("blank characters only") << key2048 << QString(20, QChar(u' ')) << Notices() << true;
    QTest::newRow("117 characters") << key2048 << QString(117, QChar(u'w')) << Notices() << true;
    QTest::newRow("118 characters") << key2048 << QString(118, QChar(u'w')) << Notices {overLimit} << false;
    // 117 one-byte characters fill a 1024-bit key's 128 - 11 = 117-byte capacity exactly.
    QTest::newRow("117 characters, 1024-bit key") << key1024 << QString(117, QChar(u'w')) << Notices() << true;
    QTest::newRow("117 three-byte characters") << key2048 << euro.repeated(117) << Notices {tooLongForKey} << false;
    // 40 euro signs are 120 bytes, three over the 1024-bit capacity of 117.
    QTest::newRow("40 three-byte characters, 1024-bit key")
        << key1024 << euro.repeated(40) << Notices {tooLongForKey} << false;
    // Characters are code points, not UTF-16 units.
    QTest::newRow("10 characters outside the BMP") << key2048 << emoji.repeated(10) << Notices {shortWarning} << true;
    // 60 × 4 = 240 bytes, within the 245 a 2048-bit key holds.
    QTest::newRow("60 characters outside the BMP") << key2048 << emoji.repeated(60) << Notices() << true;
    // 117 code points pass the count limit, but 468 bytes exceed 245.
    QTest::newRow("117 characters outside the BMP")
        << key2048 << emoji.repeated(117) << Notices {tooLongForKey} << false;
    // 118 code points hit the count limit, so the byte size is never reached.
    QTest::newRow("118 characters outside the BMP") << key2048 << emoji.repeated(118) << Notices {overLimit} << false;
    // 23 characters plus the surrogate make 24, so no short warning; only the encoding fails.
    QTest::newRow("unpaired surrogate") << key2048 << QStringLiteral("twenty characters or so") + lone
                                        << Notices {notEncodable} << false;
    // Four characters: the warning comes first, then the encoding fails. Notices are compared in
    // order, so this order is required.
    QTest::newRow("short, unpaired surrogate")
        << key2048 << QStringLiteral("abc") + lone << Notices {shortWarning, notEncodable} << false;
}

void PasswordExchangeTabTest::encryptNotices()
{
    QFETCH(QString, publicKey);
    QFETCH(QString, passphrase);
    QFETCH(Notices, notices);
    QFETCH(bool, encrypts);

    Window& window = *m_sender;
    // An empty key name leaves the window with no public key loaded.
    loadPublicKey(window, publicKey);
    window.lineEdit_3->setText(passphrase);
    QCOMPARE(window.lineEdit_3->text(), passphrase);
    window.textEdit_2->setPlainText(oldCipherBox);
    // Every notice comes before the output box changes.
    QStringList boxWhileNoticeShown;
    // Snapshots the output box each time a notice is shown. QStringList::filter matches
    // substrings, so the count below confirms that every snapshot still held the old contents.
    m_notices.onNotice(
        [&](const QString&, const QString&) { boxWhileNoticeShown << window.textEdit_2->toPlainText(); });

    window.pushButton_2->click();
    // Compared as ordered lists, so both the count and the order of notices must match.
    QCOMPARE(described(m_notices.take()), described(notices));
    QCOMPARE(boxWhileNoticeShown.size(), notices.size());
    QCOMPARE(boxWhileNoticeShown.filter(oldCipherBox).size(), notices.size());
    QCOMPARE(window.lineEdit_3->text(), passphrase);

    const QString output = window.textEdit_2->toPlainText();
    if (!encrypts) {
        QCOMPARE(output, oldCipherBox);
        return;
    }
    const RsaKeyValue& key = m_keys.at(publicKey);
    // The cipher has two hex digits per modulus byte: 512 for a 2048-bit key, 256 for a 1024-bit
    // key.
    QCOMPARE(output.size(), 2 * key.sizeInBytes());
    // sizeof("-public") is 8 including the terminating null, so 7 characters are chopped:
    // "receiver-public" becomes "receiver".
    const QString privateName = publicKey.chopped(int(sizeof("-public")) - 1);
    // Opens the window's cipher with the matching private key outside the window, confirming it
    // holds exactly the passphrase.
    const auto opened = decryptPassphrase(m_keys.at(privateName), output);
    QVERIFY(opened);
    QCOMPARE(opened.value(), passphrase);
}

void PasswordExchangeTabTest::decryptNotices_data()
{
    QTest::addColumn<QString>("privateKey");
    QTest::addColumn<QString>("cipherText");
    QTest::addColumn<Notices>("notices");

    const QString receiver = QStringLiteral("receiver");
    // The modulus itself as a cipher value is not below n, so RSA cannot take it.
    const QString n = hexOf(m_keys.at(receiver).modulus());

    // The missing key is reported before the box is looked at, even when the box is empty.
    QTest::newRow("no private key") << QString() << m_cipher << Notices {noPrivateKey};
    QTest::newRow("no private key, empty box") << QString() << QString() << Notices {noPrivateKey};
    // An empty box gets the generic invalid-cipher notice, not a notice of its own.
    QTest::newRow("empty box") << receiver << QString() << Notices {notValidCipher};
    QTest::newRow("blanks and line breaks only") << receiver << QStringLiteral("  \n\n ") << Notices {notValidCipher};
    QTest::newRow("an envelope pasted instead")
        << receiver << QStringLiteral("Vh0bM2u8T9v6cX0d3J7Fq0k1Z9nL2pQ5sR8tU1wY4aB7cD0eF3gH6iJ9kL2mN5oP8q==")
        << Notices {notValidCipher};
    // 511 digits cannot form whole bytes.
    QTest::newRow("odd number of digits") << receiver << m_cipher.chopped(1) << Notices {notValidCipher};
    // The blank falls between the fifth and sixth digits, inside the third pair, unlike the blanks
    // between pairs that receiverOpensWhatOpenSslEncrypted accepts.
    QTest::newRow("blank inside a pair") << receiver << m_cipher.left(5) + QLatin1Char(' ') + m_cipher.mid(5)
                                         << Notices {notValidCipher};
    // 1024 bytes reach the maximum and get their own notice, while 1023 bytes in the next row get
    // the generic one.
    QTest::newRow("2048 digits") << receiver << QStringLiteral("ab").repeated(1024) << Notices {exceedsMaximum};
    QTest::newRow("1023 bytes") << receiver << QStringLiteral("ab").repeated(1023) << Notices {notValidCipher};
    QTest::newRow("cipher of a 1024-bit key") << receiver << m_cipherOf1024BitKey << Notices {notValidCipher};
    QTest::newRow("value not below n") << receiver << n << Notices {notValidCipher};
    QTest::newRow("message not UTF-8") << receiver << m_cipherWithBadUtf8 << Notices {notValidCipher};
    // With a public key in the private slot, a full-length cipher reaches the key step and fails
    // there.
    QTest::newRow("public key loaded as private key")
        << QStringLiteral("receiver-public") << m_cipher << Notices {wrongPrivateKey};
    // 510 digits are 255 bytes, so the length check refuses it before any key is used.
    QTest::newRow("public key loaded as private key, short cipher")
        << QStringLiteral("receiver-public") << m_cipher.mid(2) << Notices {notValidCipher};
    QTest::newRow("cipher for another key") << receiver << m_cipherForOtherKey << Notices {wrongPrivateKey};
}

// On every failure one notice, and the output field keeps what it held.
void PasswordExchangeTabTest::decryptNotices()
{
    QFETCH(QString, privateKey);
    QFETCH(QString, cipherText);
    QFETCH(Notices, notices);

    Window& window = *m_receiver;
    loadPrivateKey(window, privateKey);
    window.textEdit_4->setPlainText(cipherText);
    // The output field must keep this sentinel on every failure, and the input box its text.
    window.lineEdit_5->setText(oldPassphraseField);

    window.pushButton_6->click();
    QCOMPARE(described(m_notices.take()), described(notices));
    QCOMPARE(window.lineEdit_5->text(), oldPassphraseField);
    QCOMPARE(window.textEdit_4->toPlainText(), cipherText);
}

// A public key of 8192 bits loads, but Encrypt refuses it: its cipher would
// have 1024 bytes, which every Sealwise refuses to decrypt. The notice is that
// of any other encryption failure; the key box's description tells why.
void PasswordExchangeTabTest::keyTooLargeForPassphrases()
{
    BignumPtr n(BN_new());
    BignumPtr e(BN_new());
    // n = 2^8191 + 1 has exactly 8192 bits, and e is 65537. Only these two numbers are needed to
    // build a public key; no private key is made.
    QVERIFY(n && e && BN_set_bit(n.get(), 8191) && BN_add_word(n.get(), 1) && BN_set_word(e.get(), 65537));
    EvpPkeyPtr built = rsaPublicKeyFrom(n.get(), e.get());
    QVERIFY(built);
    const RsaKeyValue key = RsaKeyAccess::fromEvp(std::move(built), false);
    QCOMPARE(key.bits(), 8192);

    Window& window = *m_sender;
    // The PEM text goes into the key box, and pushButton_4 loads it as a user would.
    window.textEdit_3->setPlainText(QString::fromLatin1(toPemText(key)));
    window.pushButton_4->click();
    // Loading a public key without a private key gives the warning first, then the success notice.
    QCOMPARE(described(m_notices.take()),
        described({{QStringLiteral("Warning"), QStringLiteral("Warning: No Private Key Selected")},
            {QStringLiteral("Public Key Loaded"), QStringLiteral("Public Key loaded successfully")}}));
    QVERIFY(window.public_key_loaded);
    // The tooltip starts with the key type, its size and a SHA256 fingerprint, then the size
    // explanation on a later line.
    QVERIFY(window.textEdit_3->toolTip().startsWith(QStringLiteral("Loaded: RSA 8192, SHA256:")));
    QVERIFY2(window.textEdit_3->toolTip().contains(QStringLiteral("\nToo large for passphrase exchange: its ciphers "
                                                                  "would have 1024 bytes or more, which no Sealwise "
                                                                  "decrypts (keys of up to 8184 bits serve)")),
        qPrintable(window.textEdit_3->toolTip()));
    // Screen readers get the same text as the tooltip.
    QCOMPARE(window.textEdit_3->accessibleDescription(), window.textEdit_3->toolTip());

    window.lineEdit_3->setText(QStringLiteral("a passphrase long enough"));
    window.textEdit_2->setPlainText(oldCipherBox);
    // An 8192-bit key makes 1024-byte ciphers, the size decryptNotices shows is refused. The
    // 24-character passphrase keeps the short warning out of the notices.
    window.pushButton_2->click();
    QCOMPARE(described(m_notices.take()), described({notEncodable}));
    QCOMPARE(window.textEdit_2->toPlainText(), oldCipherBox);
}

void PasswordExchangeTabTest::eyeButtonsToggleTheirFields()
{
    Window& window = *m_receiver;
    loadPrivateKey(window, QStringLiteral("receiver"));
    // Text in lineEdit_3 makes its echo mode visible to the toggle checks below.
    window.lineEdit_3->setText(QStringLiteral("sender side"));

    // pushButton_5 switches only lineEdit_3; lineEdit_5 stays hidden.
    window.pushButton_5->click();
    QCOMPARE(window.lineEdit_3->echoMode(), QLineEdit::Normal);
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Password);
    window.pushButton_5->click();
    QCOMPARE(window.lineEdit_3->echoMode(), QLineEdit::Password);

    // After a Decrypt the passphrase stays hidden until the eye is pressed.
    window.textEdit_4->setPlainText(m_cipher);
    window.pushButton_6->click();
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Password);
    // Masked display differs from the real text, showing the result is hidden.
    QVERIFY(window.lineEdit_5->displayText() != window.lineEdit_5->text());
    window.pushButton_7->click();
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Normal);
    QCOMPARE(window.lineEdit_5->displayText(), QString::fromUtf8(m_message));
    QCOMPARE(window.lineEdit_3->echoMode(), QLineEdit::Password);

    // A field the user revealed stays revealed through the next Decrypt.
    window.lineEdit_5->clear();
    window.pushButton_6->click();
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Normal);
    QCOMPARE(window.lineEdit_5->text(), QString::fromUtf8(m_message));

    window.pushButton_7->click();
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Password);
    // Any other mode becomes hidden as well.
    window.lineEdit_5->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    window.pushButton_7->click();
    QCOMPARE(window.lineEdit_5->echoMode(), QLineEdit::Password);
    // None of the presses or the two Decrypts may raise a notice.
    QCOMPARE(described(m_notices.take()), QStringList());
}

// Makes a main that creates the application object and runs every private slot. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(PasswordExchangeTabTest)
#include "tst_password_exchange_tab.moc"
