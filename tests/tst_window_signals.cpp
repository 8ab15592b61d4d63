// A signal that ends the window while it saves (a key set, a note) takes the
// save's temporary with it, which may hold the whole new private key, and the
// program ends as the signal says: also when a secret copy is held and the
// clear has to wait for the event loop. A key set is never cut in two: the
// folder holds the old state (here, nothing) or the whole new pair. The window
// is the program's own, started as main() starts it; the signal comes while
// the save flushes its temporary to the disk, as it would on a slow disk, or
// from outside once the first file of the set has taken its name (see the
// probe).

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

// When signal comes: raised by the saving thread as it flushes a temporary,
// or sent to the process once the first file of the save has its name.
enum class When
{
    FlushingATemporary,
    AfterTheFirstName,
};

} // namespace

Q_DECLARE_METATYPE(When)

class WindowSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void signalDuringASaveLeavesNoTemporary_data()
    {
        QTest::addColumn<QByteArray>("save");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("secretHeld");
        QTest::addColumn<When>("when");
        // What the folder holds after the signal: a note's temporary goes with
        // the note. A signal raised on the thread that saves a key set waits
        // until the set is whole, as that thread holds it back; one that
        // another thread takes waits while the set stops and is taken back, or
        // finds it whole already.
        QTest::addColumn<QList<QStringList>>("outcomes");
        const QList<QStringList> whole {kWholeSet};
        const QList<QStringList> wholeOrNone {kWholeSet, QStringList()};
        const QList<QStringList> none {QStringList()};
        QTest::newRow("key set, SIGTERM")
            << QByteArray("save-keys") << int(SIGTERM) << false << When::FlushingATemporary << whole;
        QTest::newRow("key set, SIGHUP, a secret copy held")
            << QByteArray("save-keys") << int(SIGHUP) << true << When::FlushingATemporary << whole;
        QTest::newRow("key set, SIGINT, the private key copied")
            << QByteArray("save-keys") << int(SIGINT) << true << When::FlushingATemporary << whole;
        QTest::newRow("key set, SIGTERM from outside after the first name")
            << QByteArray("save-keys") << int(SIGTERM) << false << When::AfterTheFirstName << wholeOrNone;
        QTest::newRow("key set, SIGHUP from outside after the first name, a secret copy held")
            << QByteArray("save-keys") << int(SIGHUP) << true << When::AfterTheFirstName << wholeOrNone;
        QTest::newRow("note, SIGTERM") << QByteArray("save-note") << int(SIGTERM) << false << When::FlushingATemporary
                                       << none;
        QTest::newRow("note, SIGQUIT, a secret copy held")
            << QByteArray("save-note") << int(SIGQUIT) << true << When::FlushingATemporary << none;
    }
    void signalDuringASaveLeavesNoTemporary()
    {
        QFETCH(QByteArray, save);
        QFETCH(int, signal);
        QFETCH(bool, secretHeld);
        QFETCH(When, when);
        QFETCH(QList<QStringList>, outcomes);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray target = save == "save-keys" ? folder.path().toLocal8Bit()
                                                      : folder.filePath(QStringLiteral("note.txt")).toLocal8Bit();
        QByteArray script = save + ' ' + target;
        if (secretHeld) {
            script.prepend(QByteArray(QTest::currentDataTag()).contains("private key") ? "key;" : "secret;");
        }
        const char* const variable = when == When::FlushingATemporary ? "SEALWISE_PROBE_SIGNAL_IN_SAVE"
                                                                      : "SEALWISE_PROBE_SIGNAL_AFTER_FIRST_NAME";
        qputenv(variable, QByteArray::number(signal));
        RawCommand probe({kProbe, "--script", script}, "C.UTF-8", folder.path().toLocal8Bit());
        QVERIFY(probe.start());
        const int status = probe.wait();
        qunsetenv(variable);
        QVERIFY2(status == -signal,
            qPrintable(QStringLiteral("status %1\n%2").arg(status).arg(QString::fromLocal8Bit(probe.out()))));
        const QStringList names = namesIn(folder.path());
        QVERIFY2(outcomes.contains(names), qPrintable(names.join(QLatin1Char(' '))));
        if (names == kWholeSet) {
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
