#include "storage/SignalCleanup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// A handler reads these while anything else may be running, on any thread:
// lock-free atomics and plain bytes, nothing that allocates or locks.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free
    && std::atomic<pid_t>::is_always_lock_free);

struct RegisteredTemporary
{
    std::atomic<bool> taken {false};
    // The folder's descriptor once the name is whole, else -1: a handler that
    // sees a folder sees the name that goes with it.
    std::atomic<int> folder {-1};
    char name[NAME_MAX + 1] = {};
};

// More than any program here has open at once (a key set is three files).
RegisteredTemporary g_temporaries[16];

// The thread that is writing a set of files (its id), or 0; and whether a
// handler has begun to end the program. Each side writes its own, then reads
// the other's (sequentially consistent), so that at least one of them sees
// the other: the set stops, or the handler waits for it.
std::atomic<pid_t> g_writingThread {0};
std::atomic<bool> g_ending {false};

// How long a handler waits for a set written on another thread: far more than
// a set of small files takes to stop at its next file and be taken back, and
// short enough that a program stuck on a dead disk still ends.
constexpr int kSetWaitMilliseconds = 5000;

void waitForASetOnAnotherThread()
{
    const pid_t writing = g_writingThread.load();
    if (writing == 0 || writing == ::gettid()) {
        return;
    }
    const timespec pause {0, 1000 * 1000};
    for (int waited = 0; waited < kSetWaitMilliseconds && g_writingThread.load() != 0; ++waited) {
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace

int registerTemporaryFile(int folder, const QByteArray& name)
{
    if (folder < 0 || name.isEmpty() || name.size() > NAME_MAX) {
        return -1;
    }
    for (int place = 0; place < int(std::size(g_temporaries)); ++place) {
        RegisteredTemporary& temporary = g_temporaries[place];
        if (temporary.taken.exchange(true, std::memory_order_acquire)) {
            continue;
        }
        std::memcpy(temporary.name, name.constData(), size_t(name.size()) + 1);
        temporary.folder.store(folder, std::memory_order_release);
        return place;
    }
    return -1;
}

void unregisterTemporaryFile(int place)
{
    if (place < 0 || place >= int(std::size(g_temporaries))) {
        return;
    }
    RegisteredTemporary& temporary = g_temporaries[place];
    temporary.folder.store(-1, std::memory_order_release);
    temporary.taken.store(false, std::memory_order_release);
}

void removeRegisteredTemporaryFiles()
{
    const int savedErrno = errno;
    g_ending.store(true);
    waitForASetOnAnotherThread();
    for (RegisteredTemporary& temporary : g_temporaries) {
        const int folder = temporary.folder.load(std::memory_order_acquire);
        if (folder >= 0) {
            ::unlinkat(folder, temporary.name, 0);
        }
    }
    errno = savedErrno;
}

FileSetWriting::FileSetWriting()
{
    g_writingThread.store(::gettid());
}

FileSetWriting::~FileSetWriting()
{
    g_writingThread.store(0);
}

bool FileSetWriting::mayGoOn() const
{
    return !g_ending.load();
}

bool isFaultSignal(int signal)
{
    return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal) != std::end(kFaultSignals);
}

sigset_t signalsHeldByHandlers()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) {
        sigaddset(&held, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&held, signal);
    }
    for (int signal : kStopSignals) {
        sigaddset(&held, signal);
    }
    return held;
}

void installIfAtDefault(int signal, void (*handler)(int), const sigset_t& held)
{
    struct sigaction old
    {
    };
    if (sigaction(signal, nullptr, &old) != 0) {
        return;
    }
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_mask = held;
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void installEndingSignalHandler(void (*handler)(int))
{
    const sigset_t held = signalsHeldByHandlers();
    for (int signal : kEndingSignals) {
        installIfAtDefault(signal, handler, held);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        installIfAtDefault(signal, handler, held);
    }
    for (int signal : kFaultSignals) {
        installIfAtDefault(signal, handler, held);
    }
}

void raiseWithDefaultAction(int signal)
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}
