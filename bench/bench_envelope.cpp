// Throughput of sealing and opening envelopes, beside the openssl tool on the
// same data. Usage: bench_envelope [repetitions]
//
// "ours" times sealEnvelope / openEnvelope on whole texts in memory (UTF-8
// coding, SHA-256, AES-256-CBC, Base64 and the strict UTF-8 check included).
// "openssl enc" times the command-line tool over files of the same plaintext,
// with and without Base64 (-base64 -A); its figures include starting the
// process and reading and writing the files.

#include "crypto/Envelope.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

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

long minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Best of `repetitions` runs, in seconds; `faults` gets the mean number of
// minor page faults a run caused (fresh memory from the system).
double bestOf(int repetitions, const std::function<void()>& work, long* faults = nullptr)
{
    double best = 1e30;
    const long faultsBefore = minorFaults();
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    if (faults) {
        *faults = (minorFaults() - faultsBefore) / repetitions;
    }
    return best;
}

bool runOpenssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void printRow(const char* what, int megabytes, double seconds, long faults = -1)
{
    std::printf("  %-40s %3d MiB  %8.1f ms  %7.1f MiB/s", what, megabytes, seconds * 1e3, megabytes * 1.0 / seconds);
    if (faults >= 0) {
        std::printf("  %6ld page faults", faults);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    const QString password = QStringLiteral("benchmark password");
    const QByteArray keyHex = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QByteArray ivHex("000102030405060708090a0b0c0d0e0f");

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }

    std::printf("Envelope throughput, best of %d (MiB of UTF-8 plaintext per second)\n", repetitions);
    const int sizes[] = {1, 2, 4, 8, 16, 32, 64};
    constexpr int kSizes = sizeof sizes / sizeof sizes[0];
    double sealMsPerMiB[kSizes] = {};
    double openMsPerMiB[kSizes] = {};
    // The openssl process's time over ours, on the same text with Base64:
    // above 1 we are faster. Zero where the tool could not be run.
    double sealRatio[kSizes] = {};
    double openRatio[kSizes] = {};
    // The same against the tool's AES-CBC pass alone (no Base64): the ceiling.
    double sealCeilingRatio[kSizes] = {};
    double openCeilingRatio[kSizes] = {};
    int row = 0;
    for (int megabytes : sizes) {
        const QString text = makeText(megabytes * 1024 * 1024);
        QString envelope;
        long sealFaults = 0;
        long openFaults = 0;
        const double seal = bestOf(
            repetitions, [&] { envelope = sealEnvelope(password, text).value(); }, &sealFaults);
        bool opened = true;
        const double open = bestOf(
            repetitions,
            [&] {
                const auto result = openEnvelope(password, envelope);
                opened = opened && result.ok() && result.value().size() == text.size();
            },
            &openFaults);
        if (!opened) {
            std::fprintf(stderr, "the envelope did not open\n");
            return 1;
        }
        // For reference, what it costs to bring memory of each result's size
        // into the process in small pages (the envelope text; the plaintext
        // text): a streaming tool never holds these, our callers need them
        // whole. Ours ask for large pages, where the system has them.
        const double sealMemory = bestOf(repetitions, [&] {
            QString output(envelope.size(), Qt::Uninitialized);
            std::memset(static_cast<void*>(output.data()), 'A', sizeof(QChar) * static_cast<size_t>(output.size()));
        });
        const double openMemory = bestOf(repetitions, [&] {
            QString output(text.size(), Qt::Uninitialized);
            std::memset(static_cast<void*>(output.data()), 'A', sizeof(QChar) * static_cast<size_t>(output.size()));
        });
        printRow("ours: sealEnvelope", megabytes, seal, sealFaults);
        printRow("  fresh memory of the result's size", megabytes, sealMemory);
        printRow("ours: openEnvelope", megabytes, open, openFaults);
        printRow("  fresh memory of the result's size", megabytes, openMemory);
        sealMsPerMiB[row] = seal * 1e3 / megabytes;
        openMsPerMiB[row] = open * 1e3 / megabytes;

        const QString plainFile = dir.filePath(QStringLiteral("plain"));
        const QString cipherFile = dir.filePath(QStringLiteral("cipher"));
        const QString base64File = dir.filePath(QStringLiteral("cipher.b64"));
        const QString backFile = dir.filePath(QStringLiteral("back"));
        {
            QFile file(plainFile);
            if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(plainFile));
                return 1;
            }
        }
        const QStringList cipher {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
            QString::fromLatin1(keyHex), QStringLiteral("-iv"), QString::fromLatin1(ivHex)};
        bool toolOk = true;
        const double toolSeal = bestOf(repetitions, [&] {
            toolOk &= runOpenssl(
                cipher + QStringList {QStringLiteral("-in"), plainFile, QStringLiteral("-out"), cipherFile});
        });
        const double toolOpen = bestOf(repetitions, [&] {
            toolOk &= runOpenssl(cipher
                + QStringList {
                    QStringLiteral("-d"), QStringLiteral("-in"), cipherFile, QStringLiteral("-out"), backFile});
        });
        const QStringList base64 {QStringLiteral("-base64"), QStringLiteral("-A")};
        const double toolSeal64 = bestOf(repetitions, [&] {
            toolOk &= runOpenssl(
                cipher + base64 + QStringList {QStringLiteral("-in"), plainFile, QStringLiteral("-out"), base64File});
        });
        const double toolOpen64 = bestOf(repetitions, [&] {
            toolOk &= runOpenssl(cipher + base64
                + QStringList {
                    QStringLiteral("-d"), QStringLiteral("-in"), base64File, QStringLiteral("-out"), backFile});
        });
        if (!toolOk) {
            std::printf("  (the openssl tool failed or is missing)\n");
        } else {
            printRow("openssl enc -aes-256-cbc", megabytes, toolSeal);
            printRow("openssl enc -d -aes-256-cbc", megabytes, toolOpen);
            printRow("openssl enc -aes-256-cbc -base64 -A", megabytes, toolSeal64);
            printRow("openssl enc -d -aes-256-cbc -base64 -A", megabytes, toolOpen64);
            sealRatio[row] = toolSeal64 / seal;
            openRatio[row] = toolOpen64 / open;
            sealCeilingRatio[row] = toolSeal / seal;
            openCeilingRatio[row] = toolOpen / open;
            std::printf("  ratio to openssl -base64 (its time / ours) %3d MiB  seal %.2f  open %.2f\n", megabytes,
                sealRatio[row], openRatio[row]);
        }
        ++row;
    }
    // Linear time shows as a cost per MiB that does not grow with the size.
    std::printf("Cost per MiB:");
    for (int i = 0; i < row; ++i) {
        std::printf("  %d MiB: seal %.1f ms, open %.1f ms;", sizes[i], sealMsPerMiB[i], openMsPerMiB[i]);
    }
    std::printf("\n");
    std::printf("Ratio to openssl enc (its time / ours; 1.00 or more: at least as fast), with -base64 -A\n"
                "and, as the ceiling, without Base64 (the AES-CBC pass alone):\n");
    std::printf("  %6s %12s %12s %8s %8s %12s %12s\n", "MiB", "seal MiB/s", "open MiB/s", "seal", "open", "seal/AES",
        "open/AES");
    for (int i = 0; i < row; ++i) {
        std::printf("  %6d %12.1f %12.1f %8.2f %8.2f %12.2f %12.2f\n", sizes[i], 1e3 / sealMsPerMiB[i],
            1e3 / openMsPerMiB[i], sealRatio[i], openRatio[i], sealCeilingRatio[i], openCeilingRatio[i]);
    }
    return 0;
}
