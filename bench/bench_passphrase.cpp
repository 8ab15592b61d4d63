// One passphrase encryption and one decryption with a 2048-bit key, next to the
// openssl tool doing the same (`openssl pkeyutl`, a whole process each, whose
// start-up is measured apart) and to OpenSSL's own RSA primitive in this process.
//
// Usage: bench_passphrase [runs]   (25 by default)

#include "BenchSupport.h"
#include "crypto/KeyExport.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"

#include <openssl/rsa.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using namespace bench;

namespace {
// True only when the file opens and every byte is written. A short write counts as a failure, just
// like a failed open.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// OpenSSL's PKCS#1 v1.5 operation in process: the floor for either direction.
bool openSslInProcess(const RsaKeyValue& key, bool decrypt, const QByteArray& input)
{
    // A fresh context is made on each call, so each timed run also pays for creating the context
    // and setting the padding, not only for the RSA operation itself.
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new(RsaKeyAccess::evp(key), nullptr));
    // The decrypt flag picks the direction of the init call. Any step that returns 0 or less gives
    // false, and timeOnce receives that false.
    if (!context || (decrypt ? EVP_PKEY_decrypt_init(context.get()) : EVP_PKEY_encrypt_init(context.get())) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        return false;
    }
    // The 512 bytes hold the output of a key of up to 4096 bits; a 2048-bit key gives 256 bytes.
    // outSize goes in as the buffer's capacity and comes out as the length written.
    unsigned char out[512];
    size_t outSize = sizeof out;
    const auto* in = reinterpret_cast<const unsigned char*>(input.constData());
    const size_t inSize = static_cast<size_t>(input.size());
    return (decrypt ? EVP_PKEY_decrypt(context.get(), out, &outSize, in, inSize)
                    : EVP_PKEY_encrypt(context.get(), out, &outSize, in, inSize))
        > 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A count given on the command line is raised to at least 5. "3" gives 5, "100" gives 100, and
    // text that is not a number gives toInt's 0, so 5.
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 25;

    // The key is generated once, before any timing. If it fails, the check below stops the program
    // with status 1.
    const std::optional<RsaKeyValue> key = newRsaKeyPair(2048);
    QTemporaryDir folder;
    const QString privatePath = folder.filePath(QStringLiteral("private.pem"));
    const QString publicPath = folder.filePath(QStringLiteral("public.pem"));
    const QString plainPath = folder.filePath(QStringLiteral("passphrase.txt"));
    const QString cipherPath = folder.filePath(QStringLiteral("cipher.bin"));
    const QString passphrase = QStringLiteral("correct horse battery staple, and then some more words");
    if (!key || !writeFile(privatePath, toPemText(*key)) || !writeFile(publicPath, toPemText(publicPart(*key)))
        || !writeFile(plainPath, passphrase.toUtf8())) {
        std::fprintf(stderr, "cannot prepare the key files\n");
        return 1;
    }
    const RsaKeyValue publicKey = publicPart(*key);
    // The cipher is made once, outside the timings. Its hex form feeds decryptPassphrase, and its
    // raw bytes go to the tool's input file and to the in-process decryption.
    const QString cipherHex = encryptPassphrase(publicKey, passphrase).value();
    const QByteArray cipherBytes = QByteArray::fromHex(cipherHex.toLatin1());
    writeFile(cipherPath, cipherBytes);

    // In-process work first, interleaved so that both sides see the same
    // caches; the tool's processes after, since each spawn chills the caches.
    std::vector<double> ourEncrypt, ourDecrypt, toolEncrypt, toolDecrypt, startup, rawEncrypt, rawDecrypt;
    for (int i = 0; i < runs; ++i) {
        ourEncrypt.push_back(timeOnce([&] { return encryptPassphrase(publicKey, passphrase).ok(); }));
        // The UTF-8 conversion happens inside the timed lambda, so it is part of each in-process
        // encryption time.
        rawEncrypt.push_back(timeOnce([&] { return openSslInProcess(publicKey, false, passphrase.toUtf8()); }));
        ourDecrypt.push_back(timeOnce([&] { return decryptPassphrase(*key, cipherHex).ok(); }));
        rawDecrypt.push_back(timeOnce([&] { return openSslInProcess(*key, true, cipherBytes); }));
    }
    for (int i = 0; i < runs; ++i) {
        toolEncrypt.push_back(timeOnce([&] {
            // The tool uses the same PKCS#1 v1.5 padding as the in-process call, and reads the
            // plaintext file written above. Each call starts a whole openssl process.
            return runOpenSsl({QStringLiteral("pkeyutl"), QStringLiteral("-encrypt"), QStringLiteral("-pubin"),
                QStringLiteral("-inkey"), publicPath, QStringLiteral("-pkeyopt"),
                QStringLiteral("rsa_padding_mode:pkcs1"), QStringLiteral("-in"), plainPath});
        }));
        toolDecrypt.push_back(timeOnce([&] {
            return runOpenSsl({QStringLiteral("pkeyutl"), QStringLiteral("-decrypt"), QStringLiteral("-inkey"),
                privatePath, QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1"),
                QStringLiteral("-in"), cipherPath});
        }));
        // "openssl version" does no cryptography, so its time is the process start-up alone, the
        // share of the tool's figures that is not RSA work.
        startup.push_back(timeOnce([] { return runOpenSsl({QStringLiteral("version")}); }));
    }
    // Each of our operations is printed first, with the OpenSSL in-process figure and the tool's
    // figure indented under it, so the three can be read side by side.
    print("encryptPassphrase (RSA-2048)", runs, summarise(ourEncrypt));
    print("  OpenSSL PKCS#1 encrypt, in process", runs, summarise(rawEncrypt));
    print("  openssl pkeyutl -encrypt (process)", runs, summarise(toolEncrypt));
    print("decryptPassphrase (RSA-2048)", runs, summarise(ourDecrypt));
    print("  OpenSSL PKCS#1 decrypt, in process", runs, summarise(rawDecrypt));
    print("  openssl pkeyutl -decrypt (process)", runs, summarise(toolDecrypt));
    print("openssl version (process start-up)", runs, summarise(startup));
    return 0;
}
