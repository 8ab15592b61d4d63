// Files written as a set (a key pair's files) take their names together: all
// of them, or none. A file that cannot be written, or cannot take its name,
// leaves every name as it was: the files already in place are taken back and
// the files they replaced put back, from a link or, where there can be none,
// from the file itself moved aside. No temporary is left, and a signal that
// ends the program meets either the old files or the whole new set.

#include "storage/AtomicFileWriterInternal.h"
#include "storage/FileSetWriter.h"
#include "storage/SignalCleanup.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray kNew[] = {"new private key\n", "new public key\n", "new OpenSSH line\n"};
const char* const kNames[] = {"me_private_key.PEM", "me_public_key.PEM", "me_pub_id_rsa.pub"};

} // namespace

class TestFileSetWriter : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(int index) const { return m_dir->filePath(QString::fromLatin1(kNames[index])); }

    std::vector<FileSetEntry> set(WriteOptions::Existing existing) const
    {
        std::vector<FileSetEntry> files;
        for (int index = 0; index < 3; ++index) {
            files.push_back({FilePath(path(index)), &kNew[index],
                FilePermissions::exactly(index == 0 ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                            | QFileDevice::ReadGroup | QFileDevice::ReadOther),
                existing});
        }
        return files;
    }

    // What is at each name: the file (its inode, mode and bytes), or nothing.
    QStringList folderState() const
    {
        QStringList state;
        for (int index = 0; index < 3; ++index) {
            struct stat info
            {
            };
            if (::lstat(QFile::encodeName(path(index)).constData(), &info) != 0) {
                state << QStringLiteral("nothing");
                continue;
            }
            state << QStringLiteral("inode %1, mode %2: %3")
                         .arg(info.st_ino)
                         .arg(info.st_mode & 07777, 0, 8)
                         .arg(QString::fromLatin1(contentsOf(path(index))));
        }
        return state;
    }
    // Anything in the folder besides the names: a temporary, or a kept copy of an old file.
    QStringList strayNames() const
    {
        QStringList stray;
        for (const QString& name :
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!QStringList {
                    QString::fromLatin1(kNames[0]), QString::fromLatin1(kNames[1]), QString::fromLatin1(kNames[2])}
                     .contains(name)) {
                stray << name;
            }
        }
        return stray;
    }
    // Old files at the names: the first private, the others readable by all.
    void plantOldFiles()
    {
        for (int index = 0; index < 3; ++index) {
            QVERIFY(writeFileBytes(path(index), "old file " + QByteArray::number(index) + '\n'));
            QCOMPARE(::chmod(QFile::encodeName(path(index)).constData(), index == 0 ? 0600 : 0640), 0);
        }
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        storage_internal::keepWithoutLinks(false);
        m_dir.reset();
    }

    // The names change only once every file is whole: a file that takes its
    // name only after the one before it (its temporary removed just then, so
    // that its rename fails) sends every name back to what it was, the very
    // files that were there (the same inodes), or to nothing.
    void aFailedNameTakesBackTheWholeSet_data()
    {
        QTest::addColumn<bool>("oldFiles"); // else the names are free
        QTest::addColumn<bool>("links"); // the old files are kept by links, else moved aside
        QTest::addColumn<int>("failing"); // the file whose name cannot be taken, -1 for none
        for (const int failing : {-1, 0, 1, 2}) {
            const QByteArray which
                = failing < 0 ? QByteArray("none fails") : "file " + QByteArray::number(failing) + " fails";
            QTest::addRow("replacing old files kept by links, %s", which.constData()) << true << true << failing;
            QTest::addRow("replacing old files moved aside, %s", which.constData()) << true << false << failing;
            QTest::addRow("free names, %s", which.constData()) << false << true << failing;
        }
    }
    void aFailedNameTakesBackTheWholeSet()
    {
        QFETCH(bool, oldFiles);
        QFETCH(bool, links);
        QFETCH(int, failing);
        if (oldFiles) {
            plantOldFiles();
        }
        storage_internal::keepWithoutLinks(!links);
        const QStringList before = folderState();

        TemporaryFile temporaries[3];
        // What the names show when each temporary goes: it took its name, or it was removed.
        QVector<QPair<std::size_t, QStringList>> gone;
        const auto watcher = [&](std::size_t index, const TemporaryFile& temporary) {
            if (temporary.exists()) {
                temporaries[index] = temporary;
                return;
            }
            gone.append({index, folderState()});
            if (int(index) + 1 == failing) {
                QCOMPARE(::unlinkat(temporaries[index + 1].folder, temporaries[index + 1].name.constData(), 0), 0);
            }
        };
        if (failing == 0) {
            // The first name fails: its temporary goes as soon as all are made.
            const auto first = watcher;
            int made = 0;
            const auto written
                = writeFileSet(set(oldFiles ? WriteOptions::Existing::Replace : WriteOptions::Existing::Keep),
                    [&](std::size_t index, const TemporaryFile& temporary) {
                        first(index, temporary);
                        if (temporary.exists() && ++made == 3) {
                            QCOMPARE(::unlinkat(temporaries[0].folder, temporaries[0].name.constData(), 0), 0);
                        }
                    });
            QVERIFY(!written.ok());
            QCOMPARE(written.error().failed, std::size_t(0));
            QCOMPARE(written.error().step, FileSetError::Step::Place);
            QCOMPARE(written.error().error.code, ENOENT);
            QCOMPARE(folderState(), before);
            QCOMPARE(strayNames(), QStringList());
            return;
        }
        const auto written
            = writeFileSet(set(oldFiles ? WriteOptions::Existing::Replace : WriteOptions::Existing::Keep), watcher);
        QCOMPARE(strayNames(), QStringList());
        if (failing < 0) {
            QVERIFY(written.ok());
            for (int index = 0; index < 3; ++index) {
                QCOMPARE(contentsOf(path(index)), kNew[index]);
                QCOMPARE(modeOf(path(index)), index == 0 ? 0600 : 0644);
            }
            return;
        }
        QVERIFY(!written.ok());
        QCOMPARE(written.error().failed, std::size_t(failing));
        QCOMPARE(written.error().step, FileSetError::Step::Place);
        QCOMPARE(written.error().error.code, ENOENT);
        QVERIFY(written.error().keptAside.empty());
        // The files before it did take their names, and then gave them back.
        for (int index = 0; index < failing; ++index) {
            QCOMPARE(gone.at(index).first, std::size_t(index));
            QVERIFY(gone.at(index).second.at(index).endsWith(QString::fromLatin1(kNew[index])));
        }
        QCOMPARE(folderState(), before);
    }

    // A file that cannot be written whole (over the file size limit) stops
    // the set before any name has changed.
    void aFileNotWrittenChangesNoName_data()
    {
        QTest::addColumn<bool>("oldFiles");
        QTest::newRow("over old files") << true;
        QTest::newRow("at free names") << false;
    }
    void aFileNotWrittenChangesNoName()
    {
        QFETCH(bool, oldFiles);
        if (oldFiles) {
            plantOldFiles();
        }
        const QStringList before = folderState();
        const QByteArray large(4096, 'k');
        std::vector<FileSetEntry> files
            = set(oldFiles ? WriteOptions::Existing::Replace : WriteOptions::Existing::Keep);
        files[2].bytes = &large;
        const auto written = [&] {
            FileSizeLimit limit(1024);
            return writeFileSet(files);
        }();
        QVERIFY(!written.ok());
        QCOMPARE(written.error().failed, std::size_t(2));
        QCOMPARE(written.error().step, FileSetError::Step::Write);
        QCOMPARE(written.error().error.code, EFBIG);
        QCOMPARE(folderState(), before);
        QCOMPARE(strayNames(), QStringList());
    }

    // A signal handler on another thread (as where a program's other threads
    // take the signals that the writing thread holds back) that removes the
    // temporaries and ends the program, coming while the set is written: it
    // waits until the set stops and takes back what it did, so that the old
    // files are all there, and no temporary nor kept copy is left. Run in a
    // child process, which the handler ends.
    void signalHandlerOnAnotherThread_data()
    {
        QTest::addColumn<bool>("whilePlacing"); // else while the temporaries are written
        QTest::newRow("while the temporaries are written") << false;
        QTest::newRow("after the first file took its name") << true;
    }
    void signalHandlerOnAnotherThread()
    {
        QFETCH(bool, whilePlacing);
        plantOldFiles();
        const QStringList before = folderState();
        const std::vector<FileSetEntry> files = set(WriteOptions::Existing::Replace);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::thread handler;
            std::atomic<bool> handling {false};
            const auto written = writeFileSet(files, [&](std::size_t index, const TemporaryFile& temporary) {
                const bool now = whilePlacing ? !temporary.exists() && index == 0 : temporary.exists() && index == 1;
                if (now && !handler.joinable()) {
                    handler = std::thread([&] {
                        handling = true;
                        removeRegisteredTemporaryFiles();
                        ::_exit(9); // as the signal's default action ends the program
                    });
                    while (!handling) {
                        std::this_thread::yield();
                    }
                    ::usleep(20 * 1000); // the handler is at work before the set goes on
                }
            });
            // The set stopped: the handler ends the program once it is undone.
            ::_exit(written.ok() ? 0 : written.error().error.code == EINTR ? 8 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(strayNames(), QStringList());
        QCOMPARE(folderState(), before);
        QVERIFY2(
            WEXITSTATUS(status) == 9 || WEXITSTATUS(status) == 8, qPrintable(QString::number(WEXITSTATUS(status))));
    }

    // A fault of the thread that writes the set (a crash, a failed assertion's
    // abort(), which lets SIGABRT through however it is held) runs the handler
    // on that very thread, which cannot wait for the set it interrupts: the
    // temporaries go at once and the program ends by the signal. Had it waited
    // for itself, the child's watchdog would end it first. Run in a child.
    void faultOnTheWritingThreadEndsAtOnce_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGSEGV") << int(SIGSEGV);
        QTest::newRow("SIGBUS") << int(SIGBUS);
        QTest::newRow("abort()") << int(SIGABRT);
    }
    void faultOnTheWritingThreadEndsAtOnce()
    {
        QFETCH(int, signal);
        plantOldFiles();
        const QStringList before = folderState();
        const std::vector<FileSetEntry> files = set(WriteOptions::Existing::Replace);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Well within the handler's longest wait for a set on another thread.
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                ::_exit(77);
            }).detach();
            std::signal(signal, SIG_DFL); // as in a program just started, not this test's handler
            installEndingSignalHandler([](int caught) {
                removeRegisteredTemporaryFiles();
                raiseWithDefaultAction(caught);
            });
            const auto written = writeFileSet(files, [signal](std::size_t index, const TemporaryFile& temporary) {
                if (index == 1 && temporary.exists()) {
                    if (signal == SIGABRT) {
                        std::abort();
                    }
                    ::raise(signal);
                }
            });
            ::_exit(written.ok() ? 2 : 1); // not reached: the fault ends the child
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
        QCOMPARE(WTERMSIG(status), signal);
        QCOMPARE(strayNames(), QStringList());
        QCOMPARE(folderState(), before);
    }
};

QTEST_GUILESS_MAIN(TestFileSetWriter)
#include "tst_file_set_writer.moc"
