// The secret copies natively on Wayland (QT_QPA_PLATFORM=wayland) on the
// compositors that offer the data-control protocol: sway (wlroots) and KDE's
// KWin, each headless, as SEALWISE_COMPOSITOR names it ("sway" or "kwin"). The
// window is the program's own (the probe starts it as main() does); what the
// desktop offers is read from outside with wl-paste, which reads through
// data-control and so takes no focus away. A second window takes the focus,
// as the one the user turns to.
//
// sway runs as a user other than root only: run by root, the test makes a
// system user of its own for it, and removes it again. KWin's virtual
// desktop runs inside the D-Bus session that CTest starts for this program.

#include "support/DesktopProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <unistd.h>

namespace {

using desktopProbe::kEnvelope;
using desktopProbe::kSecret;
using desktopProbe::Probe;
using desktopProbe::tool;
constexpr int kClearAfterMs = 2000; // the probe's shortened delay

// What the desktop's clipboard offers, as a Wayland program reads it.
struct Offer
{
    bool answered = false; // no answer: nothing on offer (KWin then says nothing at all)
    QByteArray text;
    QByteArray types;
};

} // namespace

class NativeWaylandClipboardTest : public QObject
{
    Q_OBJECT

private:
    QByteArray paste(const QStringList& arguments, bool* answered)
    {
        QProcess paste;
        paste.setProcessEnvironment(m_environment);
        paste.start(tool("wl-paste"), arguments);
        *answered = paste.waitForFinished(3000);
        if (!*answered) {
            paste.kill();
            paste.waitForFinished();
            return {};
        }
        // "No selection" (exit status 1) is nothing on offer too.
        *answered = paste.exitStatus() == QProcess::NormalExit && paste.exitCode() == 0;
        return paste.readAllStandardOutput();
    }
    Offer clipboard()
    {
        Offer offer;
        bool listed = false;
        offer.types = paste({QStringLiteral("--list-types")}, &listed);
        if (listed) {
            offer.text = paste({QStringLiteral("-n")}, &offer.answered);
        }
        return offer;
    }
    // The clipboard holds an empty text, with an owner: nothing for a
    // clipboard manager to fill with its last item.
    bool holdsOwnedEmptyText()
    {
        const Offer offer = clipboard();
        return offer.answered && offer.text.isEmpty() && offer.types.contains("text/plain");
    }

    // A key press into the focused window, where the desktop has a virtual
    // keyboard for it (sway): it gives Qt the input serial it copies with.
    // KWin's virtual desktop has a keyboard of its own and takes the copy
    // without one.
    void pressKey()
    {
        if (m_compositor != "sway") {
            return;
        }
        QProcess wtype;
        wtype.setProcessEnvironment(m_environment);
        // The keyboard appears on the seat as wtype starts, and goes with it:
        // the pause lets Qt take the new keyboard before the key comes.
        wtype.start(tool("wtype"),
            {QStringLiteral("-s"), QStringLiteral("400"), QStringLiteral("-k"), QStringLiteral("Shift_L")});
        QVERIFY(wtype.waitForFinished(5000));
        QCOMPARE(wtype.exitCode(), 0);
        QTest::qWait(300);
    }

    QProcessEnvironment probeEnvironment() const
    {
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // Qt's Wayland platform leaves its seat's data device, with the copy
        // that it still offers, to the end of the process: under the
        // sanitizers that is Qt's to answer for, not the window's.
        const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
        if (!sanitizer.isEmpty()) {
            environment.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer + QStringLiteral(":detect_leaks=0"));
        }
        return environment;
    }
    // The window, ready and focused.
    std::unique_ptr<Probe> startWindow(int clearAfterMs)
    {
        auto probe = std::make_unique<Probe>(
            probeEnvironment(), QStringList {QStringLiteral("--clear-after"), QString::number(clearAfterMs)});
        if (probe->waitReady() != "wayland") {
            return nullptr;
        }
        QTest::qWait(500); // mapped and given the focus
        pressKey();
        return probe;
    }
    // The window the user turns to: it takes the focus.
    std::unique_ptr<Probe> startOtherWindow()
    {
        auto other = std::make_unique<Probe>(probeEnvironment(), QStringList {"--other"});
        if (other->waitReady().isEmpty()) {
            return nullptr;
        }
        QTest::qWait(500);
        pressKey();
        return other;
    }

    // sway refuses to run as root: it runs as the test's own user, and as a
    // system user made for it when that is root.
    QStringList swayAsUser(const QStringList& command)
    {
        if (::geteuid() != 0) {
            return command;
        }
        m_user = QStringLiteral("sealwise-sway-%1").arg(QCoreApplication::applicationPid());
        QProcess useradd;
        useradd.start(tool("useradd"),
            {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--shell"),
                QStringLiteral("/usr/sbin/nologin"), m_user});
        if (!useradd.waitForFinished(30000) || useradd.exitCode() != 0) {
            m_user.clear();
            return {};
        }
        const passwd* user = ::getpwnam(qPrintable(m_user));
        if (!user || ::chown(QFile::encodeName(m_runtime.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
            return {};
        }
        return QStringList {QStringLiteral("--reuid=%1").arg(user->pw_uid),
                   QStringLiteral("--regid=%1").arg(user->pw_gid), QStringLiteral("--clear-groups"),
                   QStringLiteral("--")}
        + command;
    }

    // KWin's program carries a file capability (to raise its own limits),
    // which a container without that capability refuses to start: a copy
    // without it, under the name KWin's platform plugin looks for, runs.
    QString kwinProgram()
    {
        const QString installed = tool("kwin_wayland");
        if (::access(QFile::encodeName(installed).constData(), X_OK) == 0) {
            QProcess check;
            check.start(installed, {QStringLiteral("--version")});
            if (check.waitForFinished(10000) && check.exitCode() == 0) {
                return installed;
            }
        }
        const QString copy = m_runtime.filePath(QStringLiteral("bin/kwin_wayland"));
        QDir(m_runtime.path()).mkdir(QStringLiteral("bin"));
        return QFile::copy(installed, copy) ? copy : QString();
    }

private slots:
    void initTestCase()
    {
        m_compositor = qgetenv("SEALWISE_COMPOSITOR");
        const char* program = m_compositor == "sway" ? "sway" : m_compositor == "kwin" ? "kwin_wayland" : nullptr;
        QVERIFY2(program, "SEALWISE_COMPOSITOR names no compositor: sway or kwin");
        for (const char* name : {program, "wl-paste"}) {
            if (tool(name).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(name))));
            }
        }
        if (m_compositor == "sway" && (tool("wtype").isEmpty() || (::geteuid() == 0 && tool("setpriv").isEmpty()))) {
            QSKIP("wtype or setpriv is not installed");
        }
        if (m_compositor == "kwin" && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("No D-Bus session: run under dbus-run-session, as CTest does");
        }
        QVERIFY(m_runtime.isValid());
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString display = QStringLiteral("sealwise-%1").arg(QCoreApplication::applicationPid());

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        m_environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        m_environment.remove(QStringLiteral("DISPLAY"));
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_environment.remove(QStringLiteral("WAYLAND_SOCKET"));

        QProcessEnvironment compositorEnvironment = m_environment;
        QStringList command;
        if (m_compositor == "sway") {
            // No bar, no background: just the desktop and its windows.
            const QString config = m_runtime.filePath(QStringLiteral("sway.config"));
            QFile file(config);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("xwayland disable\noutput HEADLESS-1 resolution 1366x768\n");
            file.close();
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
            compositorEnvironment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
            compositorEnvironment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
            compositorEnvironment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
            compositorEnvironment.insert(QStringLiteral("HOME"), m_runtime.path());
            command = swayAsUser({tool("sway"), QStringLiteral("-c"), config});
            QVERIFY2(!command.isEmpty(), "no user for sway");
            if (::geteuid() == 0) {
                command.prepend(tool("setpriv"));
            }
            // The socket is named by sway itself: the first free wayland-N.
            m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        } else {
            const QString kwin = kwinProgram();
            QVERIFY2(!kwin.isEmpty(), "kwin_wayland cannot be run");
            command = QStringList {kwin, QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                QStringLiteral("--socket"), display, QStringLiteral("--width"), QStringLiteral("1366"),
                QStringLiteral("--height"), QStringLiteral("768")};
        }
        m_compositorProcess.setProcessEnvironment(compositorEnvironment);
        m_compositorProcess.setStandardOutputFile(m_runtime.filePath(QStringLiteral("compositor.log")));
        m_compositorProcess.setStandardErrorFile(m_runtime.filePath(QStringLiteral("compositor.log")));
        m_compositorProcess.start(command.takeFirst(), command);
        QVERIFY(m_compositorProcess.waitForStarted());
        if (m_compositor == "sway") {
            QString socket;
            QTRY_VERIFY_WITH_TIMEOUT(!(socket = waylandSocket()).isEmpty(), 20000);
            m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_runtime.filePath(display)), 30000);
        }
    }

    void cleanupTestCase()
    {
        if (m_compositorProcess.state() != QProcess::NotRunning) {
            m_compositorProcess.terminate();
            if (!m_compositorProcess.waitForFinished(10000)) {
                m_compositorProcess.kill();
                m_compositorProcess.waitForFinished();
            }
        }
        if (!m_user.isEmpty()) {
            QProcess userdel;
            userdel.start(tool("userdel"), {m_user});
            userdel.waitForFinished(30000);
        }
    }

    // 30 seconds (here 2) after a secret copy it is gone from the desktop,
    // while another window has the focus, and an empty text of the program's
    // own is in its place.
    void secretCopyIsClearedWhileAnotherWindowHasTheFocus_data()
    {
        QTest::addColumn<QByteArray>("copy");
        QTest::newRow("password") << QByteArray("secret");
        QTest::newRow("private key") << QByteArray("key");
    }
    void secretCopyIsClearedWhileAnotherWindowHasTheFocus()
    {
        QFETCH(QByteArray, copy);
        const auto window = startWindow(kClearAfterMs);
        QVERIFY(window);
        const QByteArray copied = window->command(copy);
        QVERIFY2(copied.startsWith("copied "), copied.constData());
        const QByteArray text = QByteArray::fromPercentEncoding(copied.mid(7));
        Offer offer = clipboard();
        QCOMPARE(offer.text, text);
        QVERIFY(offer.types.contains("x-kde-passwordManagerHint"));

        const auto other = startOtherWindow();
        QVERIFY(other);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard().text != text, 10000);
        QVERIFY(holdsOwnedEmptyText());
        QVERIFY(!clipboard().types.contains("x-kde-passwordManagerHint"));
        QVERIFY(window->endsWith(0));
        QVERIFY(clipboard().text.isEmpty());
    }

    // A secret copy still there when the program ends goes with it, by a
    // close or by a signal, although another window has the focus.
    void secretCopyGoesWhenTheProgramEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("window closed") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void secretCopyGoesWhenTheProgramEnds()
    {
        QFETCH(int, signal);
        const auto window = startWindow(600000);
        QVERIFY(window);
        QVERIFY(window->command("secret").startsWith("copied "));
        QCOMPARE(clipboard().text, kSecret);
        const auto other = startOtherWindow();
        QVERIFY(other);
        QVERIFY(window->endsWith(signal));
        QCOMPARE(window->endedBySignal(), signal != 0);
        QVERIFY(clipboard().text.isEmpty());
    }

    // An ordinary copy (an envelope) stays past the delay.
    void ordinaryCopyStays()
    {
        const auto window = startWindow(kClearAfterMs);
        QVERIFY(window);
        QVERIFY(window->command("ordinary").startsWith("copied "));
        const auto other = startOtherWindow();
        QVERIFY(other);
        QTest::qWait(kClearAfterMs + 1000);
        const Offer offer = clipboard();
        QCOMPARE(offer.text, kEnvelope);
        QVERIFY(!offer.types.contains("x-kde-passwordManagerHint"));
    }

private:
    // The socket that sway made in our runtime folder.
    QString waylandSocket() const
    {
        const QStringList sockets
            = QDir(m_runtime.path()).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files);
        for (const QString& name : sockets) {
            if (!name.endsWith(QLatin1String(".lock"))) {
                return name;
            }
        }
        return {};
    }

    QByteArray m_compositor;
    QTemporaryDir m_runtime;
    QString m_user;
    QProcess m_compositorProcess;
    QProcessEnvironment m_environment;
};

QTEST_GUILESS_MAIN(NativeWaylandClipboardTest)
#include "tst_native_wayland_clipboard.moc"
