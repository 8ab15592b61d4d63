#include "app/EndingSignals.h"

#include "app/Clipboard.h"
#include "storage/SignalCleanup.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the handler touches: plain data, written before it is installed.
int g_wakeUp[2] = {-1, -1}; // the pipe to the event loop: read end, write end
volatile sig_atomic_t g_pending = 0; // the signal the event loop is to end the program with

// Only async-signal-safe calls here (signal-safety(7)): unlinkat, write,
// alarm, sigaction, pthread_sigmask, raise, and a lock-free atomic's load.
void onEndingSignal(int signal)
{
    removeRegisteredTemporaryFiles();
    if (const int pending = g_pending; pending != 0) {
        // A second signal, or the loop's time is up: the first one's course now.
        raiseWithDefaultAction(pending);
        return;
    }
    if (isFaultSignal(signal) || !Clipboard::holdsSecretCopy()) {
        raiseWithDefaultAction(signal);
        return;
    }
    g_pending = signal;
    const int savedErrno = errno;
    const char byte = 1;
    if (::write(g_wakeUp[1], &byte, 1) != 1) {
        raiseWithDefaultAction(signal);
    }
    ::alarm(endingSignals::kLoopGraceSeconds);
    errno = savedErrno;
}

void endInTheLoop()
{
    char byte = 0;
    while (::read(g_wakeUp[0], &byte, 1) < 0 && errno == EINTR) { }
    Clipboard::instance().clearSecretCopies();
    raiseWithDefaultAction(g_pending);
}

} // namespace

namespace endingSignals {

void install()
{
    if (g_wakeUp[0] >= 0) {
        return;
    }
    if (::pipe2(g_wakeUp, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The temporaries still go; the secret copies then stay until their clear.
        g_wakeUp[0] = g_wakeUp[1] = -1;
    } else {
        auto* notifier = new QSocketNotifier(g_wakeUp[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
            notifier->setEnabled(false);
            endInTheLoop();
        });
    }
    installEndingSignalHandler(onEndingSignal);
}

} // namespace endingSignals
