// Peak memory while opening a 64 MiB envelope, next to the size of the text.
// The opening runs in a child process of its own, so the peak is its alone.
#include "crypto/Envelope.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {
// Bytes in a mebibyte, to turn byte counts into MiB.
constexpr double kMiB = 1024.0 * 1024.0;

double peakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest resident size the process has reached so far, so it only ever
    // grows; 204800 KiB becomes 204800 * 1024 / 1048576 = 200 MiB.
    return usage.ru_maxrss * 1024.0 / kMiB; // ru_maxrss is in KiB on Linux
}

// Child: read the envelope, report the peak so far, open it, report again.
int openInChild(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 2;
    }
    // The envelope is Base64 text, written by the parent with toLatin1.
    const QString envelope = QString::fromLatin1(file.readAll());
    file.close();
    // This peak already holds the file's bytes and the loaded QString, so the later difference is
    // what opening adds.
    const double beforeOpen = peakResidentMiB();
    const auto opened = openEnvelope(QStringLiteral("a long shared passphrase"), envelope);
    if (!opened.ok()) {
        // Exit codes 2 and 3 tell an unreadable file from an envelope that did not open; the
        // parent prints the code.
        return 3;
    }
    const double afterOpen = peakResidentMiB();
    // The three numbers on one line, in the order the parent's sscanf reads them.
    std::printf("%.1f %.1f %d\n", beforeOpen, afterOpen, opened.value().size());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--open") {
        return openInChild(QString::fromLocal8Bit(argv[2]));
    }

    const int megabytes = 64;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("envelope.txt"));
    qint64 envelopeBytes = 0;
    {
        QString plaintext(megabytes * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < plaintext.size(); ++i) {
            // Letters a to z in turn, all ASCII, so the plaintext is exactly 64 MiB of UTF-8.
            plaintext[i] = QLatin1Char(char('a' + i % 26));
        }
        const QByteArray envelope
            = sealEnvelope(QStringLiteral("a long shared passphrase"), plaintext).value().toLatin1();
        envelopeBytes = envelope.size();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(envelope) != envelope.size()) {
            std::fprintf(stderr, "cannot write the envelope\n");
            return 1;
        }
    }

    QProcess child;
    // This same program, run with --open, so the child's peak counts only the envelope and its
    // opening.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), path});
    child.waitForFinished(-1);
    double beforeOpen = 0;
    double afterOpen = 0;
    int characters = 0;
    // A non-zero exit, or output that does not yield all three numbers, ends the program with
    // status 1.
    if (child.exitCode() != 0
        || std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %d", &beforeOpen, &afterOpen, &characters)
            != 3) {
        std::fprintf(stderr, "the child failed (%d)\n", child.exitCode());
        return 1;
    }
    const double textMiB = envelopeBytes / kMiB;
    std::printf("Opening a %d MiB plaintext's envelope (%.1f MiB of Base64; %.1f MiB as a QString in memory)\n",
        megabytes, textMiB, 2 * textMiB);
    std::printf("  peak resident before opening (envelope loaded): %7.1f MiB\n", beforeOpen);
    std::printf("  peak resident while opening:                    %7.1f MiB\n", afterOpen);
    std::printf("  growth while opening: %.1f MiB = %.2f x the envelope text (result: %.1f MiB as a QString)\n",
        afterOpen - beforeOpen, (afterOpen - beforeOpen) / textMiB, 2.0 * characters / kMiB);
    return 0;
}
