// The process settings applied first thing at start-up, each checked in a
// child process so that this test program keeps its own.

#include "storage/AtomicFileWriter.h"
#include "storage/ProcessGuards.h"
#include "support/FileChecks.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// What a child without the guards does about core files: none, here either.
void noCoreFiles()
{
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// A line of /proc/<pid>/status or /proc/<pid>/limits that starts with key.
QByteArray procLine(qint64 pid, const char* file, const QByteArray& key)
{
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!proc.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    for (const QByteArray& line : proc.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.simplified();
        }
    }
    return QByteArray();
}

} // namespace

class TestProcessGuards : public QObject
{
    Q_OBJECT

private slots:
    void guardsAreInPlace()
    {
        const int status = inChild([] {
            applyProcessGuards();
            rlimit core {};
            if (::getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0 || core.rlim_max != 0) {
                return 1;
            }
            // Nothing started later can raise it again.
            const rlimit raised {RLIM_INFINITY, RLIM_INFINITY};
            if (::setrlimit(RLIMIT_CORE, &raised) == 0) {
                return 2;
            }
            if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
                return 3;
            }
            struct sigaction action
            {
            };
            if (::sigaction(SIGXFSZ, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) {
                return 4;
            }
            return 0;
        });
        QVERIFY(WIFEXITED(status));
        const char* failures[] = {"", "core size limit is not 0", "core size limit can be raised again",
            "process is still dumpable", "SIGXFSZ is not ignored"};
        QVERIFY2(WEXITSTATUS(status) == 0, failures[std::min(WEXITSTATUS(status), 4)]);
    }

    // The program applies the guards itself, before anything else: started
    // with core dumps allowed and SIGXFSZ at its default, it runs with
    // neither.
    void theProgramAppliesThem()
    {
        struct sigaction ours
        {
        };
        QCOMPARE(::sigaction(SIGXFSZ, nullptr, &ours), 0);
        QVERIFY(ours.sa_handler == SIG_DFL); // an ignored signal would stay ignored in the program
        rlimit core {};
        QCOMPARE(::getrlimit(RLIMIT_CORE, &core), 0);
        if (core.rlim_max == 0) {
            QSKIP("Core dumps are forbidden here already; the program's own limit cannot be told apart.");
        }

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        // The shell raises the soft core limit to the hard one, then becomes the program.
        program.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("ulimit -S -c \"$(ulimit -H -c)\" && exec \"$0\""),
                QStringLiteral(SEALWISE_PROGRAM)});
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();

        // Wait until the program has come past its start, shown by its window's
        // console notice, then read its settings from outside.
        QByteArray output;
        while (!output.contains("Closing it will also close Sealwise") && program.waitForReadyRead(20000)) {
            output += program.readAllStandardOutput();
        }
        const QByteArray limits = procLine(pid, "limits", "Max core file size");
        const QByteArray ignored = procLine(pid, "status", "SigIgn:");
        program.kill();
        program.waitForFinished();

        QVERIFY2(output.contains("Closing it will also close Sealwise"), output.constData());
        QCOMPARE(limits, QByteArray("Max core file size 0 0 bytes"));
        QVERIFY(ignored.startsWith("SigIgn: "));
        const quint64 mask = ignored.mid(8).toULongLong(nullptr, 16);
        QVERIFY2(mask & (quint64(1) << (SIGXFSZ - 1)), ignored.constData());
    }

    // A crash leaves no core file with the keys and passwords in memory.
    void crashWritesNoCore()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = QFile::encodeName(dir.path());
        const int status = inChild([&folder] {
            if (::chdir(folder.constData()) != 0) {
                return 1;
            }
            applyProcessGuards();
            std::abort();
        });
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGABRT);
        QVERIFY(!WCOREDUMP(status));
        QVERIFY(entries(dir.path()).isEmpty());
    }

    // With `ulimit -f` low, a write over the limit fails with the system's
    // reason and leaves nothing; without the guard the signal ends the
    // program, with everything in memory lost.
    void fileSizeLimit_data()
    {
        QTest::addColumn<bool>("guarded");
        QTest::newRow("with the guards: the write fails") << true;
        QTest::newRow("without: SIGXFSZ ends the process") << false;
    }
    void fileSizeLimit()
    {
        QFETCH(bool, guarded);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("note"));
        const int status = inChild([guarded, &target] {
            if (guarded) {
                applyProcessGuards();
            } else {
                noCoreFiles();
                std::signal(SIGXFSZ, SIG_DFL);
            }
            const rlimit small {4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
                return 1;
            }
            const WriteResult result = writeFileAtomically(target, QByteArray(100000, 'n'), FilePermissions::usual());
            return !result && result.error().code == EFBIG && result.error().description == qt_error_string(EFBIG) ? 0
                                                                                                                   : 2;
        });
        if (guarded) {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
            QVERIFY(entries(dir.path()).isEmpty()); // neither the note nor a temporary
        } else {
            QVERIFY(WIFSIGNALED(status));
            QCOMPARE(WTERMSIG(status), SIGXFSZ);
        }
    }
};

QTEST_GUILESS_MAIN(TestProcessGuards)
#include "tst_process_guards.moc"
