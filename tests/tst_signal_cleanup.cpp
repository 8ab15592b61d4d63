// A signal that ends a program while files are being written takes their
// temporaries with it, whichever program the writers are in: each case runs in
// a forked child that installs the removal as both programs do and is then
// sent the signal with its writers open.

#include "storage/AtomicFileWriter.h"
#include "storage/SignalCleanup.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What a program's handler does at the least: the temporaries, then the signal's own course.
void removeAndEnd(int signal)
{
    removeRegisteredTemporaryFiles();
    raiseWithDefaultAction(signal);
}

// As in a program just started: this test program's own handler for the
// signal (Qt Test's, a sanitizer's) is not the child's.
void startsAtDefault(int signal)
{
    std::signal(signal, SIG_DFL);
}

// Runs body in a forked child and returns its wait status.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return status;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Opens `count` writers in folder (one file each, written but not committed)
// and keeps them open; 0 when every temporary exists.
int openWriters(const QString& folder, int count, std::vector<std::unique_ptr<AtomicFileWriter>>& writers)
{
    for (int i = 0; i < count; ++i) {
        writers.push_back(std::make_unique<AtomicFileWriter>(
            QStringLiteral("%1/file%2").arg(folder).arg(i), FilePermissions::ownerOnly()));
        if (!writers.back()->open() || !writers.back()->write("-----BEGIN RSA PRIVATE KEY-----\n")) {
            return 10;
        }
    }
    return namesIn(folder).size() == count ? 0 : 11;
}

} // namespace

class SignalCleanupTest : public QObject
{
    Q_OBJECT

private slots:
    void signalRemovesEveryTemporary_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("writers");
        QTest::newRow("SIGTERM, one file") << int(SIGTERM) << 1;
        QTest::newRow("SIGINT, one file") << int(SIGINT) << 1;
        QTest::newRow("SIGHUP, a key set of three") << int(SIGHUP) << 3;
        QTest::newRow("SIGUSR1, a key set of three") << int(SIGUSR1) << 3;
        QTest::newRow("a real-time signal") << int(SIGRTMIN + 2) << 2;
        QTest::newRow("SIGSEGV, the program's own fault") << int(SIGSEGV) << 1;
        QTest::newRow("SIGABRT") << int(SIGABRT) << 1;
    }
    void signalRemovesEveryTemporary()
    {
        QFETCH(int, signal);
        QFETCH(int, writers);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const int status = inChild([&] {
            startsAtDefault(signal);
            installEndingSignalHandler(removeAndEnd);
            std::vector<std::unique_ptr<AtomicFileWriter>> open;
            if (const int failed = openWriters(folder.path(), writers, open)) {
                return failed;
            }
            ::raise(signal);
            return 0; // not reached: the signal ends the child
        });
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status, 16)));
        QCOMPARE(WTERMSIG(status), signal);
        QCOMPARE(namesIn(folder.path()), QStringList());
    }

    // A write that is done is no temporary: its file stays, while the one
    // still being written goes; and a writer's place is free again once its
    // temporary is gone, so that many writes one after another are all covered.
    void onlyTemporariesGo()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const int status = inChild([&] {
            startsAtDefault(SIGTERM);
            installEndingSignalHandler(removeAndEnd);
            for (int i = 0; i < 40; ++i) {
                if (!writeFileAtomically(folder.path() + QStringLiteral("/done"), "note", FilePermissions::usual())) {
                    return 10;
                }
            }
            AtomicFileWriter pending(folder.path() + QStringLiteral("/pending"), FilePermissions::ownerOnly());
            if (!pending.open() || !pending.write("secret")) {
                return 11;
            }
            ::raise(SIGTERM);
            return 0;
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), int(SIGTERM));
        QCOMPARE(namesIn(folder.path()), QStringList {QStringLiteral("done")});
    }

    // A signal ignored when the program started (nohup) stays ignored: the
    // program goes on, its write with it.
    void ignoredSignalStaysIgnored()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const int status = inChild([&] {
            std::signal(SIGHUP, SIG_IGN);
            installEndingSignalHandler(removeAndEnd);
            AtomicFileWriter writer(folder.path() + QStringLiteral("/file"), FilePermissions::ownerOnly());
            if (!writer.open() || !writer.write("text")) {
                return 10;
            }
            ::raise(SIGHUP);
            return writer.commit() ? 0 : 12;
        });
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(namesIn(folder.path()), QStringList {QStringLiteral("file")});
    }
};

QTEST_GUILESS_MAIN(SignalCleanupTest)
#include "tst_signal_cleanup.moc"
