#pragma once

#include <QByteArray>

#include <csignal>

// What a signal that ends a program must take away before it goes, shared by
// the window and the command line: the temporary file of a write under way,
// which may hold a whole private key. Every AtomicFileWriter registers its
// temporary here from its creation to its rename or removal, so no caller has
// to; a program's signal handler removes what is registered. Files written as
// a set (storage/FileSetWriter.h) are never cut in two by it: the handler
// waits until the set is whole or taken back.

// Registers a temporary by its folder's open descriptor and its name there,
// and gives the place it holds (for unregisterTemporaryFile), or -1 when the
// name cannot be a file's (empty or longer than NAME_MAX) or every place is
// taken. A caller holds the signals back from the creation of the file until
// this returns, so that no signal finds the file there and not registered.
int registerTemporaryFile(int folder, const QByteArray& name);

// Forgets the temporary of that place (none for -1): it was renamed or
// removed. Call before its folder's descriptor is closed.
void unregisterTemporaryFile(int place);

// For a signal handler, which then ends the program: stops any set of files
// from going on, waits while one is being written on another thread (a few
// seconds at most: it stops at its next file and takes back what it did), and
// removes every registered temporary. On the thread that writes a set the
// signals that end the program are held back meanwhile, so only a fault of its
// own can come there, which does not wait for itself. Async-signal-safe
// (unlinkat, nanosleep and lock-free atomics).
void removeRegisteredTemporaryFiles();

// Marks, on the thread that writes a set of files, the time it is written
// (one set at a time in the program). The writer holds back the ending signals
// on its own thread meanwhile (SignalsHeld, all but the faults).
class FileSetWriting
{
public:
    FileSetWriting();
    ~FileSetWriting();
    FileSetWriting(const FileSetWriting&) = delete;
    FileSetWriting& operator=(const FileSetWriting&) = delete;

    // False once a signal handler has begun to end the program: from then on
    // no further file of the set may be made or take its name, and those that
    // did are taken back.
    bool mayGoOn() const;
};

// The signals that a fault of the program itself raises (SIGSEGV and its
// kind): they cannot be held back (the kernel ends a process that faults with
// them blocked, handler or not), and after one nothing but the
// async-signal-safe removal above may run.
inline constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};
bool isFaultSignal(int signal);

// The signals whose default action ends the process and that a handler can
// catch (signal(7): "Term" and "Core"), besides the faults above and the
// real-time ones (SIGRTMIN to SIGRTMAX, known only at run time); but for
// SIGXFSZ, which the process guards ignore so that a write over the size
// limit fails instead.
inline constexpr int kEndingSignals[] = {
    SIGHUP,
    SIGINT,
    SIGQUIT,
    SIGABRT,
    SIGUSR1,
    SIGUSR2,
    SIGPIPE,
    SIGALRM,
    SIGTERM,
    SIGXCPU,
    SIGVTALRM,
    SIGPROF,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Those that stop the program and that a handler can catch: Ctrl+Z, and a job
// of the background reading or setting the terminal. (SIGSTOP cannot be.)
inline constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the handlers of those signals hold back while they run, so that none
// is cut by another: the ending signals, the real-time ones and the stops.
sigset_t signalsHeldByHandlers();

// Installs handler for signal, holding `held` back while it runs, if the
// signal is at its default action: one ignored when the program started stays
// ignored (nohup), and one that something in the process already took (a
// sanitizer, a debugging tool) stays with it. Async-signal-safe.
void installIfAtDefault(int signal, void (*handler)(int), const sigset_t& held);

// Installs the handler, as installIfAtDefault does, for every signal whose
// default action ends the process and that a handler can catch: the ending
// signals, the real-time ones and the faults. While it runs the others of
// signalsHeldByHandlers() wait.
void installEndingSignalHandler(void (*handler)(int));

// Takes the signal's usual course now: its default action, unblocked and
// raised again, so that the exit status tells the signal. For a signal that
// ends the process this does not return. Async-signal-safe.
void raiseWithDefaultAction(int signal);
