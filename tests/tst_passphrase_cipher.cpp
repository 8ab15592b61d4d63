// The passphrase cipher checked against the openssl command-line tool: ciphers we
// make open with `openssl pkeyutl` (PKCS#1 v1.5), ciphers it makes open with our
// code, and blocks of any layout built by hand and encrypted raw by the tool.

#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/PassphraseCipherInternal.h"
#include "support/OpenSslKeyFile.h"
#include "support/Tools.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <map>
#include <optional>

namespace {

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OpenSslDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OpenSslDeleter<OSSL_PARAM, OSSL_PARAM_free>>;

// Names each failure for the test output; "?" covers a value none of the cases match.
const char* failureName(PassphraseCipherFailure failure)
{
    switch (failure) {
    case PassphraseCipherFailure::PlaintextTooLong:
        return "PlaintextTooLong";
    case PassphraseCipherFailure::NotEncodable:
        return "NotEncodable";
    case PassphraseCipherFailure::NotHex:
        return "NotHex";
    case PassphraseCipherFailure::ExceedsMaximumLength:
        return "ExceedsMaximumLength";
    case PassphraseCipherFailure::NotValidCipher:
        return "NotValidCipher";
    case PassphraseCipherFailure::WrongPrivateKey:
        return "WrongPrivateKey";
    case PassphraseCipherFailure::KeyTooLarge:
        return "KeyTooLarge";
    case PassphraseCipherFailure::EncryptionFailed:
        return "EncryptionFailed";
    }
    return "?";
}

// "ok" or the failure's name, so that a mismatch shows both sides readably.
QByteArray outcome(const Result<QString, PassphraseCipherFailure>& result)
{
    // A Result converts to true on success, so a failed comparison prints both sides readably, for
    // instance "ok" against "NotHex".
    return result ? QByteArrayLiteral("ok") : QByteArray(failureName(result.error()));
}

// Expected outcomes in the tables: success, or the failure's name.
const QByteArray succeeds = QByteArrayLiteral("ok");

// Gives the same string outcome() produces for that failure, so table entries compare equal to it.
QByteArray fails(PassphraseCipherFailure failure)
{
    return QByteArray(failureName(failure));
}

// A key made straight from its numbers, for shapes no key generator makes. With d
// it counts as having a private part.
std::optional<RsaKeyValue> keyFromNumbers(const BIGNUM* n, const BIGNUM* e, const BIGNUM* d = nullptr)
{
    // Pushes n and e, plus d when given, into an OpenSSL parameter list; any failing step yields
    // nullopt.
    ParamBldPtr builder(OSSL_PARAM_BLD_new());
    if (!builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e)
        || (d && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_D, d))) {
        return std::nullopt;
    }
    ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    // With d the numbers are imported as a key pair, otherwise as a public key only.
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0
        || EVP_PKEY_fromdata(context.get(), &raw, d ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        return std::nullopt;
    }
    // The EVP key takes ownership of raw; the flag records whether a private part is present.
    return RsaKeyAccess::fromEvp(EvpPkeyPtr(raw), d != nullptr);
}

// n = 2^(bits - 1) + 2^(bits / 2) + 1 (odd and exactly `bits` long) plus `add`.
BignumPtr numberOfBits(int bits, long add = 0)
{
    // Example for 1024 bits: bit 1023 makes the number exactly 1024 bits long, bit 512 is set as
    // well, and adding 1 makes it odd; an add of 1 then makes it even, as
    // keysTheRsaPrimitiveRefuses needs.
    BignumPtr n(BN_new());
    BN_zero(n.get());
    BN_set_bit(n.get(), bits - 1);
    BN_set_bit(n.get(), bits / 2);
    BN_add_word(n.get(), 1);
    if (add > 0) {
        BN_add_word(n.get(), static_cast<BN_ULONG>(add));
    } else if (add < 0) {
        // A negative add subtracts its magnitude.
        BN_sub_word(n.get(), static_cast<BN_ULONG>(-add));
    }
    return n;
}

BignumPtr word(BN_ULONG value)
{
    BignumPtr number(BN_new());
    BN_set_word(number.get(), value);
    return number;
}

QString repeated(const QString& unit, int count)
{
    return unit.repeated(count);
}

QString hexOf(const QByteArray& bytes)
{
    // toHex gives lower-case digits, the form the cipher side's output is checked to have.
    return QString::fromLatin1(bytes.toHex());
}

// 00 02, padding bytes of the given length (all 0x5a), 00, then the message.
QByteArray typeTwoBlock(int k, int paddingLength, const QByteArray& message)
{
    // Example: k 128, eight padding bytes and a 117-byte message give 2 + 8 + 1 + 117 = 128 bytes,
    // so nothing is inserted. A block longer than k is returned unchanged.
    QByteArray block;
    block.append('\0').append('\x02').append(QByteArray(paddingLength, '\x5a')).append('\0').append(message);
    // Pad the message side so the block has k bytes, the filler going before the
    // separator so the layout under test stays as described.
    if (block.size() < k) {
        // Inserted at index 2, right after 00 02, so a short message gets more padding than asked
        // for: "leading" with eight padding bytes gives 2 + 8 + 1 + 7 = 18 bytes, and the 110
        // added make 118 padding bytes.
        block.insert(2, QByteArray(k - block.size(), '\x5a'));
    }
    return block;
}

} // namespace

// initTestCase makes the keys once with the openssl tool in a temporary folder and stores them by
// name: "1024", "2048" and "other", each also as "-public" without its private part. Every test
// that runs the tool needs it on the path.
class PassphraseCipherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void ourCiphersOpenWithOpenSsl_data();
    void ourCiphersOpenWithOpenSsl();
    void openSslCiphersOpenWithUs_data();
    void openSslCiphersOpenWithUs();
    void lengthLimits_data();
    void lengthLimits();
    void textWithoutUtf8Form_data();
    void textWithoutUtf8Form();
    void paddingComesFromTheRandomSourceWithoutZeros();
    void brokenRandomSourceFailsEncryption();
    void hexReadingRule_data();
    void hexReadingRule();
    void orderOfChecks_data();
    void orderOfChecks();
    void blockLayout_data();
    void blockLayout();
    void cipherForAnotherKeyIsRefused();
    void keyOf8192BitsRefusesEveryCipher();
    void largestKeyForPassphrases_data();
    void largestKeyForPassphrases();
    void keysTheRsaPrimitiveRefuses();

private:
    // map::at throws for a name that was not loaded.
    const RsaKeyValue& key(const QString& name) const { return m_keys.at(name); }
    QString privatePem(int bits) const { return m_dir.filePath(QStringLiteral("private%1.pem").arg(bits)); }
    QString publicPem(int bits) const { return m_dir.filePath(QStringLiteral("public%1.pem").arg(bits)); }
    // Every name not starting with "2048" maps to 1024, "other" included, which then selects the
    // 1024-bit key's files.
    int bitsOf(const QString& keyName) const { return keyName.startsWith(QLatin1String("2048")) ? 2048 : 1024; }

    // The cipher is passed as the tool's input; padding "pkcs1" opens a padded cipher and "none"
    // returns the raw k-byte block.
    ToolResult openSslDecrypt(int bits, const QByteArray& cipher, const char* padding) const;
    ToolResult openSslEncrypt(int bits, const QByteArray& input, const char* padding) const;

    QTemporaryDir m_dir;
    std::map<QString, RsaKeyValue> m_keys;
    // A cipher of the 1024-bit key made by the openssl tool, and its message.
    QString m_cipher1024;
    QString m_cipher1024Message;
};

ToolResult PassphraseCipherTest::openSslDecrypt(int bits, const QByteArray& cipher, const char* padding) const
{
    return runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"), privatePem(bits),
            QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:") + QLatin1String(padding)},
        cipher);
}

ToolResult PassphraseCipherTest::openSslEncrypt(int bits, const QByteArray& input, const char* padding) const
{
    return runTool(QStringLiteral("openssl"),
        {QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
            publicPem(bits), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:") + QLatin1String(padding)},
        input);
}

void PassphraseCipherTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // 1024 and 2048 bits, plus a second 1024-bit pair (3000 in the file names) that
    // plays the partner whose key is not the one loaded.
    for (int bits : {1024, 2048, 3000}) {
        // 3000 only tags the second key's files; that key has 1024 bits.
        const int size = bits == 3000 ? 1024 : bits;
        const ToolResult made = runTool(QStringLiteral("openssl"),
            {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                QStringLiteral("rsa_keygen_bits:%1").arg(size), QStringLiteral("-out"), privatePem(bits)});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        const ToolResult exported = runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-in"), privatePem(bits), QStringLiteral("-pubout"),
                QStringLiteral("-out"), publicPem(bits)});
        QVERIFY2(exported.exitCode == 0, exported.err.constData());

        const auto privateKey = readPemFile(privatePem(bits), true);
        const auto publicKey = readPemFile(publicPem(bits), false);
        QVERIFY(privateKey && publicKey);
        // 1024 bits give k = 128 bytes and 2048 give 256, the sizes the rest of the tests rely on.
        QCOMPARE(privateKey->sizeInBytes(), size / 8);
        const QString name = bits == 3000 ? QStringLiteral("other") : QString::number(bits);
        m_keys.emplace(name, *privateKey);
        m_keys.emplace(name + QStringLiteral("-public"), *publicKey);
    }

    m_cipher1024Message = QStringLiteral("correct horse battery staple");
    // One cipher made by the tool, shared by the hex-reading and order-of-checks rows; its 128
    // bytes become 256 hex digits.
    const ToolResult cipher = openSslEncrypt(1024, m_cipher1024Message.toUtf8(), "pkcs1");
    QVERIFY2(cipher.exitCode == 0, cipher.err.constData());
    QCOMPARE(cipher.out.size(), 128);
    m_cipher1024 = hexOf(cipher.out);
}

void PassphraseCipherTest::ourCiphersOpenWithOpenSsl_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("passphrase");

    // The final rows fill each key to its limit of k - 11 bytes: 117 for k = 128 and 245 for k =
    // 256.
    for (const QString& size : {QStringLiteral("1024"), QStringLiteral("2048")}) {
        const QString pub = size + QStringLiteral("-public");
        QTest::addRow("%s ascii", qPrintable(size)) << pub << QStringLiteral("open sesame, said the partner");
        QTest::addRow("%s blanks at both ends", qPrintable(size)) << pub << QStringLiteral("  spaced out \t");
        QTest::addRow("%s non-ascii", qPrintable(size)) << pub << QStringLiteral("Grüße, 東京 € \U0001F600 naïve");
        QTest::addRow("%s line break and nul", qPrintable(size))
            << pub << (QStringLiteral("line one\nline two") + QChar(u'\0') + QStringLiteral("end"));
        QTest::addRow("%s empty", qPrintable(size)) << pub << QString();
        // The bare size names the key with its private part, which must encrypt as well.
        QTest::addRow("%s key with private part", qPrintable(size))
            << size << QStringLiteral("private keys encrypt too");
    }
    QTest::newRow("1024 longest ascii") << QStringLiteral("1024-public") << repeated(QStringLiteral("x"), 117);
    QTest::newRow("2048 longest ascii") << QStringLiteral("2048-public") << repeated(QStringLiteral("y"), 245);
}

// The form of the cipher text, and that OpenSSL's PKCS#1 v1.5 decryption opens it.
void PassphraseCipherTest::ourCiphersOpenWithOpenSsl()
{
    QFETCH(QString, keyName);
    QFETCH(QString, passphrase);
    const RsaKeyValue& publicKey = key(keyName);
    const int k = publicKey.sizeInBytes();

    const auto first = encryptPassphrase(publicKey, passphrase);
    // Two encryptions of one text, to show the padding differs each time.
    const auto second = encryptPassphrase(publicKey, passphrase);
    QCOMPARE(outcome(first), QByteArrayLiteral("ok"));
    QCOMPARE(outcome(second), QByteArrayLiteral("ok"));
    // Two hex digits for each of k bytes, so a cipher whose value has leading zero bytes still has
    // full length.
    QCOMPARE(first.value().size(), 2 * k);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(first.value()).hasMatch(), qPrintable(first.value()));
    QVERIFY2(first.value() != second.value(), "random padding must make each cipher different");

    for (const auto* cipher : {&first, &second}) {
        // Opened first with PKCS#1 v1.5 padding, so the tool checks the layout itself.
        const ToolResult opened
            = openSslDecrypt(bitsOf(keyName), QByteArray::fromHex(cipher->value().toLatin1()), "pkcs1");
        QVERIFY2(opened.exitCode == 0, opened.err.constData());
        QCOMPARE(opened.out, passphrase.toUtf8());

        // The block itself, opened raw: 00 02, at least eight random bytes none
        // of which is zero, 00, then the message.
        const ToolResult raw = openSslDecrypt(bitsOf(keyName), QByteArray::fromHex(cipher->value().toLatin1()), "none");
        QVERIFY2(raw.exitCode == 0, raw.err.constData());
        const QByteArray message = passphrase.toUtf8();
        // The separator sits just before the message. Example with k 128: the empty passphrase
        // puts it at 127, the 117-byte row at 10, leaving exactly eight padding bytes at indexes 2
        // to 9.
        const int separator = k - message.size() - 1;
        QCOMPARE(raw.out.size(), k);
        QCOMPARE(raw.out.left(2).toHex(), QByteArray("0002"));
        QVERIFY(separator >= 2 + 8);
        QVERIFY2(!raw.out.mid(2, separator - 2).contains('\0'), raw.out.toHex().constData());
        QCOMPARE(raw.out.at(separator), '\0');
        QCOMPARE(raw.out.mid(separator + 1), message);

        // Decrypted with the private key of the size whose public part encrypted it.
        const auto ours = decryptPassphrase(key(QString::number(bitsOf(keyName))), cipher->value());
        QCOMPARE(outcome(ours), QByteArrayLiteral("ok"));
        QCOMPARE(ours.value(), passphrase);
    }
}

void PassphraseCipherTest::openSslCiphersOpenWithUs_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("passphrase");

    for (int bits : {1024, 2048}) {
        QTest::addRow("%d ascii", bits) << bits << QByteArray("a shared secret") << QStringLiteral("a shared secret");
        QTest::addRow("%d empty", bits) << bits << QByteArray() << QString();
        QTest::addRow("%d non-ascii", bits)
            << bits << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91") << QStringLiteral("café € \U0001F511");
        QTest::addRow("%d nul inside", bits)
            << bits << QByteArray("a\0b", 3) << (QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"));
        QTest::addRow("%d byte order mark is kept", bits)
            << bits << QByteArray("\xef\xbb\xbfmark") << (QChar(0xfeff) + QStringLiteral("mark"));
        // k - 11 bytes: 117 for 1024 bits and 245 for 2048, the most PKCS#1 v1.5 padding leaves
        // room for.
        const int longest = bits / 8 - 11;
        QTest::addRow("%d longest", bits) << bits << QByteArray(longest, 'z') << QString(longest, QChar(u'z'));
    }
}

void PassphraseCipherTest::openSslCiphersOpenWithUs()
{
    QFETCH(int, bits);
    QFETCH(QByteArray, message);
    QFETCH(QString, passphrase);

    const ToolResult cipher = openSslEncrypt(bits, message, "pkcs1");
    QVERIFY2(cipher.exitCode == 0, cipher.err.constData());
    // The tool's cipher is k bytes, bits / 8.
    QCOMPARE(cipher.out.size(), bits / 8);

    // hexOf gives the same lower-case form the cipher side produces.
    const auto opened = decryptPassphrase(key(QString::number(bits)), hexOf(cipher.out));
    QCOMPARE(outcome(opened), QByteArrayLiteral("ok"));
    QCOMPARE(opened.value(), passphrase);
}

void PassphraseCipherTest::lengthLimits_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<QByteArray>("expected");

    // Byte counts behind the rows: 81 euros are 243 bytes, so two ASCII letters reach 245 and
    // three exceed it; 61 keys are 244 bytes plus one letter.
    const QString euro = QStringLiteral("€"); // three UTF-8 bytes
    const QString key = QStringLiteral("\U0001F511"); // four UTF-8 bytes, two UTF-16 units
    const auto tooLong = fails(PassphraseCipherFailure::PlaintextTooLong);

    QTest::newRow("2048: 245 bytes") << QStringLiteral("2048-public") << repeated(QStringLiteral("a"), 245) << succeeds;
    QTest::newRow("2048: 246 bytes") << QStringLiteral("2048-public") << repeated(QStringLiteral("a"), 246) << tooLong;
    QTest::newRow("2048: 117 three-byte characters") << QStringLiteral("2048-public") << repeated(euro, 117) << tooLong;
    QTest::newRow("2048: 81 three-byte characters and 2 ascii (245 bytes)")
        << QStringLiteral("2048-public") << repeated(euro, 81) + QStringLiteral("ab") << succeeds;
    QTest::newRow("2048: 81 three-byte characters and 3 ascii (246 bytes)")
        << QStringLiteral("2048-public") << repeated(euro, 81) + QStringLiteral("abc") << tooLong;
    QTest::newRow("2048: 61 four-byte characters and 1 ascii (245 bytes)")
        << QStringLiteral("2048-public") << repeated(key, 61) + QStringLiteral("a") << succeeds;
    QTest::newRow("2048: 62 four-byte characters (248 bytes)")
        << QStringLiteral("2048-public") << repeated(key, 62) << tooLong;
    QTest::newRow("1024: 117 ascii") << QStringLiteral("1024-public") << repeated(QStringLiteral("b"), 117) << succeeds;
    QTest::newRow("1024: 118 ascii") << QStringLiteral("1024-public") << repeated(QStringLiteral("b"), 118) << tooLong;
    QTest::newRow("1024: 39 three-byte characters (117 bytes)")
        << QStringLiteral("1024-public") << repeated(euro, 39) << succeeds;
    QTest::newRow("1024: 40 three-byte characters (120 bytes)")
        << QStringLiteral("1024-public") << repeated(euro, 40) << tooLong;
}

// The limit is k - 11 bytes of UTF-8, whatever the number of characters.
void PassphraseCipherTest::lengthLimits()
{
    QFETCH(QString, keyName);
    QFETCH(QString, passphrase);
    QFETCH(QByteArray, expected);

    // The limit counts UTF-8 bytes: 117 euros are 117 characters yet 351 bytes, refused for a
    // 2048-bit key.
    const auto cipher = encryptPassphrase(key(keyName), passphrase);
    QCOMPARE(outcome(cipher), expected);
    // Only a successful cipher is handed to the tool.
    if (cipher) {
        const ToolResult opened
            = openSslDecrypt(bitsOf(keyName), QByteArray::fromHex(cipher.value().toLatin1()), "pkcs1");
        QVERIFY2(opened.exitCode == 0, opened.err.constData());
        QCOMPARE(opened.out, passphrase.toUtf8());
    }
}

void PassphraseCipherTest::textWithoutUtf8Form_data()
{
    QTest::addColumn<QString>("passphrase");

    // Lone UTF-16 surrogate code units, which have no UTF-8 form on their own.
    const QChar high(0xd83d);
    const QChar low(0xdd11);
    QTest::newRow("high surrogate at the end") << QStringLiteral("a perfectly fine start") + high;
    QTest::newRow("high surrogate before a letter") << QStringLiteral("abc") + high + QStringLiteral("def");
    QTest::newRow("low surrogate alone") << QString(low) + QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QTest::newRow("pair in the wrong order") << QStringLiteral("x") + low + high + QStringLiteral("x");
    QTest::newRow("two high surrogates") << QString(high) + high + low;
    // Not encodable is found before the length: this text is also far too long.
    QTest::newRow("too long as well") << repeated(QStringLiteral("a"), 400) + high;
}

void PassphraseCipherTest::textWithoutUtf8Form()
{
    QFETCH(QString, passphrase);
    // A key without and one with a private part refuse the text the same way.
    for (const QString& keyName : {QStringLiteral("1024-public"), QStringLiteral("2048")}) {
        QCOMPARE(outcome(encryptPassphrase(key(keyName), passphrase)), QByteArrayLiteral("NotEncodable"));
    }
}

// A known answer: with the random bytes fixed, the block must be exactly
// 00 02 PS 00 M with PS the drawn bytes minus the zeros, and the cipher must equal
// what OpenSSL's raw RSA makes of that block.
void PassphraseCipherTest::paddingComesFromTheRandomSourceWithoutZeros()
{
    const RsaKeyValue& publicKey = key(QStringLiteral("1024-public"));
    const int k = publicKey.sizeInBytes();
    const QByteArray message("known answer \xe2\x82\xac");
    const QString passphrase = QString::fromUtf8(message);

    // Every fifth byte of the stream is zero; the first draw is zeros only.
    QByteArray stream(16, '\0');
    for (int i = 0; stream.size() < 1000; ++i) {
        // The non-zero values run from 1 to 255, since (i * 37) % 255 is at most 254.
        stream.append(i % 5 == 0 ? '\0' : static_cast<char>(1 + (i * 37) % 255));
    }
    int position = 0;
    int draws = 0;
    // The first call returns zeros for any count but advances only over the stream's 16 leading
    // zeros; later calls copy count bytes in order from the stream.
    const RandomSource scripted = [&](unsigned char* out, int count) {
        ++draws;
        const int take = draws == 1 ? qMin(count, 16) : count;
        if (draws == 1) {
            std::memset(out, 0, static_cast<size_t>(count));
        }
        std::memcpy(out, stream.constData() + position, static_cast<size_t>(take));
        position += take;
        return true;
    };

    const auto cipher = passphrase_cipher_internal::encryptPassphraseWith(publicKey, passphrase, scripted);
    QCOMPARE(outcome(cipher), QByteArrayLiteral("ok"));
    // More than two draws shows that bytes drawn as zero were replaced by further draws.
    QVERIFY2(draws > 2, "zero bytes must be replaced by fresh draws");

    // The stream without its zeros gives the non-zero bytes in drawn order, which the padding must
    // be. Example: the 16-byte message leaves 128 - 16 - 3 = 109 padding bytes.
    QByteArray padding = stream;
    padding.replace('\0', QByteArray());
    padding.truncate(k - message.size() - 3);
    const QByteArray expectedBlock = QByteArray(1, '\0') + '\x02' + padding + '\0' + message;
    QCOMPARE(expectedBlock.size(), k);

    const ToolResult block = openSslDecrypt(1024, QByteArray::fromHex(cipher.value().toLatin1()), "none");
    QVERIFY2(block.exitCode == 0, block.err.constData());
    QCOMPARE(block.out.toHex(), expectedBlock.toHex());

    // Raw RSA uses no randomness, so the tool's cipher of the expected block equals ours only if
    // ours encrypted exactly that block.
    const ToolResult rawCipher = openSslEncrypt(1024, expectedBlock, "none");
    QVERIFY2(rawCipher.exitCode == 0, rawCipher.err.constData());
    QCOMPARE(cipher.value(), hexOf(rawCipher.out));
}

void PassphraseCipherTest::brokenRandomSourceFailsEncryption()
{
    const RsaKeyValue& publicKey = key(QStringLiteral("1024-public"));
    // A source reporting failure ends the encryption with EncryptionFailed rather than a cipher.
    const RandomSource failing = [](unsigned char*, int) { return false; };
    QCOMPARE(outcome(passphrase_cipher_internal::encryptPassphraseWith(publicKey, QStringLiteral("abc"), failing)),
        QByteArrayLiteral("EncryptionFailed"));

    // A source stuck on zero bytes must end in a failure, not in an endless loop.
    const RandomSource zeros = [](unsigned char* out, int count) {
        std::memset(out, 0, static_cast<size_t>(count));
        return true;
    };
    QCOMPARE(outcome(passphrase_cipher_internal::encryptPassphraseWith(publicKey, QStringLiteral("abc"), zeros)),
        QByteArrayLiteral("EncryptionFailed"));
}

void PassphraseCipherTest::hexReadingRule_data()
{
    QTest::addColumn<QString>("cipherText");
    QTest::addColumn<QByteArray>("expected");

    // The tool's 256-digit cipher, which every row that reads correctly must open to its message.
    const QString hex = m_cipher1024;
    const auto notHex = fails(PassphraseCipherFailure::NotHex);
    const auto notValid = fails(PassphraseCipherFailure::NotValidCipher);
    // Joins the two-digit pairs with the separator, so it never falls inside a pair.
    auto joinedPairs = [&hex](const QString& separator) {
        QStringList pairs;
        for (int i = 0; i < hex.size(); i += 2) {
            pairs << hex.mid(i, 2);
        }
        return pairs.join(separator);
    };
    // Cuts the digits into lines of the given width; an odd width splits a pair across a line
    // break.
    auto lines = [&hex](int width, const QString& lineBreak) {
        QStringList parts;
        for (int i = 0; i < hex.size(); i += width) {
            parts << hex.mid(i, width);
        }
        return parts.join(lineBreak);
    };

    QTest::newRow("as made") << hex << succeeds;
    QTest::newRow("upper case") << hex.toUpper() << succeeds;
    QTest::newRow("mixed case") << hex.left(100).toUpper() + hex.mid(100) << succeeds;
    QTest::newRow("lines of 64 digits") << lines(64, QStringLiteral("\n")) << succeeds;
    QTest::newRow("lines of 64 digits, CR LF")
        << lines(64, QStringLiteral("\r\n")) + QStringLiteral("\r\n") << succeeds;
    QTest::newRow("blank between pairs") << joinedPairs(QStringLiteral(" ")) << succeeds;
    QTest::newRow("every ASCII whitespace between pairs") << joinedPairs(QStringLiteral(" \t\n\v\f\r")) << succeeds;
    QTest::newRow("whitespace around") << QStringLiteral("\n\t  ") + hex + QStringLiteral(" \r\n\f") << succeeds;
    // Quoted by a mail reply, as an envelope may be: quote marks open a line.
    QTest::newRow("quoted with \"> \"") << QStringLiteral("> ") + lines(64, QStringLiteral("\n> ")) << succeeds;
    QTest::newRow("quoted twice, \">> \" and \"> > \"")
        << QStringLiteral(">> ") + lines(64, QStringLiteral("\r\n> > ")) + QStringLiteral("\r\n") << succeeds;
    QTest::newRow("quoted without blanks, after blank lines")
        << QStringLiteral(">\n>\n>") + lines(32, QStringLiteral("\n>")) << succeeds;
    QTest::newRow("quoted and indented, pairs spaced")
        << QStringLiteral("   >\t> ") + joinedPairs(QStringLiteral(" ")) << succeeds;

    // The rows show the rule: blanks and line breaks only between pairs, and quote marks only at a
    // line's start, before its first pair; anything else, or any split pair, is not hex.
    QTest::newRow("blank inside a pair") << hex.left(3) + QLatin1Char(' ') + hex.mid(3) << notHex;
    QTest::newRow("line break inside a pair") << lines(63, QStringLiteral("\n")) << notHex;
    QTest::newRow("odd digit at the end") << hex + QLatin1Char('0') << notHex;
    QTest::newRow("last digit missing") << hex.chopped(1) << notHex;
    QTest::newRow("letter beyond f") << hex.left(10) + QLatin1Char('g') + hex.mid(11) << notHex;
    QTest::newRow("full-width digit") << hex.left(10) + QChar(0xff10) + hex.mid(11) << notHex;
    QTest::newRow("no-break space between pairs") << joinedPairs(QString(QChar(0xa0))) << notHex;
    QTest::newRow("nul between pairs") << joinedPairs(QString(QChar(u'\0'))) << notHex;
    QTest::newRow("0x prefix") << QStringLiteral("0x") + hex << notHex;
    QTest::newRow("colons between pairs") << joinedPairs(QStringLiteral(":")) << notHex;
    // Holds characters that are not hex digits.
    QTest::newRow("a Base64 envelope") << QStringLiteral("q83vEjRWeJCrze8SNFZ4kP7cupiHZUMhEjRWeJCrze8=") << notHex;
    // A ">" anywhere but before a line's first pair is no quoting.
    QTest::newRow("\">\" after a line's first pair") << hex.left(64) + QStringLiteral(" > ") + hex.mid(64) << notHex;
    QTest::newRow("\">\" inside a pair") << hex.left(3) + QLatin1Char('>') + hex.mid(3) << notHex;
    QTest::newRow("quoted lines that break a pair")
        << QStringLiteral("> ") + lines(63, QStringLiteral("\n> ")) << notHex;
    QTest::newRow("\">\" at the end") << hex + QStringLiteral(" >") << notHex;
    QTest::newRow("another quote mark, \"| \"") << QStringLiteral("| ") + lines(64, QStringLiteral("\n| ")) << notHex;

    // Empty or blank text reads as zero bytes, which passes the hex reading and fails as a cipher
    // of the wrong length.
    QTest::newRow("empty") << QString() << notValid;
    QTest::newRow("whitespace only") << QStringLiteral(" \t\r\n ") << notValid;
}

void PassphraseCipherTest::hexReadingRule()
{
    QFETCH(QString, cipherText);
    QFETCH(QByteArray, expected);

    // Every row is opened with the 1024-bit key's private part.
    const auto opened = decryptPassphrase(key(QStringLiteral("1024")), cipherText);
    QCOMPARE(outcome(opened), expected);
    if (opened) {
        QCOMPARE(opened.value(), m_cipher1024Message);
    }
}

// Each row breaks one rule, and often later ones too, so the failure reported shows which check
// comes first; the numbered comments give that order.
void PassphraseCipherTest::orderOfChecks_data()
{
    QTest::addColumn<QString>("keyName");
    QTest::addColumn<QString>("cipherText");
    QTest::addColumn<QByteArray>("expected");

    const auto notHex = fails(PassphraseCipherFailure::NotHex);
    const auto tooLong = fails(PassphraseCipherFailure::ExceedsMaximumLength);
    const auto notValid = fails(PassphraseCipherFailure::NotValidCipher);
    const auto wrongKey = fails(PassphraseCipherFailure::WrongPrivateKey);
    // 256 and 512 digits confirm each modulus fills exactly k bytes.
    const QString n1024 = hexOf(key(QStringLiteral("1024")).modulus());
    const QString n2048 = hexOf(key(QStringLiteral("2048")).modulus());
    const QString valid1024 = m_cipher1024;
    QCOMPARE(n1024.size(), 256);
    QCOMPARE(n2048.size(), 512);

    // 1. hexadecimal, before anything else
    QTest::newRow("odd digits, key without private part")
        << QStringLiteral("1024-public") << valid1024 + QLatin1Char('a') << notHex;
    // 1024 good pairs then a bad digit: the hex fails before the 1024-byte size is looked at.
    QTest::newRow("2048 digits then a bad one")
        << QStringLiteral("2048") << repeated(QStringLiteral("ab"), 1024) + QLatin1Char('z') << notHex;
    // 2. the ceiling, before the key's size
    QTest::newRow("1024 bytes, 2048-bit key")
        << QStringLiteral("2048") << repeated(QStringLiteral("00"), 1024) << tooLong;
    // With the row above: 1024 bytes are refused for any key, even a 2048-bit one with k 256,
    // before the mismatch with k is checked; the 1023-byte row below reaches the next check.
    QTest::newRow("1024 bytes, key without private part")
        << QStringLiteral("1024-public") << repeated(QStringLiteral("ff"), 1024) << tooLong;
    // Blanks between pairs are read away, leaving 5000 bytes, over the ceiling.
    QTest::newRow("5000 bytes spaced") << QStringLiteral("1024") << repeated(QStringLiteral("12 "), 5000) << tooLong;
    // 3. exactly k bytes
    QTest::newRow("1023 bytes, 2048-bit key")
        << QStringLiteral("2048") << repeated(QStringLiteral("01"), 1023) << notValid;
    QTest::newRow("empty") << QStringLiteral("2048") << QString() << notValid;
    QTest::newRow("1024-bit cipher, 2048-bit key") << QStringLiteral("2048") << valid1024 << notValid;
    // A leading 00 keeps the value but makes 129 bytes, and exactly k bytes are required.
    QTest::newRow("k + 1 bytes") << QStringLiteral("1024") << QStringLiteral("00") + valid1024 << notValid;
    QTest::newRow("k - 1 bytes") << QStringLiteral("1024") << valid1024.mid(2) << notValid;
    // 4. below n
    QTest::newRow("c = n") << QStringLiteral("1024") << n1024 << notValid;
    // c equal to n is out of range whatever the case of its digits.
    QTest::newRow("c = n, upper case") << QStringLiteral("2048") << n2048.toUpper() << notValid;
    // The valid cipher under this key gives WrongPrivateKey, so this row shows the range is
    // checked before the private part.
    QTest::newRow("c = n, key without private part") << QStringLiteral("1024-public") << n1024 << notValid;
    // 256 bytes of ff are 2^2048 - 1, at least any 2048-bit n.
    QTest::newRow("c = all ones") << QStringLiteral("2048") << repeated(QStringLiteral("ff"), 256) << notValid;
    // 5. the private part
    QTest::newRow("valid cipher, key without private part") << QStringLiteral("1024-public") << valid1024 << wrongKey;
    // 6 and 7. the block
    QTest::newRow("c = 0") << QStringLiteral("1024") << repeated(QStringLiteral("00"), 128) << wrongKey;
    // 0 and 1 raised to any power stay 0 and 1, so these blocks never start with 00 02 and fail
    // the layout.
    QTest::newRow("c = 1") << QStringLiteral("2048") << repeated(QStringLiteral("00"), 255) + QStringLiteral("01")
                           << wrongKey;
    // The same cipher that fails without the private part opens with it.
    QTest::newRow("valid cipher") << QStringLiteral("1024") << valid1024 << succeeds;
}

void PassphraseCipherTest::orderOfChecks()
{
    QFETCH(QString, keyName);
    QFETCH(QString, cipherText);
    QFETCH(QByteArray, expected);
    QCOMPARE(outcome(decryptPassphrase(key(keyName), cipherText)), expected);
}

void PassphraseCipherTest::blockLayout_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("passphrase");

    // The blocks are sized for the 1024-bit key, k 128.
    const int k = 128;
    const auto wrongKey = fails(PassphraseCipherFailure::WrongPrivateKey);
    const auto notValid = fails(PassphraseCipherFailure::NotValidCipher);
    const QByteArray longest(k - 11, 'm');

    QTest::newRow("eight padding bytes, the least")
        << typeTwoBlock(k, 8, longest) << succeeds << QString(k - 11, QChar(u'm'));
    // Seven padding bytes with a 118-byte message fill 128 bytes; one short of the required eight,
    // the block is refused.
    QByteArray sevenBytes = typeTwoBlock(k, 7, QByteArray(k - 10, 'm'));
    QTest::newRow("seven padding bytes") << sevenBytes << wrongKey << QString();
    QByteArray zeroInPadding = typeTwoBlock(k, 8, longest);
    // Index 6 is the fifth padding byte, inside the first eight, none of which may be zero.
    zeroInPadding[6] = '\0';
    QTest::newRow("zero among the first eight padding bytes") << zeroInPadding << wrongKey << QString();
    QByteArray typeOne = typeTwoBlock(k, 8, QByteArray("signature-like"));
    typeOne[1] = '\x01';
    QTest::newRow("block type 1") << typeOne << wrongKey << QString();
    QByteArray leadingOne = typeTwoBlock(k, 8, QByteArray("leading"));
    leadingOne[0] = '\x01';
    QTest::newRow("first byte not zero") << leadingOne << wrongKey << QString();
    // 00 02 followed only by 0x33 bytes: no zero ends the padding.
    QByteArray noSeparator(k, '\x33');
    noSeparator[0] = '\0';
    noSeparator[1] = '\x02';
    QTest::newRow("no separator") << noSeparator << wrongKey << QString();

    // k - 3 padding bytes leave room only for the separator at index 127 and an empty message.
    QTest::newRow("separator in the last byte") << typeTwoBlock(k, k - 3, QByteArray()) << succeeds << QString();
    // The first zero after the padding ends it; later zeros stay in the message and decode as NUL
    // characters.
    QTest::newRow("later zeros belong to the message") << typeTwoBlock(k, 8, QByteArray("\0a\0b\0", 5)) << succeeds
                                                       << QString::fromUtf8(QByteArray("\0a\0b\0", 5).constData(), 5);
    QTest::newRow("byte order mark") << typeTwoBlock(k, 8, QByteArray("\xef\xbb\xbf!")) << succeeds
                                     << QString(QChar(0xfeff)) + QLatin1Char('!');
    QTest::newRow("highest code point") << typeTwoBlock(k, 8, QByteArray("\xf4\x8f\xbf\xbf")) << succeeds
                                        << QString::fromUcs4(U"\U0010FFFF");
    QTest::newRow("last before the surrogates")
        << typeTwoBlock(k, 8, QByteArray("\xed\x9f\xbf")) << succeeds << QString(QChar(0xd7ff));

    // Strict UTF-8: every one of these fails.
    const QList<QPair<const char*, QByteArray>> badUtf8 = {
        {"overlong nul", QByteArray("\xc0\x80")},
        {"overlong slash", QByteArray("\xc1\xaf")},
        {"overlong three bytes", QByteArray("\xe0\x80\xaf")},
        {"overlong four bytes", QByteArray("\xf0\x8f\xbf\xbf")},
        {"surrogate", QByteArray("\xed\xa0\x80")},
        {"encoded surrogate pair", QByteArray("\xed\xa0\xbd\xed\xb8\x80")},
        {"above U+10FFFF", QByteArray("\xf4\x90\x80\x80")},
        {"lead byte f5", QByteArray("\xf5\x80\x80\x80")},
        {"byte ff", QByteArray("ok\xff")},
        {"stray continuation", QByteArray("a\x80z")},
        {"cut short at the end", QByteArray("euro \xe2\x82")},
        {"lead byte then ascii", QByteArray("\xc3z")},
        {"latin-1 text", QByteArray("caf\xe9")},
    };
    // These blocks have a valid layout, so the failure is NotValidCipher for the text, not
    // WrongPrivateKey for the block.
    for (const auto& bad : badUtf8) {
        QTest::addRow("bad UTF-8: %s", bad.first) << typeTwoBlock(k, 8, bad.second) << notValid << QString();
    }
}

// Blocks of any layout, built by hand and encrypted raw by the openssl tool.
void PassphraseCipherTest::blockLayout()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, expected);
    QFETCH(QString, passphrase);
    // Raw encryption by the tool takes exactly k bytes.
    QCOMPARE(block.size(), 128);

    const ToolResult cipher = openSslEncrypt(1024, block, "none");
    QVERIFY2(cipher.exitCode == 0, cipher.err.constData());
    const auto opened = decryptPassphrase(key(QStringLiteral("1024")), hexOf(cipher.out));
    QCOMPARE(outcome(opened), expected);
    if (opened) {
        QCOMPARE(opened.value(), passphrase);
    }
}

void PassphraseCipherTest::cipherForAnotherKeyIsRefused()
{
    // Under the wrong key the block is random; about once in 65536 it starts with
    // 00 02 and might pass the layout check. Such a cipher is drawn again so the
    // test does not fail by chance, and so is one whose value is not below this
    // key's n (the tool refuses it; it is a "not a valid cipher" case, common
    // when the other key's n is the larger).
    std::optional<QString> cipher;
    // At most 64 draws; a cipher is kept only if the tool opens it raw with the 1024-bit key and
    // the block does not start with 00 02.
    for (int attempt = 0; attempt < 64 && !cipher; ++attempt) {
        const auto made = encryptPassphrase(key(QStringLiteral("other-public")), QStringLiteral("for the other one"));
        QVERIFY(made);
        const ToolResult block = openSslDecrypt(1024, QByteArray::fromHex(made.value().toLatin1()), "none");
        if (block.exitCode == 0 && !block.out.startsWith(QByteArray("\0\x02", 2))) {
            cipher = made.value();
        }
    }
    QVERIFY(cipher);
    QCOMPARE(outcome(decryptPassphrase(key(QStringLiteral("1024")), *cipher)), QByteArrayLiteral("WrongPrivateKey"));
    // The key it was made for opens it.
    const auto opened = decryptPassphrase(key(QStringLiteral("other")), *cipher);
    QCOMPARE(outcome(opened), QByteArrayLiteral("ok"));
    QCOMPARE(opened.value(), QStringLiteral("for the other one"));
}

// k = 1024 reaches the ceiling: every cipher of such a key is refused on its length,
// before any RSA work, so no passphrase is encrypted with it either: its cipher
// could never be decrypted. (Built from odd n; generating real 8192-bit keys
// takes minutes.)
void PassphraseCipherTest::keyOf8192BitsRefusesEveryCipher()
{
    // d only gives the key a private part; each decryption below stops on the cipher's length.
    const BignumPtr n = numberOfBits(8192);
    const BignumPtr e = word(65537);
    const BignumPtr d = word(12345);
    const auto bigKey = keyFromNumbers(n.get(), e.get(), d.get());
    QVERIFY(bigKey);
    // 8192 bits give k = 1024, which is exactly the ceiling.
    QCOMPARE(bigKey->sizeInBytes(), 1024);
    QVERIFY(hasPrivatePart(*bigKey));

    QVERIFY(!canEncryptPassphrasesWith(*bigKey));
    QCOMPARE(
        outcome(encryptPassphrase(*bigKey, QStringLiteral("would never decrypt"))), QByteArrayLiteral("KeyTooLarge"));
    // The public part is refused as well, even for the empty text.
    QCOMPARE(outcome(encryptPassphrase(publicPart(*bigKey), QString())), QByteArrayLiteral("KeyTooLarge"));
    // The cipher such a key would make (any k-byte block below n) is refused as well.
    const QString cipherOfItsSize = QStringLiteral("7f") + repeated(QStringLiteral("01"), 1023);
    // 1024 bytes starting with 7f lie below n, whose top byte is 80, yet the length alone refuses
    // them.
    QCOMPARE(outcome(decryptPassphrase(*bigKey, cipherOfItsSize)), QByteArrayLiteral("ExceedsMaximumLength"));
    QCOMPARE(outcome(decryptPassphrase(*bigKey, repeated(QStringLiteral("00"), 1024))),
        QByteArrayLiteral("ExceedsMaximumLength"));
    // 1023 bytes pass the ceiling but are not k, so NotValidCipher.
    QCOMPARE(
        outcome(decryptPassphrase(*bigKey, repeated(QStringLiteral("00"), 1023))), QByteArrayLiteral("NotValidCipher"));
}

// The largest key that passphrases are encrypted with has 8184 bits (k = 1023):
// its ciphers pass every length check of decryption. One bit more makes
// k = 1024, and it is refused.
void PassphraseCipherTest::largestKeyForPassphrases_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<QByteArray>("expected");
    // 8184 bits give k = 1023; 8185 and 8191 bits both round up to k = 1024.
    QTest::newRow("8184 bits") << 8184 << succeeds;
    QTest::newRow("8185 bits") << 8185 << fails(PassphraseCipherFailure::KeyTooLarge);
    QTest::newRow("8191 bits") << 8191 << fails(PassphraseCipherFailure::KeyTooLarge);
}

void PassphraseCipherTest::largestKeyForPassphrases()
{
    QFETCH(int, bits);
    QFETCH(QByteArray, expected);
    const BignumPtr n = numberOfBits(bits);
    const BignumPtr e = word(65537);
    const auto key = keyFromNumbers(n.get(), e.get());
    QVERIFY(key);
    // numberOfBits sets the top bit, so the key has exactly the requested size.
    QCOMPARE(key->bits(), bits);
    QCOMPARE(canEncryptPassphrasesWith(*key), expected == succeeds);
    const auto cipher = encryptPassphrase(*key, QStringLiteral("a passphrase for a large key"));
    QCOMPARE(outcome(cipher), expected);
    if (cipher) {
        // The length checks of decryption let it through: only the private
        // part, which this key lacks, is missing.
        QCOMPARE(cipher.value().size(), 2 * key->sizeInBytes());
        // A public-only key: the cipher passes hex, ceiling, length and range, and fails only on
        // the missing private part.
        QCOMPARE(outcome(decryptPassphrase(*key, cipher.value())), QByteArrayLiteral("WrongPrivateKey"));
    }
}

// Keys a pasted key text may carry but RSA cannot work with: a failure, never a crash.
void PassphraseCipherTest::keysTheRsaPrimitiveRefuses()
{
    const BignumPtr e = word(65537);
    const BignumPtr d = word(12345);

    // An add of 1 turns the odd n into an even one.
    const BignumPtr evenN = numberOfBits(1024, 1);
    const auto evenKey = keyFromNumbers(evenN.get(), e.get(), d.get());
    QVERIFY(evenKey);
    QCOMPARE(outcome(encryptPassphrase(*evenKey, QStringLiteral("even"))), QByteArrayLiteral("EncryptionFailed"));
    // 128 bytes of 01 lie below n, whose top bit is set, so the cipher passes every length and
    // range check and fails as WrongPrivateKey.
    QCOMPARE(outcome(decryptPassphrase(*evenKey, repeated(QStringLiteral("01"), 128))),
        QByteArrayLiteral("WrongPrivateKey"));

    // 16400 bits are 2050 bytes, well past the 1024-byte ceiling.
    const BignumPtr hugeN = numberOfBits(16400);
    const auto hugeKey = keyFromNumbers(hugeN.get(), e.get());
    QVERIFY(hugeKey);
    QCOMPARE(outcome(encryptPassphrase(*hugeKey, QStringLiteral("huge"))), QByteArrayLiteral("KeyTooLarge"));

    // A modulus too small for any block: nothing fits, not even the empty text.
    const BignumPtr tinyN = numberOfBits(64);
    // 64 bits give k = 8 bytes.
    const auto tinyKey = keyFromNumbers(tinyN.get(), e.get(), d.get());
    QVERIFY(tinyKey);
    // The layout alone needs 11 bytes, more than k, so even the empty text is too long.
    QCOMPARE(outcome(encryptPassphrase(*tinyKey, QString())), QByteArrayLiteral("PlaintextTooLong"));
    // Eight zero bytes have length k and value 0, which decrypts to 0, a block that cannot start
    // with 00 02.
    QCOMPARE(
        outcome(decryptPassphrase(*tinyKey, repeated(QStringLiteral("00"), 8))), QByteArrayLiteral("WrongPrivateKey"));
}

QTEST_GUILESS_MAIN(PassphraseCipherTest)
#include "tst_passphrase_cipher.moc"
