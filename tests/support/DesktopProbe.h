#pragma once

// The window as the program starts it (support/ClipboardProbe.cpp), driven
// from a test that reads a real desktop's clipboard from outside, and the
// texts it copies.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

namespace desktopProbe {

const QByteArray kSecret = "correct horse battery staple";
const QByteArray kEnvelope = "U2FsdGVkX1+an ordinary envelope";

inline QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// One window started as the program starts, and its answers.
class Probe
{
public:
    Probe(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SEALWISE_CLIPBOARD_PROBE), arguments);
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The next line it answers, or empty after the time-out.
    QByteArray nextLine(int timeoutMs = 15000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < timeoutMs) {
            if (!m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning) {
                break;
            }
        }
        return m_process.canReadLine() ? m_process.readLine().trimmed() : QByteArray();
    }
    // The platform it says it is ready on.
    QByteArray waitReady()
    {
        for (QByteArray line = nextLine(); !line.isEmpty(); line = nextLine()) {
            if (line.startsWith("ready ")) {
                return line.mid(6);
            }
        }
        return {};
    }
    QByteArray command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return nextLine();
    }
    // Ends it by a close (signal 0) or by the signal.
    bool endsWith(int signal)
    {
        if (signal == 0) {
            command("quit");
        } else {
            ::kill(pid_t(m_process.processId()), signal);
        }
        return m_process.waitForFinished(15000);
    }
    bool endedBySignal() const { return m_process.exitStatus() == QProcess::CrashExit; }

private:
    QProcess m_process;
};

} // namespace desktopProbe
