// Throughput of sealEnvelope and openEnvelope, set against what the cipher alone
// costs. Usage: bench_envelope [repetitions]
//
// In process, like with like: sealEnvelope and openEnvelope on whole texts in
// memory (UTF-16 to UTF-8, SHA-256, AES-256-CBC, Base64, the strict UTF-8
// check, the result as a QString) beside one AES-256-CBC pass over the same
// plaintext bytes through EVP, in memory too: the ratio says what the envelope
// costs on top of its cipher. Each is given at every vector level this
// processor has, the scalar loops being the reference.
//
// Processes, named as such: the openssl command-line tool over files of the
// same plaintext, with and without Base64 (-base64 -A), start-up and file
// reading and writing included. Set against the in-process figures they only
// tell the order of magnitude; scripts/bench.sh sets process against process.

#include "crypto/Envelope.h"
#include "crypto/SimdLevel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using envelope_internal::SimdLevel;

namespace {

// A text of exactly `bytes` UTF-8 bytes: lines of ASCII with some two- and
// three-byte characters, as a long message or note would hold.
QString makeText(int bytes)
{
    const QString line = QStringLiteral("Grüße aus Köln, 3 € für die Fähre – line of a long note.\n");
    const int lineBytes = line.toUtf8().size();
    QString text;
    text.reserve(bytes);
    int size = 0;
    while (size + lineBytes <= bytes) {
        text += line;
        size += lineBytes;
    }
    text += QString(bytes - size, QLatin1Char('x'));
    return text;
}

// Best of `repetitions` runs, in seconds.
double bestOf(int repetitions, const std::function<void()>& work)
{
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// One AES-256-CBC pass over `in` into `out` (no padding added: the plaintext
// is a whole number of blocks), as the envelope's cipher runs.
bool aesPass(bool encrypt, const unsigned char* key, const unsigned char* iv, const std::vector<unsigned char>& in,
    std::vector<unsigned char>& out)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(
        EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0;
    return context && EVP_CipherInit_ex2(context.get(), EVP_aes_256_cbc(), key, iv, encrypt ? 1 : 0, nullptr) == 1
        && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1
        && EVP_CipherUpdate(context.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) == 1
        && written == static_cast<int>(in.size());
}

bool runOpenssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double mibPerSecond(int megabytes, double seconds)
{
    return megabytes / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const QString password = QStringLiteral("benchmark password");
    const QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.constData());

    std::vector<SimdLevel> levels {SimdLevel::Scalar};
    for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
        if (static_cast<int>(level) <= static_cast<int>(envelope_internal::supportedSimdLevel())) {
            levels.push_back(level);
        }
    }

    std::printf("In process, best of %d; MiB of UTF-8 plaintext per second. The AES pass is one\n"
                "AES-256-CBC run over the same bytes in memory; ratio = envelope time / AES time.\n\n",
        repetitions);
    std::printf("  %5s  %-7s %12s %12s %8s   %12s %12s %8s\n", "MiB", "level", "seal MiB/s", "AES enc", "ratio",
        "open MiB/s", "AES dec", "ratio");
    const int sizes[] = {1, 4, 16, 64};
    for (const int megabytes : sizes) {
        const QString text = makeText(megabytes * 1024 * 1024);
        const QByteArray utf8 = text.toUtf8();
        // The AES pass takes the padded plaintext, as the envelope encrypts it.
        const int padding = 16 - utf8.size() % 16;
        std::vector<unsigned char> plain(utf8.cbegin(), utf8.cend());
        plain.insert(plain.end(), static_cast<size_t>(padding), static_cast<unsigned char>(padding));
        std::vector<unsigned char> cipher(plain.size());
        std::vector<unsigned char> back(plain.size());
        bool aesOk = true;
        const double aesSeal = bestOf(repetitions, [&] { aesOk &= aesPass(true, keyBytes, ivBytes, plain, cipher); });
        const double aesOpen = bestOf(repetitions, [&] { aesOk &= aesPass(false, keyBytes, ivBytes, cipher, back); });
        if (!aesOk || back != plain) {
            std::fprintf(stderr, "the AES pass failed\n");
            return 1;
        }
        for (const SimdLevel level : levels) {
            envelope_internal::useSimdLevel(level);
            QString envelope;
            const double seal = bestOf(repetitions, [&] { envelope = sealEnvelope(password, text).value(); });
            bool opened = true;
            const double open = bestOf(repetitions, [&] {
                const Result<QString, EnvelopeError> result = openEnvelope(password, envelope);
                opened = opened && result.ok() && result.value().size() == text.size();
            });
            if (!opened) {
                std::fprintf(stderr, "the envelope did not open\n");
                return 1;
            }
            std::printf("  %5d  %-7s %12.1f %12.1f %8.2f   %12.1f %12.1f %8.2f\n", megabytes,
                envelope_internal::simdLevelName(level), mibPerSecond(megabytes, seal),
                mibPerSecond(megabytes, aesSeal), seal / aesSeal, mibPerSecond(megabytes, open),
                mibPerSecond(megabytes, aesOpen), open / aesOpen);
        }
    }
    envelope_internal::useSimdLevel(envelope_internal::supportedSimdLevel());

    // Processes, for the order of magnitude only: start-up and files included.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("\nProcesses (not like with like: start-up, reading and writing files included),\n"
                "the openssl tool over a file of the same plaintext, best of %d:\n",
        repetitions);
    const QString plainFile = dir.filePath(QStringLiteral("plain"));
    const QString cipherFile = dir.filePath(QStringLiteral("cipher"));
    const QString base64File = dir.filePath(QStringLiteral("cipher.b64"));
    const QString backFile = dir.filePath(QStringLiteral("back"));
    const QStringList cipherArguments {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
        QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};
    const QStringList base64 {QStringLiteral("-base64"), QStringLiteral("-A")};
    for (const int megabytes : sizes) {
        QFile file(plainFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(makeText(megabytes * 1024 * 1024).toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(plainFile));
            return 1;
        }
        file.close();
        bool ok = true;
        const auto process
            = [&](const QStringList& arguments) { return bestOf(repetitions, [&] { ok &= runOpenssl(arguments); }); };
        const double seal = process(
            cipherArguments + QStringList {QStringLiteral("-in"), plainFile, QStringLiteral("-out"), cipherFile});
        const double open = process(cipherArguments
            + QStringList {QStringLiteral("-d"), QStringLiteral("-in"), cipherFile, QStringLiteral("-out"), backFile});
        const double seal64 = process(cipherArguments + base64
            + QStringList {QStringLiteral("-in"), plainFile, QStringLiteral("-out"), base64File});
        const double open64 = process(cipherArguments + base64
            + QStringList {QStringLiteral("-d"), QStringLiteral("-in"), base64File, QStringLiteral("-out"), backFile});
        if (!ok) {
            std::printf("  (the openssl tool failed or is missing)\n");
            break;
        }
        std::printf(
            "  %5d MiB  openssl enc: %8.1f MiB/s, -d %8.1f MiB/s;  with -base64 -A: %8.1f MiB/s, -d %8.1f MiB/s\n",
            megabytes, mibPerSecond(megabytes, seal), mibPerSecond(megabytes, open), mibPerSecond(megabytes, seal64),
            mibPerSecond(megabytes, open64));
    }
    return 0;
}
