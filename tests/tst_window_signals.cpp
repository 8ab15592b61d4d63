// A signal that ends the window while it saves (a key set, a note) takes the
// save's temporary with it, which may hold the whole new private key, and the
// program ends as the signal says: also when a secret copy is held and the
// clear has to wait for the event loop. A key set is never cut in two: the
// signal, raised on the saving thread, waits until the whole pair is written.
// The window is the program's own, started as main() starts it; the signal
// comes while the save flushes its temporary to the disk (see the probe), as
// it would on a slow disk.

#include "support/RawCommand.h"
#include "support/Tools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QByteArray kProbe = SEALWISE_CLIPBOARD_PROBE;
const QStringList kWholeSet {QStringLiteral("me_private_key.PEM"), QStringLiteral("me_public_key.PEM")};

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class WindowSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void signalDuringASaveLeavesNoTemporary_data()
    {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("secretHeld");
        // What the folder holds after the signal: a note's temporary goes with
        // the note, and a key set is whole, as the saving thread holds the
        // signal back until it is.
        QTest::addColumn<QStringList>("outcome");
        QTest::newRow("key set, SIGTERM") << QByteArray("save-keys") << int(SIGTERM) << false << kWholeSet;
        QTest::newRow("key set, SIGHUP, a secret copy held")
            << QByteArray("save-keys") << int(SIGHUP) << true << kWholeSet;
        QTest::newRow("key set, SIGINT, the private key copied")
            << QByteArray("save-keys") << int(SIGINT) << true << kWholeSet;
        QTest::newRow("note, SIGTERM") << QByteArray("save-note") << int(SIGTERM) << false << QStringList();
        QTest::newRow("note, SIGQUIT, a secret copy held")
            << QByteArray("save-note") << int(SIGQUIT) << true << QStringList();
    }
    void signalDuringASaveLeavesNoTemporary()
    {
        QFETCH(QByteArray, save);
        QFETCH(int, signal);
        QFETCH(bool, secretHeld);
        QFETCH(QStringList, outcome);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray target = save == "save-keys" ? folder.path().toLocal8Bit()
                                                      : folder.filePath(QStringLiteral("note.txt")).toLocal8Bit();
        QByteArray script = save + ' ' + target;
        if (secretHeld) {
            script.prepend(QByteArray(QTest::currentDataTag()).contains("private key") ? "key;" : "secret;");
        }
        qputenv("SEALWISE_PROBE_SIGNAL_IN_SAVE", QByteArray::number(signal));
        RawCommand probe({kProbe, "--script", script}, "C.UTF-8", folder.path().toLocal8Bit());
        QVERIFY(probe.start());
        const int status = probe.wait();
        qunsetenv("SEALWISE_PROBE_SIGNAL_IN_SAVE");
        QVERIFY2(status == -signal,
            qPrintable(QStringLiteral("status %1\n%2").arg(status).arg(QString::fromLocal8Bit(probe.out()))));
        QCOMPARE(namesIn(folder.path()), outcome);
        if (outcome == kWholeSet) {
            // One pair: the public key is the private key's.
            const ToolResult derived = runTool(QStringLiteral("openssl"),
                {QStringLiteral("rsa"), QStringLiteral("-pubout"), QStringLiteral("-in"),
                    folder.filePath(QStringLiteral("me_private_key.PEM"))});
            QCOMPARE(derived.exitCode, 0);
            QFile publicKey(folder.filePath(QStringLiteral("me_public_key.PEM")));
            QVERIFY(publicKey.open(QIODevice::ReadOnly));
            QCOMPARE(derived.out, publicKey.readAll());
        }
    }

    // Without a signal the same saves are whole, so the cases above did save.
    void withoutASignalTheSavesAreWhole()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        RawCommand probe({kProbe, "--script",
                             "secret;save-keys " + folder.path().toLocal8Bit() + ";save-note "
                                 + folder.filePath(QStringLiteral("note.txt")).toLocal8Bit()},
            "C.UTF-8", folder.path().toLocal8Bit());
        QVERIFY(probe.start());
        QCOMPARE(probe.wait(), 0);
        QCOMPARE(namesIn(folder.path()),
            (QStringList {QStringLiteral("me_private_key.PEM"), QStringLiteral("me_public_key.PEM"),
                QStringLiteral("note.txt")}));
    }
};

QTEST_GUILESS_MAIN(WindowSignalsTest)
#include "tst_window_signals.moc"
