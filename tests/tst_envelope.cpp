/*
 * Tests the password envelope: text is UTF-8 encoded, encrypted with AES-256-CBC under the SHA-256
 * digest of the password, and stored as Base64 of a 16-byte IV followed by the ciphertext. Known
 * answers and the openssl command-line tool serve as an outside reference in both directions.
 * Hand-made decrypted blocks, built with a helper that encrypts without padding, place faults
 * inside otherwise sound envelopes. The lenient Base64 decoder and the strict UTF-8 decoder are
 * also driven directly, and size limits are checked through envelopeLength. Several cases use
 * texts long enough to be sealed and opened in many slices, so slice boundaries must not change
 * the result or which error is reported.
 */
#include "crypto/Base64Stream.h"
#include "crypto/Envelope.h"
#include "crypto/EnvelopeInternal.h"
#include "crypto/Utf8.h"
#include "support/Tools.h"

#include <openssl/evp.h>

#include <QCryptographicHash>
#include <QtTest>

#include <algorithm>
#include <memory>

// Registers EnvelopeError with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(EnvelopeError)

namespace {

using namespace envelope_internal;

// Derives the 32-byte AES-256 key as the SHA-256 digest of the password's UTF-8 bytes, the same
// recipe as the openssl dgst command shown above sealKnownAnswers_data.
QByteArray keyFor(const QString& password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
}

// AES-256-CBC over bytes that the caller has padded (or not) by hand, so
// padding and UTF-8 faults can be put inside an otherwise sound envelope.
QByteArray rawCbcEncrypt(const QByteArray& key, const QByteArray& iv, const QByteArray& blocks)
{
    // EVP_CIPHER_CTX_free releases the context when the unique_ptr leaves scope, on every path,
    // including the qFatal check below.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // Allows one block of room beyond the input. With padding off, the final step writes nothing,
    // so the buffer is truncated back to the input size.
    QByteArray out(blocks.size() + 16, '\0');
    int written = 0;
    int finalWritten = 0;
    // The chain stops at the first step that fails. Padding is switched off so the bytes are
    // enciphered exactly as given, which means blocks must be a whole number of 16-byte blocks or
    // the final step fails.
    const bool ok = context
        && EVP_EncryptInit_ex2(context.get(), EVP_aes_256_cbc(),
               reinterpret_cast<const unsigned char*>(key.constData()),
               reinterpret_cast<const unsigned char*>(iv.constData()), nullptr)
            == 1
        && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1
        && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
               reinterpret_cast<const unsigned char*>(blocks.constData()), blocks.size())
            == 1
        && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &finalWritten)
            == 1;
    if (!ok) {
        // A failing helper ends the run, since every case built on its output would be
        // meaningless.
        qFatal("test helper: AES-256-CBC failed");
    }
    out.truncate(written + finalWritten);
    return out;
}

// A fixed 16-byte IV makes two seals of the same text identical, so they can be compared with the
// tool's output byte for byte.
const QByteArray kFixedIv = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// An envelope around hand-made decrypted bytes.
QString envelopeAround(const QString& password, const QByteArray& blocks, const QByteArray& iv = kFixedIv)
{
    // Uses the same layout that opening reads: IV bytes, then ciphertext, as Base64 without line
    // breaks.
    return QString::fromLatin1((iv + rawCbcEncrypt(keyFor(password), iv, blocks)).toBase64());
}

// The first two steps of opening on their own: the text read as Latin-1, then
// decoded as lenient Base64, in pieces of the given number of characters.
Result<QByteArray, EnvelopeError> decodeLenientBase64(const QString& text, int piece)
{
    QByteArray latin1;
    for (const QChar c : text) {
        // Any UTF-16 unit above 0xFF, including either half of a surrogate pair, fails at once
        // before any decoding, so such characters are reported even when they come after the
        // Base64 end.
        if (c.unicode() > 0xFF) {
            return EnvelopeError::CharacterAboveLatin1;
        }
        latin1 += static_cast<char>(c.unicode());
    }
    // One decoder serves the whole text, so its state must carry over between the pieces fed to
    // it.
    LenientBase64Decoder decoder;
    QByteArray bytes;
    // Pieces of 1 or 3 characters split groups anywhere. The last piece may be shorter: 10
    // characters in pieces of 3 give 3, 3, 3 and 1.
    for (int at = 0; at < latin1.size(); at += piece) {
        const int size = std::min(piece, latin1.size() - at);
        // maxOutput bounds what one piece can yield; only the count actually written is kept.
        QByteArray out(static_cast<int>(LenientBase64Decoder::maxOutput(size)), '\0');
        const qint64 written
            = decoder.decode(latin1.constData() + at, size, reinterpret_cast<unsigned char*>(out.data()));
        bytes += out.left(static_cast<int>(written));
    }
    // endsWhole is tested once, after all pieces, so a group split across pieces is not an error
    // by itself.
    if (!decoder.endsWhole()) {
        return EnvelopeError::IncompleteBase64;
    }
    return bytes;
}

// Writes bytes as numbers so values above 0x7F are easy to give; each int is cast to char, keeping
// its low byte.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values) {
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// Builds arguments for openssl enc with the raw key and IV in hex. Giving -K and -iv skips the
// tool's own password derivation and salt header, so its output is bare ciphertext, comparable
// with an envelope's. noPadding adds -nopad, so the tool neither adds nor checks padding.
QStringList opensslCipherArguments(const QString& password, const QByteArray& iv, bool decrypt, bool noPadding)
{
    QStringList arguments {QStringLiteral("enc"), decrypt ? QStringLiteral("-d") : QStringLiteral("-e"),
        QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(keyFor(password).toHex()),
        QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};
    if (noPadding) {
        arguments << QStringLiteral("-nopad");
    }
    return arguments;
}

QByteArray runOpenssl(const QStringList& arguments, const QByteArray& input)
{
    const ToolResult result = runTool(QStringLiteral("openssl"), arguments, input);
    // On a nonzero exit the tool's stderr is logged and a marker is returned instead of empty
    // output. An empty expected result, such as the ciphertext of an empty text, therefore cannot
    // match a failed run by accident.
    if (result.exitCode != 0) {
        qWarning("openssl %s failed (%d): %s", qPrintable(arguments.join(QLatin1Char(' '))), result.exitCode,
            result.err.constData());
        return QByteArray("<openssl failed>");
    }
    return result.out;
}

} // namespace

// Each data-driven case pairs a _data slot that adds rows with a slot of the same name that runs
// once per row.
class TestEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void sealKnownAnswers_data();
    void sealKnownAnswers();
    void sealWithFixedIvMatchesOpensslTool_data();
    void sealWithFixedIvMatchesOpensslTool();
    void sizesAndPadding_data();
    void sizesAndPadding();
    void sealsDifferEachTime();
    void sealedEnvelopeOpensWithOpensslTool_data();
    void sealedEnvelopeOpensWithOpensslTool();
    void opensslToolEnvelopeOpens_data();
    void opensslToolEnvelopeOpens();
    void lenientBase64_data();
    void lenientBase64();
    void lenientEnvelopeText_data();
    void lenientEnvelopeText();
    void paddingWithoutUpperBound_data();
    void paddingWithoutUpperBound();
    void openFailures_data();
    void openFailures();
    void faultsOfLongEnvelopesInOrder_data();
    void faultsOfLongEnvelopesInOrder();
    void longTextsBothWaysWithOpensslTool_data();
    void longTextsBothWaysWithOpensslTool();
    void strictUtf8_data();
    void strictUtf8();
    void wrongPasswordFails();
    void textsWithoutUtf8FormAreRefused_data();
    void textsWithoutUtf8FormAreRefused();
    void envelopeTooLargeForAStringFails_data();
    void envelopeTooLargeForAStringFails();
};

// Fixed-IV envelopes, each made with the openssl tool (not with our code):
//   key=$(printf %s "$password" | openssl dgst -sha256 -r | cut -c1-64)
//   { printf %s "$iv" | xxd -r -p; printf %s "$text" | openssl enc -aes-256-cbc -K $key -iv $iv; } | base64 -w0
void TestEnvelope::sealKnownAnswers_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plaintext");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QString>("envelope");

    // Row names give the expected padding: 0 bytes of text get a full block of sixteen 16s, 15
    // bytes get one byte of 1, and 16 bytes get a whole second block. The first two expected
    // envelopes are 44 characters and the third is 64.
    QTest::newRow("empty text: one block of sixteen 16s")
        << QStringLiteral("correct horse") << QString() << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
        << QStringLiteral("AAECAwQFBgcICQoLDA0OD1jrjbldD+3iiLEnKX4Fn/Q=");
    QTest::newRow("empty password, 15 bytes: one byte of value 1")
        << QString() << QStringLiteral("Attack at dawn!") << QByteArray::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f")
        << QStringLiteral("8OHSw7Sllod4aVpLPC0eD7lEVC9h4NE1DnRbE8y6T5Y=");
    QTest::newRow("blank password, 16 bytes: a whole second block")
        << QStringLiteral("   ") << QStringLiteral("0123456789abcdef") << QByteArray(16, '\0')
        << QStringLiteral("AAAAAAAAAAAAAAAAAAAAALEIq3HjxxoDR+2sdqzNLY6I/+kbOd26RXwqwSZ2s0JF");
    QTest::newRow("UTF-8 password and text with a line break")
        << QStringLiteral("pässwörd") << QStringLiteral("Grüße 🙂\nzweite Zeile")
        << QByteArray::fromHex("8899aabbccddeeff0011223344556677")
        << QStringLiteral("iJmqu8zd7v8AESIzRFVmd0pYwj67uI1ZISwizwfzlD83kdO/S/PEC2t9KLkevaLb");
    QTest::newRow("markup") << QStringLiteral("x") << QStringLiteral("<b>markup</b> & more")
                            << QByteArray::fromHex("ffffffffffffffffffffffffffffffff")
                            << QStringLiteral("/////////////////////8w03cKLZyed8FJVopKVxsKBduwawKs3V1bGmMHVes9v");
}

void TestEnvelope::sealKnownAnswers()
{
    QFETCH(QString, password);
    QFETCH(QString, plaintext);
    QFETCH(QByteArray, iv);
    QFETCH(QString, envelope);

    // Sealing with the given IV must match the tool byte for byte, and the same envelope must open
    // back to the text, so both directions are pinned to the known answer.
    QCOMPARE(sealEnvelopeWithIv(password, plaintext, iv).value(), envelope);
    const auto opened = openEnvelope(password, envelope);
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plaintext);
}

// Long texts are sealed a slice at a time: the blocks must come out exactly as
// the openssl tool makes them from the whole text, wherever slices end.
void TestEnvelope::sealWithFixedIvMatchesOpensslTool_data()
{
    QTest::addColumn<QString>("plaintext");

    // 70000 one-byte characters make exactly 4375 blocks, so the padding is a whole extra block.
    QTest::newRow("ASCII over several slices") << QString(70000, QLatin1Char('a'));
    // é is two UTF-8 bytes, so the single leading x moves every later character to an odd byte
    // offset: 1 + 80000 + 2 = 80003 bytes.
    QTest::newRow("slices of odd UTF-8 sizes")
        << QStringLiteral("x") + QString(40000, QChar(0x00E9)) + QStringLiteral("yz");
    QTest::newRow("three-byte characters") << QString(50001, QChar(0x20AC));
    // 16383 one-unit characters place the emoji's two UTF-16 units at units 16383 and 16384.
    QTest::newRow("surrogate pair across a slice boundary") << QString(16383, QLatin1Char('a')) + QStringLiteral("🙂")
            + QString(20000, QLatin1Char('b')) + QStringLiteral("🙂");
    QString mixed;
    // Each line mixes two-, three- and four-byte characters with a number of varying width, so
    // character widths fall at shifting offsets.
    for (int i = 0; i < 9000; ++i) {
        mixed += QStringLiteral("ä€🙂 %1\n").arg(i);
    }
    QTest::newRow("mixed lines") << mixed;
}

void TestEnvelope::sealWithFixedIvMatchesOpensslTool()
{
    QFETCH(QString, plaintext);

    // The tool gets the same key and IV and the whole text at once. Its padding is left on, so it
    // adds the standard padding that the envelope must also carry.
    const QByteArray ciphertext
        = runOpenssl(opensslCipherArguments(QStringLiteral("slices"), kFixedIv, false, false), plaintext.toUtf8());
    QCOMPARE(sealEnvelopeWithIv(QStringLiteral("slices"), plaintext, kFixedIv).value(),
        QString::fromLatin1((kFixedIv + ciphertext).toBase64()));
}

void TestEnvelope::sizesAndPadding_data()
{
    QTest::addColumn<int>("utf8Size");
    QTest::addColumn<int>("envelopeChars");
    QTest::addColumn<int>("fillCharacters");

    // Sizes sit around each multiple of 16, where the padding jumps between 1 and 16 bytes.
    for (int n : {0, 1, 15, 16, 17, 31, 32, 47, 48, 63, 64, 1000}) {
        // Envelope bytes are 16 of IV plus ciphertext that always reaches one block past the text.
        // For example, n = 15 gives 16 * (0 + 2) = 32 and n = 16 gives 16 * (1 + 2) = 48.
        const int bytes = 16 * (n / 16 + 2);
        // The number of '=' signs: 32 bytes leave 32 mod 3 = 2, so one '=' is needed, while 48
        // bytes leave none.
        const int fill = bytes % 3 == 0 ? 0 : 3 - bytes % 3;
        // Base64 length rounds up to whole groups of four: 32 bytes give 4 * 11 = 44 characters
        // and 48 bytes give 64.
        QTest::addRow("%d bytes", n) << n << 4 * ((bytes + 2) / 3) << fill;
    }
}

void TestEnvelope::sizesAndPadding()
{
    QFETCH(int, utf8Size);
    QFETCH(int, envelopeChars);
    QFETCH(int, fillCharacters);

    // Two-byte characters where they fit, so sizes count UTF-8 bytes, not characters.
    QString text = QString(utf8Size / 2, QChar(0x00E9));
    // An odd size adds one ASCII byte to reach it exactly, e.g. 17 = 8 * 2 + 1.
    if (utf8Size % 2) {
        text += QLatin1Char('x');
    }
    QCOMPARE(text.toUtf8().size(), utf8Size);

    const QString envelope = sealEnvelope(QStringLiteral("pw"), text).value();
    QCOMPARE(envelope.size(), envelopeChars);
    // Counts the '=' signs by removing them from a copy and comparing lengths.
    QCOMPARE(envelope.size() - QString(envelope).remove(QLatin1Char('=')).size(), fillCharacters);

    // The decrypted bytes end in p bytes of value p, p = 16 - (n mod 16).
    const QByteArray bytes = QByteArray::fromBase64(envelope.toLatin1());
    // Decrypting with -nopad makes the tool leave the padding bytes in place, so they can be
    // inspected.
    const QByteArray plain
        = runOpenssl(opensslCipherArguments(QStringLiteral("pw"), bytes.left(16), true, true), bytes.mid(16));
    // For 0 bytes this is 16, a whole block of 16s; for 17 bytes it is 15.
    const int padding = 16 - utf8Size % 16;
    QCOMPARE(plain, text.toUtf8() + QByteArray(padding, static_cast<char>(padding)));
}

void TestEnvelope::sealsDifferEachTime()
{
    const QString text = QStringLiteral("same text, same password");
    const QString first = sealEnvelope(QStringLiteral("pw"), text).value();
    const QString second = sealEnvelope(QStringLiteral("pw"), text).value();
    // Without a given IV each seal draws its own, so the envelopes differ and so do their first 16
    // decoded bytes, yet both still open.
    QVERIFY(first != second);
    QVERIFY(QByteArray::fromBase64(first.toLatin1()).left(16) != QByteArray::fromBase64(second.toLatin1()).left(16));
    QCOMPARE(openEnvelope(QStringLiteral("pw"), first).value(), text);
    QCOMPARE(openEnvelope(QStringLiteral("pw"), second).value(), text);
}

void TestEnvelope::sealedEnvelopeOpensWithOpensslTool_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plaintext");

    QTest::newRow("empty") << QStringLiteral("pw") << QString();
    QTest::newRow("one block minus one") << QStringLiteral("pw") << QStringLiteral("fifteen bytes!!");
    QTest::newRow("unicode") << QStringLiteral("ключ 🔑") << QStringLiteral("Привет, мир\n\t🙂 end");
    QString longText;
    for (int i = 0; i < 5000; ++i) {
        longText += QStringLiteral("line %1 of a long message\n").arg(i);
    }
    QTest::newRow("many blocks") << QStringLiteral("long one") << longText;
}

void TestEnvelope::sealedEnvelopeOpensWithOpensslTool()
{
    QFETCH(QString, password);
    QFETCH(QString, plaintext);

    const QString envelope = sealEnvelope(password, plaintext).value();
    // The envelope must be a single line, which is what base64 -d -A expects.
    QVERIFY(!envelope.contains(QLatin1Char('\n')));
    // The tool decodes the Base64 itself; the first 16 bytes are the IV.
    const QByteArray bytes
        = runOpenssl({QStringLiteral("base64"), QStringLiteral("-d"), QStringLiteral("-A")}, envelope.toLatin1());
    // The 16-byte IV plus whole ciphertext blocks leave a decoded length divisible by 16.
    QCOMPARE(bytes.size() % 16, 0);
    // Decrypting with padding on makes the tool check the padding and strip it.
    QCOMPARE(
        runOpenssl(opensslCipherArguments(password, bytes.left(16), true, false), bytes.mid(16)), plaintext.toUtf8());
}

void TestEnvelope::opensslToolEnvelopeOpens_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plaintext");

    QTest::newRow("empty") << QStringLiteral("pw") << QString();
    QTest::newRow("sixteen bytes") << QStringLiteral("pw") << QStringLiteral("0123456789abcdef");
    QTest::newRow("unicode, CR LF kept") << QStringLiteral("ζ") << QStringLiteral("a\r\nb 🙂 c");
    QTest::newRow("many blocks") << QStringLiteral("pw") << QString(3000, QLatin1Char('q'));
}

void TestEnvelope::opensslToolEnvelopeOpens()
{
    QFETCH(QString, password);
    QFETCH(QString, plaintext);

    // A random IV from openssl rand 16, so the envelope is wholly the tool's work.
    const QByteArray iv = runOpenssl({QStringLiteral("rand"), QStringLiteral("16")}, {});
    QCOMPARE(iv.size(), 16);
    const QByteArray ciphertext = runOpenssl(opensslCipherArguments(password, iv, false, false), plaintext.toUtf8());
    // openssl base64 wraps its output into lines of 64 characters.
    const QByteArray text = runOpenssl({QStringLiteral("base64")}, iv + ciphertext);
    // Opening must skip the line breaks of the tool's wrapped output.
    const auto opened = openEnvelope(password, QString::fromLatin1(text));
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plaintext);
}

void TestEnvelope::lenientBase64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<EnvelopeError>("error");

    // The error column is compared only when ok is false, but good rows must still give it a
    // value.
    const auto good = [](const char* name, const QString& text, const QByteArray& bytes) {
        QTest::newRow(name) << text << true << bytes << EnvelopeError::CipherUnavailable;
    };
    const auto bad = [](const char* name, const QString& text, EnvelopeError error) {
        QTest::newRow(name) << text << false << QByteArray() << error;
    };

    good("empty", QString(), QByteArray());
    good("one whole group", QStringLiteral("QUJD"), "ABC");
    good("three data and =", QStringLiteral("QUI="), "AB");
    good("two data and ==", QStringLiteral("QQ=="), "A");
    // Characters outside the Base64 alphabet are skipped rather than refused: blanks, line ends,
    // punctuation, '-' and '_', and Latin-1 bytes above 0x7F.
    good("blanks, tabs and line ends skipped", QStringLiteral(" Q U\tJ\r\nD \n"), "ABC");
    good("punctuation and URL-safe letters skipped", QStringLiteral("Q-U_J.D!"), "ABC");
    good("bytes 0x80-0xFF skipped", QStringLiteral("Q\u00e9UJ\u00ffD\u0080"), "ABC");
    good("skipped bytes between the two =", QStringLiteral("QQ=\r\n ="), "A");
    // A group closed by '=' ends the data. Extra '=' signs and anything after them are ignored, as
    // the rows after the end show.
    good("more = than needed", QStringLiteral("QQ==="), "A");
    // '=' counts only where it can close a group, after two or three data characters; elsewhere it
    // is skipped like any other character outside the alphabet.
    good("= at a group start skipped", QStringLiteral("=QUJD=QUJD"), "ABCABC");
    good("= after one data character skipped", QStringLiteral("Q=UJD"), "ABC");
    good("data between two = resets them", QStringLiteral("QQ=x="), QByteArray::fromHex("410c"));
    good("everything after the end ignored", QStringLiteral("QUI=QUJD and more"), "AB");
    good("a lone = ignored after the end", QStringLiteral("QQ==Q"), "A");
    good("only = signs", QStringLiteral("===="), QByteArray());
    // Unused low bits of the final data character need not be zero.
    good("leftover bits of the last character not tested (2)", QStringLiteral("QR=="), "A");
    good("leftover bits of the last character not tested (3)", QStringLiteral("QUK="), "AB");
    good("Latin-1 after the end", QStringLiteral("QQ==\u00ff"), "A");

    // Data characters left over that cannot complete a group fail with IncompleteBase64, whether
    // or not '=' signs follow them.
    bad("one data character", QStringLiteral("Q"), EnvelopeError::IncompleteBase64);
    bad("five data characters", QStringLiteral("QUJDQ"), EnvelopeError::IncompleteBase64);
    bad("two data characters", QStringLiteral("QU"), EnvelopeError::IncompleteBase64);
    bad("two data characters and one =", QStringLiteral("QU="), EnvelopeError::IncompleteBase64);
    bad("one data character and =", QStringLiteral("Q=="), EnvelopeError::IncompleteBase64);
    bad("three data characters", QStringLiteral("QUJ"), EnvelopeError::IncompleteBase64);
    // The first '=' drops out once U and J follow it, so QQUJ forms a whole group and the final
    // QQ= lacks its second '='.
    bad("an = before two more data does not count later", QStringLiteral("QQ=UJQQ="), EnvelopeError::IncompleteBase64);
    // The whole text is read as Latin-1 before decoding, so a character above U+00FF fails even
    // after the Base64 end.
    bad("character above U+00FF", QStringLiteral("QU\u0100JD"), EnvelopeError::CharacterAboveLatin1);
    bad("character above U+00FF after the end", QStringLiteral("QUI=abc\u20ac"), EnvelopeError::CharacterAboveLatin1);
    bad("emoji after the end", QStringLiteral("QQ== 🙂"), EnvelopeError::CharacterAboveLatin1);
}

void TestEnvelope::lenientBase64()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, bytes);
    QFETCH(EnvelopeError, error);

    // Pieces of 4096, 1 and 3 characters must all give the same result, so nothing may depend on
    // where the input is split.
    for (const int piece : {4096, 1, 3}) {
        const auto decoded = decodeLenientBase64(text, piece);
        QCOMPARE(decoded.ok(), ok);
        if (ok) {
            QCOMPARE(decoded.value(), bytes);
        } else {
            QCOMPARE(decoded.error(), error);
        }
    }
}

void TestEnvelope::lenientEnvelopeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("plaintext");

    const QString fullText = QStringLiteral("twenty bytes of text");
    const QString filledText = QStringLiteral("fifteen bytes!!");
    // 20 UTF-8 bytes: 48 envelope bytes, 64 characters and no "=".
    const QString full = sealEnvelopeWithIv(QStringLiteral("pw"), fullText, kFixedIv).value();
    // 15 bytes: 32 envelope bytes, 44 characters ending in one "=".
    const QString filled = sealEnvelopeWithIv(QStringLiteral("pw"), filledText, kFixedIv).value();
    QCOMPARE(full.size(), 64);
    QVERIFY(filled.endsWith(QLatin1Char('=')));

    QTest::newRow("as sealed") << full << fullText;
    QTest::newRow("surrounded by blanks and line breaks")
        << QStringLiteral(" \r\n\t") + full + QStringLiteral("\n\n ") << fullText;
    QString wrapped = full;
    // Inserts a break every 7 characters, working back from the end so earlier insertions do not
    // shift later positions. Odd positions get CR LF and even ones a blank and a tab.
    for (int at = wrapped.size() - 7; at > 0; at -= 7) {
        wrapped.insert(at, at % 2 ? QStringLiteral("\r\n") : QStringLiteral(" \t"));
    }
    QTest::newRow("broken into short lines") << wrapped << fullText;
    // '>' is outside the alphabet and the blank and line break are skipped, so the two quoted
    // halves join again.
    QTest::newRow("quoted in a mail reply")
        << QStringLiteral("> ") + full.left(30) + QStringLiteral("\n> ") + full.mid(30) << fullText;
    // The '=' closes the data, so the signature after it is ignored even though it holds alphabet
    // letters.
    QTest::newRow("text after the final =") << filled + QStringLiteral("\n-- \nsent from my phone") << filledText;
    // The Latin-1 guillemets are bytes above 0x7F, so they are skipped.
    QTest::newRow("Latin-1 letters around")
        << QStringLiteral("\u00bb") + filled + QStringLiteral("\u00ab") << filledText;
}

void TestEnvelope::lenientEnvelopeText()
{
    QFETCH(QString, text);
    QFETCH(QString, plaintext);
    const auto opened = openEnvelope(QStringLiteral("pw"), text);
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plaintext);
}

void TestEnvelope::paddingWithoutUpperBound_data()
{
    QTest::addColumn<QByteArray>("blocks");
    QTest::addColumn<QString>("plaintext");

    // Padding values are not capped at 16. A value opens when that many trailing bytes all equal
    // it and fit within the decrypted bytes: 12 text bytes + twenty 20s make two blocks and open
    // to twelve bytes.
    QTest::newRow("one byte of 1") << QByteArray("fifteen bytes!!") + bytesOf({1}) << QStringLiteral("fifteen bytes!!");
    QTest::newRow("twenty bytes of 20") << QByteArray("twelve bytes") + QByteArray(20, 20)
                                        << QStringLiteral("twelve bytes");
    QTest::newRow("padding is the whole of one block") << QByteArray(16, 16) << QString();
    QTest::newRow("padding is the whole of three blocks") << QByteArray(48, 48) << QString();
    // 1 + 255 = 256 bytes, or sixteen blocks, padded with the largest value a byte can hold.
    QTest::newRow("255 bytes of 255") << QByteArray("a") + QByteArray(255, '\xff') << QStringLiteral("a");
}

void TestEnvelope::paddingWithoutUpperBound()
{
    QFETCH(QByteArray, blocks);
    QFETCH(QString, plaintext);

    // Ciphertext made by the openssl tool with its own padding turned off.
    const QByteArray ciphertext
        = runOpenssl(opensslCipherArguments(QStringLiteral("pad"), kFixedIv, false, true), blocks);
    // With -nopad the tool adds nothing, so the ciphertext is exactly as long as the hand-made
    // blocks.
    QCOMPARE(ciphertext.size(), blocks.size());
    const auto opened = openEnvelope(QStringLiteral("pad"), QString::fromLatin1((kFixedIv + ciphertext).toBase64()));
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plaintext);
}

void TestEnvelope::openFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EnvelopeError>("error");

    const QString pw = QStringLiteral("pw");
    const QString sound = sealEnvelopeWithIv(pw, QStringLiteral("hello"), kFixedIv).value(); // 44 chars, one "="

    QTest::newRow("character above U+00FF inside")
        << QString(sound).insert(10, QChar(0x0101)) << EnvelopeError::CharacterAboveLatin1;
    QTest::newRow("character above U+00FF after the end")
        << sound + QStringLiteral(" \u2014 sent") << EnvelopeError::CharacterAboveLatin1;
    // Dropping the single '=' leaves 43 characters: 10 whole groups and three characters over.
    QTest::newRow("final = lost") << sound.left(43) << EnvelopeError::IncompleteBase64;
    // 41 characters are 10 groups and one character, which cannot make a byte.
    QTest::newRow("cut inside a group") << sound.left(41) << EnvelopeError::IncompleteBase64;
    QTest::newRow("empty text") << QString() << EnvelopeError::TooShort;
    QTest::newRow("blanks only") << QStringLiteral(" \n\t ") << EnvelopeError::TooShort;
    // Only the 8 letters count, giving 6 bytes, fewer than the 16 of an IV.
    QTest::newRow("ordinary words") << QStringLiteral("Hello Bob") << EnvelopeError::TooShort;
    QTest::newRow("fifteen bytes") << QString::fromLatin1(QByteArray(15, 'x').toBase64()) << EnvelopeError::TooShort;
    // A complete IV with no ciphertext fails the length test, not TooShort.
    QTest::newRow("an IV and no ciphertext")
        << QString::fromLatin1(kFixedIv.toBase64()) << EnvelopeError::BadCiphertextLength;
    QTest::newRow("ciphertext of 15 bytes")
        << QString::fromLatin1((kFixedIv + QByteArray(15, 'c')).toBase64()) << EnvelopeError::BadCiphertextLength;
    QTest::newRow("ciphertext of 17 bytes")
        << QString::fromLatin1((kFixedIv + QByteArray(17, 'c')).toBase64()) << EnvelopeError::BadCiphertextLength;
    // The 64-character envelope has no '=', so the letters of Bobs decode as one more group of 3
    // bytes, leaving 35 bytes of ciphertext.
    QTest::newRow("data past the end of a 64-character envelope")
        << sealEnvelopeWithIv(pw, QStringLiteral("twenty bytes of text"), kFixedIv).value() + QStringLiteral(" Bobs")
        << EnvelopeError::BadCiphertextLength;
    QTest::newRow("padding byte 0") << envelopeAround(pw, QByteArray("fifteen bytes!!") + bytesOf({0}))
                                    << EnvelopeError::BadPadding;
    // Sixteen bytes of value 17 ask for more padding than there are bytes.
    QTest::newRow("padding longer than the text")
        << envelopeAround(pw, QByteArray(16, 17)) << EnvelopeError::BadPadding;
    // The last byte asks for three bytes of 3, but the middle one is 2.
    QTest::newRow("padding run broken") << envelopeAround(pw, QByteArray("thirteen byte") + bytesOf({3, 2, 3}))
                                        << EnvelopeError::BadPadding;
    // 12 + 1 + 19 = 32 bytes. The last byte asks for twenty 20s, but the twentieth byte from the
    // end is 19.
    QTest::newRow("padding run of twenty broken at its start")
        << envelopeAround(pw, QByteArray("twelve bytes") + bytesOf({19}) + QByteArray(19, 20))
        << EnvelopeError::BadPadding;
    // 12 text bytes + four 4s make sound padding, so the overlong pair C0 AF is the only fault.
    QTest::newRow("invalid UTF-8 under valid padding")
        << envelopeAround(pw, QByteArray("bad \xc0\xaf slash") + QByteArray(4, 4)) << EnvelopeError::InvalidUtf8;
    // 10 + 3 + 3 = 16 bytes. The padding of three 3s is sound, but it cuts the four-byte sequence
    // after its third byte.
    QTest::newRow("UTF-8 cut by the padding")
        << envelopeAround(pw, QByteArray("cut emoji \xf0\x9f\x99") + QByteArray(3, 3)) << EnvelopeError::InvalidUtf8;
}

void TestEnvelope::openFailures()
{
    QFETCH(QString, text);
    QFETCH(EnvelopeError, error);

    const auto opened = openEnvelope(QStringLiteral("pw"), text);
    QVERIFY(!opened.ok());
    QCOMPARE(opened.error(), error);
}

void TestEnvelope::faultsOfLongEnvelopesInOrder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EnvelopeError>("error");

    // Envelopes long enough to be read in many slices, with a UTF-8 fault in
    // the first one: every fault of the text, its length or its padding found
    // later must still be the one reported, as for a text read whole.
    const QString pw = QStringLiteral("pw");
    // 0xFF never occurs in valid UTF-8, so the fault is the very first byte.
    const QByteArray badStart = QByteArray("\xff") + QByteArray(40000 - 1, 'a'); // 40000 bytes
    // 40000 + 16 ciphertext bytes plus 16 of IV make 40032, a multiple of 3, so the envelope is
    // 53376 characters with no '='.
    const QString badUtf8 = envelopeAround(pw, badStart + QByteArray(16, 16)); // 40032 bytes: no "="
    // The UTF-8 fault is met first, yet the character above U+00FF must be the error reported, as
    // it would be for a text read whole.
    QTest::newRow("bad UTF-8 early, character above U+00FF at the end")
        << badUtf8 + QChar(0x0100) << EnvelopeError::CharacterAboveLatin1;
    QTest::newRow("bad UTF-8 early, cut inside the last group")
        << badUtf8.left(badUtf8.size() - 1) << EnvelopeError::IncompleteBase64;
    // Four characters are one whole group of 3 bytes, leaving 40013 ciphertext bytes, which is not
    // a multiple of 16.
    QTest::newRow("bad UTF-8 early, three bytes cut off")
        << badUtf8.left(badUtf8.size() - 4) << EnvelopeError::BadCiphertextLength;
    // 40000 + 15 + 1 = 40016 bytes, ending in 0.
    QTest::newRow("bad UTF-8 early, padding byte 0")
        << envelopeAround(pw, badStart + QByteArray(15, 'b') + bytesOf({0})) << EnvelopeError::BadPadding;
    // The bytes before the final 200 are 'b', so the run of 200 equal bytes that the value asks
    // for is not there.
    QTest::newRow("bad UTF-8 early, padding longer than 255 held bytes")
        << envelopeAround(pw, badStart + QByteArray(15, 'b') + bytesOf({200})) << EnvelopeError::BadPadding;
    QTest::newRow("bad UTF-8 early, sound otherwise") << badUtf8 << EnvelopeError::InvalidUtf8;
    QTest::newRow("bad UTF-8 far into the text")
        << envelopeAround(pw, QByteArray(30000, 'a') + "\xc0\xaf" + QByteArray(30000 - 2, 'a') + QByteArray(16, 16))
        << EnvelopeError::InvalidUtf8;
    // 299995 + 2 + 3 = 300000 bytes, or 18750 blocks. The three 3s are sound padding but cut the
    // three-byte sequence after two bytes.
    QTest::newRow("UTF-8 cut by the padding after 299995 bytes")
        << envelopeAround(pw, QByteArray(299995, 'a') + "\xe2\x82" + bytesOf({3, 3, 3})) << EnvelopeError::InvalidUtf8;
}

void TestEnvelope::faultsOfLongEnvelopesInOrder()
{
    QFETCH(QString, text);
    QFETCH(EnvelopeError, error);

    const auto opened = openEnvelope(QStringLiteral("pw"), text);
    QVERIFY(!opened.ok());
    QCOMPARE(opened.error(), error);
}

void TestEnvelope::longTextsBothWaysWithOpensslTool_data()
{
    QTest::addColumn<QString>("plaintext");

    // Characters of one to four UTF-8 bytes at every offset, so that the
    // slices of sealing and opening cut sequences, pairs and blocks anywhere.
    const QStringList characters {QStringLiteral("a"), QStringLiteral("\u00e9"), QStringLiteral("\u20ac"),
        QStringLiteral("\U0001F642"), QStringLiteral("b"), QStringLiteral("c")};
    QString shifting;
    // Appends growing prefixes of the list, one to six entries, then starts over, until at least
    // 200000 UTF-16 units are reached. The emoji counts as two units and four bytes.
    for (int i = 0; shifting.size() < 200000; ++i) {
        shifting += characters.mid(0, i % characters.size() + 1).join(QString());
    }
    QTest::newRow("mixed widths, 200000 units") << shifting;
    // 50000 emoji make 100000 units and 200000 UTF-8 bytes.
    QTest::newRow("pairs only, 100000") << QStringLiteral("\U0001F642").repeated(50000);
    QTest::newRow("three-byte characters, 70001") << QString(70001, QChar(0x20AC));
    // 8 * 1024 + 1 = 8193 one-byte characters.
    QTest::newRow("ASCII, one slice and one unit") << QString(8 * 1024 + 1, QLatin1Char('z'));
    QTest::newRow("ASCII, 1 MiB minus one") << QString(1024 * 1024 - 1, QLatin1Char('k'));
}

void TestEnvelope::longTextsBothWaysWithOpensslTool()
{
    QFETCH(QString, plaintext);

    const QString pw = QStringLiteral("long");
    const QString envelope = sealEnvelope(pw, plaintext).value();
    // envelopeLength of the UTF-8 size must predict the exact length, which ties the formula to
    // real output.
    QCOMPARE(envelope.size(), envelopeLength(plaintext.toUtf8().size()));
    const QByteArray bytes
        = runOpenssl({QStringLiteral("base64"), QStringLiteral("-d"), QStringLiteral("-A")}, envelope.toLatin1());
    QCOMPARE(runOpenssl(opensslCipherArguments(pw, bytes.left(16), true, false), bytes.mid(16)), plaintext.toUtf8());

    // And back: the tool's envelope of the same text, wrapped in lines.
    const QByteArray ciphertext = runOpenssl(opensslCipherArguments(pw, kFixedIv, false, false), plaintext.toUtf8());
    // The tool wraps its Base64 into lines, so this also checks that long wrapped envelopes open.
    const auto opened
        = openEnvelope(pw, QString::fromLatin1(runOpenssl({QStringLiteral("base64")}, kFixedIv + ciphertext)));
    QVERIFY(opened.ok());
    QCOMPARE(opened.value(), plaintext);
}

void TestEnvelope::strictUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    const auto good = [](const char* name, const QByteArray& bytes, const QString& text) {
        QTest::newRow(name) << bytes << true << text;
    };
    const auto bad
        = [](const char* name, const QByteArray& bytes) { QTest::newRow(name) << bytes << false << QString(); };

    // Boundaries of each sequence length, RFC 3629 section 4.
    good("empty", QByteArray(), QString());
    // An embedded NUL is a valid one-byte character and must be kept, not treated as the end of
    // the text.
    good("ASCII with NUL", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QLatin1Char('b'));
    good("U+0080", bytesOf({0xC2, 0x80}), QString(QChar(0x80)));
    good("U+07FF", bytesOf({0xDF, 0xBF}), QString(QChar(0x7FF)));
    good("U+0800", bytesOf({0xE0, 0xA0, 0x80}), QString(QChar(0x800)));
    good("U+D7FF", bytesOf({0xED, 0x9F, 0xBF}), QString(QChar(0xD7FF)));
    // U+D7FF and U+E000 surround the surrogate range, the one gap inside the three-byte sequences.
    good("U+E000", bytesOf({0xEE, 0x80, 0x80}), QString(QChar(0xE000)));
    good("U+FFFF", bytesOf({0xEF, 0xBF, 0xBF}), QString(QChar(0xFFFF)));
    good("U+10000", bytesOf({0xF0, 0x90, 0x80, 0x80}), QString::fromUcs4(U"\U00010000"));
    good("U+10FFFF", bytesOf({0xF4, 0x8F, 0xBF, 0xBF}), QString::fromUcs4(U"\U0010FFFF"));
    good("mixed",
        QByteArray("Gr\xc3\xbc\xc3\x9f"
                   "e \xf0\x9f\x99\x82!"),
        QStringLiteral("Grüße 🙂!"));
    // A leading byte-order mark comes back as U+FEFF rather than being dropped.
    good("byte-order mark kept", bytesOf({0xEF, 0xBB, 0xBF, 'h', 'i'}), QString(QChar(0xFEFF)) + QStringLiteral("hi"));

    bad("lone continuation byte", bytesOf({'a', 0x80, 'b'}));
    // Overlong forms, which use more bytes than the code point needs, are refused; C0 and C1 can
    // never start a valid sequence.
    bad("overlong NUL C0 80", bytesOf({0xC0, 0x80}));
    bad("overlong C1 BF", bytesOf({0xC1, 0xBF}));
    bad("overlong three bytes E0 80 80", bytesOf({0xE0, 0x80, 0x80}));
    bad("overlong three bytes E0 9F BF", bytesOf({0xE0, 0x9F, 0xBF}));
    bad("overlong four bytes F0 80 80 80", bytesOf({0xF0, 0x80, 0x80, 0x80}));
    bad("overlong four bytes F0 8F BF BF", bytesOf({0xF0, 0x8F, 0xBF, 0xBF}));
    // Surrogates encoded on their own, singly or as a pair, are refused.
    bad("high surrogate ED A0 80", bytesOf({0xED, 0xA0, 0x80}));
    bad("low surrogate ED BF BF", bytesOf({0xED, 0xBF, 0xBF}));
    bad("surrogate pair encoded as CESU-8", bytesOf({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x82}));
    // F4 90 80 80 lies above U+10FFFF, and lead bytes F5 and higher are never valid.
    bad("above U+10FFFF F4 90 80 80", bytesOf({0xF4, 0x90, 0x80, 0x80}));
    bad("lead F5", bytesOf({0xF5, 0x80, 0x80, 0x80}));
    bad("lead FE", bytesOf({0xFE}));
    bad("lead FF", bytesOf({0xFF}));
    // Sequences cut short at the end of input fail, as do lead bytes followed by anything other
    // than a continuation byte.
    bad("truncated two-byte sequence", bytesOf({'x', 0xC3}));
    bad("truncated three-byte sequence", bytesOf({0xE2, 0x82}));
    bad("truncated four-byte sequence", bytesOf({0xF0, 0x9F, 0x99}));
    bad("ASCII where a continuation belongs", bytesOf({0xC3, 0x41}));
    bad("third byte not a continuation", bytesOf({0xE2, 0x82, 0x28}));
    bad("fourth byte not a continuation", bytesOf({0xF0, 0x9F, 0x99, 0xC3}));
}

void TestEnvelope::strictUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    const std::optional<QString> decoded
        = decodeUtf8Strictly(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    QCOMPARE(decoded.has_value(), ok);
    if (ok) {
        QCOMPARE(*decoded, text);
    }

    // The same bytes inside an envelope, padded by hand.
    const int padding = 16 - bytes.size() % 16;
    // Zero bytes and 16 bytes both get 16 bytes of padding, so the blocks are always whole and
    // sound. Any failure must therefore come from the UTF-8 test alone.
    const auto opened = openEnvelope(QStringLiteral("pw"),
        envelopeAround(QStringLiteral("pw"), bytes + QByteArray(padding, static_cast<char>(padding))));
    QCOMPARE(opened.ok(), ok);
    if (ok) {
        QCOMPARE(opened.value(), text);
    } else {
        QCOMPARE(opened.error(), EnvelopeError::InvalidUtf8);
    }
}

void TestEnvelope::wrongPasswordFails()
{
    // Fixed IVs keep this deterministic: each of these fails the padding or the UTF-8 test.
    for (int i = 0; i < 16; ++i) {
        // Each IV is sixteen bytes equal to i, from 0 to 15.
        const QByteArray iv(16, static_cast<char>(i));
        // The 16-byte text gets a whole block of 16s as its padding.
        const QString envelope
            = sealEnvelopeWithIv(QStringLiteral("right"), QStringLiteral("a secret message"), iv).value();
        const auto opened = openEnvelope(QStringLiteral("wrong"), envelope);
        QVERIFY2(!opened.ok(), qPrintable(envelope));
        QVERIFY(opened.error() == EnvelopeError::BadPadding || opened.error() == EnvelopeError::InvalidUtf8);
        // A change of case or a trailing blank changes the UTF-8 bytes, and with them the key.
        QVERIFY(!openEnvelope(QStringLiteral("Right"), envelope).ok());
        QVERIFY(!openEnvelope(QStringLiteral("right "), envelope).ok());
    }
}

// An unpaired surrogate has no UTF-8 form. Sealing it as "?" would make
// "pass" + U+D800 and "pass?" the same password: both are refused instead.
void TestEnvelope::textsWithoutUtf8FormAreRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("plaintext");
    QTest::addColumn<EnvelopeError>("error");

    // Unpaired surrogate halves, one high and one low.
    const QChar high(0xD800);
    const QChar low(0xDC00);
    const QString pw = QStringLiteral("pass");
    QTest::newRow("password ends in a high surrogate")
        << pw + high << QStringLiteral("text") << EnvelopeError::PasswordNotEncodable;
    QTest::newRow("password holds a lone low surrogate")
        << QStringLiteral("a") + low + QStringLiteral("b") << QStringLiteral("text")
        << EnvelopeError::PasswordNotEncodable;
    // When both are broken the password is checked first, so its error is the one named.
    QTest::newRow("password and text both broken: the password is named")
        << pw + low << QString(high) << EnvelopeError::PasswordNotEncodable;
    QTest::newRow("text holds a high surrogate before a letter")
        << pw << QStringLiteral("a") + high + QStringLiteral("b") << EnvelopeError::TextNotEncodable;
    QTest::newRow("text holds a pair in the wrong order")
        << pw << QString(low) + high << EnvelopeError::TextNotEncodable;
    // Ends in 16384 units followed by a high surrogate with nothing after it to pair with.
    QTest::newRow("text ends in a high surrogate after a slice of 16384 units")
        << pw << QString(16384, QLatin1Char('a')) + high << EnvelopeError::TextNotEncodable;
}

void TestEnvelope::textsWithoutUtf8FormAreRefused()
{
    QFETCH(QString, password);
    QFETCH(QString, plaintext);
    QFETCH(EnvelopeError, error);

    const auto sealed = sealEnvelope(password, plaintext);
    QVERIFY(!sealed.ok());
    QCOMPARE(sealed.error(), error);

    // Opening reads the password the same way: it must not stand for its "?" form.
    QString withQuestionMark = password;
    // Replaces each surrogate with '?'. For the text-error rows the password has none, so it stays
    // the same.
    for (QChar& c : withQuestionMark) {
        if (c.isSurrogate()) {
            c = QLatin1Char('?');
        }
    }
    // Seals under the '?' form. If opening replaced surrogates the same way, the broken password
    // would open this envelope.
    const QString envelope = sealEnvelope(withQuestionMark, QStringLiteral("x")).value();
    const auto opened = openEnvelope(password, envelope);
    // A broken password must fail with PasswordNotEncodable; otherwise the password is unchanged
    // and opens x.
    if (error == EnvelopeError::PasswordNotEncodable) {
        QVERIFY(!opened.ok());
        QCOMPARE(opened.error(), EnvelopeError::PasswordNotEncodable);
    } else {
        QCOMPARE(opened.value(), QStringLiteral("x"));
    }

    // A whole pair is one character, and seals.
    QCOMPARE(
        openEnvelope(QStringLiteral("pw"), sealEnvelope(QStringLiteral("pw"), QStringLiteral("\U0001F642")).value())
            .value(),
        QStringLiteral("\U0001F642"));
}

// The envelope of a plaintext of about 805 MB would not fit in a QString:
// sealing fails with a value instead of ending the program.
void TestEnvelope::envelopeTooLargeForAStringFails_data()
{
    QTest::addColumn<qint64>("plaintextBytes");
    QTest::addColumn<bool>("fits");

    // 4 * ceil((16 + 16 * (floor(n / 16) + 1)) / 3) against 2^30 - 1.
    QTest::newRow("largest that fits") << Q_INT64_C(805306335) << true;
    // One more byte fills the block: the ciphertext is 805306352 bytes, plus 16 is 805306368,
    // exactly 268435456 groups, or 1073741824 characters, one past 2^30 - 1.
    QTest::newRow("one byte more") << Q_INT64_C(805306336) << false;
    // 64 MiB fits; it is checked only by the formula, since the early return below skips a real
    // seal.
    QTest::newRow("64 MiB") << Q_INT64_C(64) * 1024 * 1024 << true;
}

void TestEnvelope::envelopeTooLargeForAStringFails()
{
    QFETCH(qint64, plaintextBytes);
    QFETCH(bool, fits);

    QCOMPARE(envelopeLength(plaintextBytes) <= kMaxEnvelopeLength, fits);
    // 15 and 16 bytes give 44 and 64 characters, matching sizesAndPadding.
    QCOMPARE(envelopeLength(15), Q_INT64_C(44));
    QCOMPARE(envelopeLength(16), Q_INT64_C(64));
    if (fits) {
        return; // a 1 GiB-character envelope is not made here; sizesAndPadding checks the formula
    }
    // The real text: 1.6 GB of UTF-16, refused before the envelope is allocated.
    const QString plaintext(static_cast<int>(plaintextBytes), QLatin1Char('a'));
    // The refusal comes back as TextTooLarge in the result.
    const auto sealed = sealEnvelope(QStringLiteral("pw"), plaintext);
    QVERIFY(!sealed.ok());
    QCOMPARE(sealed.error(), EnvelopeError::TextTooLarge);
}

// Runs the tests without a GUI application object, since none of them shows a window.
QTEST_GUILESS_MAIN(TestEnvelope)
#include "tst_envelope.moc"
