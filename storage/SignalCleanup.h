#pragma once

#include <QByteArray>

// What a signal that ends a program must take away before it goes, shared by
// the window and the command line: the temporary file of a write under way,
// which may hold a whole private key. Every AtomicFileWriter registers its
// temporary here from its creation to its rename or removal, so no caller has
// to; a program's signal handler removes what is registered.

// Registers a temporary by its folder's open descriptor and its name there,
// and gives the place it holds (for unregisterTemporaryFile), or -1 when the
// name cannot be a file's (empty or longer than NAME_MAX) or every place is
// taken. A caller holds the signals back from the creation of the file until
// this returns, so that no signal finds the file there and not registered.
int registerTemporaryFile(int folder, const QByteArray& name);

// Forgets the temporary of that place (none for -1): it was renamed or
// removed. Call before its folder's descriptor is closed.
void unregisterTemporaryFile(int place);

// Removes every registered temporary. Async-signal-safe (unlinkat only): for
// a signal handler, which then ends the program.
void removeRegisteredTemporaryFiles();

// True for the signals that a fault of the program itself raises (SIGSEGV and
// its kind): they cannot be held back, and after one nothing but the
// async-signal-safe removal above may run.
bool isFaultSignal(int signal);

// Installs the handler for every signal whose default action ends the process
// and that a handler can catch (signal(7): "Term" and "Core", the real-time
// ones and the faults included), but for SIGXFSZ, which the process guards
// ignore. Only a signal at its default action is taken: one ignored when the
// program started stays ignored (nohup), and one that something in the
// process already took (a sanitizer, a debugging tool) stays with it. While
// the handler runs the other ending signals wait.
void installEndingSignalHandler(void (*handler)(int));

// Takes the signal's usual course now: its default action, unblocked and
// raised again, so that the exit status tells the signal. For a signal that
// ends the process this does not return. Async-signal-safe.
void raiseWithDefaultAction(int signal);
