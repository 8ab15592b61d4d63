#pragma once

#include "storage/SignalCleanup.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>

// Holds back signals on the calling thread for the life of the object, so
// that steps which belong together are never parted by one: every signal
// that can be held, or all of them but those that the program's own faults
// raise (SIGSEGV and its kind), which the kernel delivers anyway and which
// end a process that holds them without running its handler.
class SignalsHeld
{
public:
    enum class Which
    {
        All,
        AllButFaults,
    };

    explicit SignalsHeld(Which which = Which::All)
    {
        sigset_t held;
        sigfillset(&held);
        if (which == Which::AllButFaults) {
            for (const int fault : kFaultSignals) {
                sigdelset(&held, fault);
            }
        }
        pthread_sigmask(SIG_BLOCK, &held, &m_previous);
    }
    ~SignalsHeld()
    {
        const int savedErrno = errno;
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
        errno = savedErrno;
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_previous {};
};
