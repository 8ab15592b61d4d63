// The secret copies on a real Wayland desktop: GNOME's compositor (mutter),
// headless, with XWayland, inside the private D-Bus session that CTest starts
// for this program. The window is the program's own (the probe starts it as
// main() does); what the desktop offers is read from outside, with xclip and
// wl-paste, as the program the user pastes into reads it. A second window
// takes the focus, as the one the user turns to.

#include "support/DesktopProbe.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

using desktopProbe::kEnvelope;
using desktopProbe::kSecret;
using desktopProbe::Probe;
using desktopProbe::tool;
constexpr int kShiftL = 0xffe1; // the key the virtual keyboard presses
constexpr int kClearAfterMs = 2000; // the probe's shortened delay

// The command line of the X server that our compositor started: it names our
// runtime folder in -auth.
QStringList xwaylandArguments(const QString& runtimeFolder)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> parts = cmdline.readAll().split('\0');
        if (parts.isEmpty() || !parts.first().endsWith("Xwayland")) {
            continue;
        }
        QStringList arguments;
        for (const QByteArray& part : parts) {
            arguments << QString::fromLocal8Bit(part);
        }
        const int auth = arguments.indexOf(QStringLiteral("-auth"));
        if (auth > 0 && auth + 1 < arguments.size() && arguments.at(auth + 1).startsWith(runtimeFolder)) {
            return arguments;
        }
    }
    return {};
}

} // namespace

class WaylandClipboardTest : public QObject
{
    Q_OBJECT

private:
    // What the desktop's clipboard offers, read through XWayland as an X
    // program reads it (this takes no focus away, where wl-paste would).
    QByteArray xClipboard(const QByteArray& target = QByteArray())
    {
        QProcess xclip;
        xclip.setProcessEnvironment(m_environment);
        QStringList arguments {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
        if (!target.isEmpty()) {
            arguments << QStringLiteral("-t") << QString::fromLatin1(target);
        }
        xclip.start(tool("xclip"), arguments);
        if (!xclip.waitForFinished(5000)) {
            xclip.kill();
            xclip.waitForFinished();
            return "<no answer>";
        }
        return xclip.readAllStandardOutput();
    }
    // The same, as a Wayland program reads it.
    QByteArray waylandClipboard()
    {
        QProcess paste;
        paste.setProcessEnvironment(m_environment);
        paste.start(tool("wl-paste"), {QStringLiteral("-n")});
        if (!paste.waitForFinished(5000)) {
            paste.kill();
            paste.waitForFinished();
            return "<no answer>";
        }
        return paste.readAllStandardOutput();
    }

    // A key press on the seat's virtual keyboard, into the focused window:
    // it gives Qt the input serial that a Wayland client needs to copy.
    void pressKey()
    {
        for (const bool pressed : {true, false}) {
            const QDBusMessage reply
                = m_session->call(QStringLiteral("NotifyKeyboardKeysym"), QVariant::fromValue(uint(kShiftL)), pressed);
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        }
        QTest::qWait(300);
    }

    QProcessEnvironment probeEnvironment(const QString& platform) const
    {
        QProcessEnvironment environment = m_environment;
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // No GL driver in the windows (they draw without it): see the X11 tests.
        environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        if (!platform.isEmpty()) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        }
        return environment;
    }

    // The window, ready, with the virtual keyboard's key pressed into it.
    std::unique_ptr<Probe> startWindow(const QString& platform, int clearAfterMs)
    {
        auto probe = std::make_unique<Probe>(
            probeEnvironment(platform), QStringList {QStringLiteral("--clear-after"), QString::number(clearAfterMs)});
        m_platform = probe->waitReady();
        pressKey();
        return probe;
    }
    // The window the user turns to: it takes the focus.
    std::unique_ptr<Probe> startOtherWindow()
    {
        auto other = std::make_unique<Probe>(probeEnvironment(QStringLiteral("wayland")), QStringList {"--other"});
        if (other->waitReady().isEmpty()) {
            return nullptr;
        }
        pressKey();
        return other;
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"mutter", "Xwayland", "xclip", "wl-paste"}) {
            if (tool(name).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(name))));
            }
        }
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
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
        m_mutter.setProcessEnvironment(m_environment);
        m_mutter.setStandardOutputFile(m_runtime.filePath(QStringLiteral("mutter.log")));
        m_mutter.setStandardErrorFile(m_runtime.filePath(QStringLiteral("mutter.log")));
        m_mutter.start(tool("mutter"),
            {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
                QStringLiteral("1366x768"), QStringLiteral("--wayland-display"), display});
        QVERIFY(m_mutter.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_runtime.filePath(display)), 20000);
        QStringList xwayland;
        QTRY_VERIFY_WITH_TIMEOUT(!(xwayland = xwaylandArguments(m_runtime.path())).isEmpty(), 20000);
        m_environment.insert(QStringLiteral("DISPLAY"), xwayland.at(1));
        m_environment.insert(QStringLiteral("XAUTHORITY"), xwayland.at(xwayland.indexOf(QStringLiteral("-auth")) + 1));

        // The seat's keyboard: without one no client may set the clipboard.
        const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
        QDBusInterface desktop(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service);
        QDBusReply<QDBusObjectPath> session;
        QTRY_VERIFY_WITH_TIMEOUT((session = desktop.call(QStringLiteral("CreateSession"))).isValid(), 20000);
        m_session = std::make_unique<QDBusInterface>(
            service, session.value().path(), QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"));
        const QDBusMessage started = m_session->call(QStringLiteral("Start"));
        QVERIFY2(started.type() == QDBusMessage::ReplyMessage, qPrintable(started.errorMessage()));
    }

    void cleanupTestCase()
    {
        m_session.reset();
        if (m_mutter.state() != QProcess::NotRunning) {
            m_mutter.terminate();
            if (!m_mutter.waitForFinished(10000)) {
                m_mutter.kill();
                m_mutter.waitForFinished();
            }
        }
    }

    // 30 seconds (here 2) after a secret copy it is gone from the desktop,
    // while another window has the focus: through XWayland, where the
    // program goes by itself on a Wayland session, or when it is told to.
    void secretCopyIsClearedWhileAnotherWindowHasTheFocus_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("runsOn");
        QTest::addColumn<QByteArray>("copy");
        QTest::newRow("platform left to the program, password")
            << QString() << QByteArray("xcb") << QByteArray("secret");
        QTest::newRow("platform left to the program, private key")
            << QString() << QByteArray("xcb") << QByteArray("key");
        QTest::newRow("XWayland chosen, password")
            << QStringLiteral("xcb") << QByteArray("xcb") << QByteArray("secret");
    }
    void secretCopyIsClearedWhileAnotherWindowHasTheFocus()
    {
        QFETCH(QString, platform);
        QFETCH(QByteArray, runsOn);
        QFETCH(QByteArray, copy);
        const auto window = startWindow(platform, kClearAfterMs);
        QCOMPARE(m_platform, runsOn);
        const QByteArray copied = window->command(copy);
        QVERIFY2(copied.startsWith("copied "), copied.constData());
        const QByteArray text = QByteArray::fromPercentEncoding(copied.mid(7));
        QCOMPARE(xClipboard(), text);
        QVERIFY(xClipboard("TARGETS").contains("x-kde-passwordManagerHint"));

        const auto other = startOtherWindow();
        QVERIFY(other);
        QTRY_COMPARE_WITH_TIMEOUT(xClipboard(), QByteArray(), 10000);
        QVERIFY(window->endsWith(0));
        QCOMPARE(waylandClipboard(), QByteArray());
    }

    // A secret copy still there when the program ends goes with it, by a
    // close or by a signal, although another window has the focus; the
    // desktop keeps an empty text, not the secret.
    void secretCopyGoesWhenTheProgramEnds_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("window closed") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void secretCopyGoesWhenTheProgramEnds()
    {
        QFETCH(int, signal);
        const auto window = startWindow(QString(), 600000);
        QVERIFY(window->command("secret").startsWith("copied "));
        QCOMPARE(xClipboard(), kSecret);
        const auto other = startOtherWindow();
        QVERIFY(other);
        QVERIFY(window->endsWith(signal));
        QCOMPARE(window->endedBySignal(), signal != 0);
        QCOMPARE(xClipboard(), QByteArray());
        QCOMPARE(waylandClipboard(), QByteArray());
    }

    // An ordinary copy (an envelope) stays after the program has ended.
    void ordinaryCopyStays()
    {
        const auto window = startWindow(QString(), kClearAfterMs);
        QVERIFY(window->command("ordinary").startsWith("copied "));
        QTest::qWait(kClearAfterMs + 500);
        QCOMPARE(xClipboard(), kEnvelope);
        QVERIFY(!xClipboard("TARGETS").contains("x-kde-passwordManagerHint"));
        QVERIFY(window->endsWith(SIGTERM));
        QCOMPARE(waylandClipboard(), kEnvelope);
    }

    // Natively on Wayland (the user chose it) GNOME's compositor takes a new
    // clipboard only from the window that has the focus and with an input
    // event newer than the copy's: then the clear works too.
    void nativeWaylandClearsWhileTheWindowHasTheFocus()
    {
        const auto window = startWindow(QStringLiteral("wayland"), kClearAfterMs);
        QCOMPARE(m_platform, QByteArray("wayland"));
        QVERIFY(window->command("secret").startsWith("copied "));
        QCOMPARE(xClipboard(), kSecret);
        pressKey();
        QTRY_COMPARE_WITH_TIMEOUT(xClipboard(), QByteArray(), 10000);
        QVERIFY(window->endsWith(0));
        QCOMPARE(xClipboard(), QByteArray());
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_mutter;
    QProcessEnvironment m_environment;
    std::unique_ptr<QDBusInterface> m_session;
    QByteArray m_platform;
};

QTEST_GUILESS_MAIN(WaylandClipboardTest)
#include "tst_wayland_clipboard.moc"
