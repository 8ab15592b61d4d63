#pragma once

#include "storage/AtomicFileWriter.h"

#include <cstddef>

// What a signal that ends the program must know of files being written as a
// set (storage/FileSetWriter.h): their temporaries, which exist all at once
// before any takes its name, and the time the set is being written, which no
// signal may cut in two.

constexpr std::size_t kTemporaryFileSlots = 8;

// Keeps one temporary in the slot for the file of that index in its set, or
// clears the slot for a temporary that is gone: an AtomicFileWriter's watcher
// bound to an index. Indexes from kTemporaryFileSlots up are not kept.
void setTemporaryFileSlot(std::size_t slot, const TemporaryFile& temporary);

// For a signal handler, before it lets the program end: stops any set from
// going on, waits while a set is being written on another thread (a few
// seconds at most: it stops at its next file, and undoes what it did), and
// removes every temporary kept in a slot. (On the writing thread itself the
// signals that end the program are held back meanwhile.) Only
// async-signal-safe calls.
void removeTemporaryFilesForSignal();

// Marks, on the thread that writes a set, the time it is written (one set at
// a time in the program).
class FileSetWriting
{
public:
    FileSetWriting();
    ~FileSetWriting();
    FileSetWriting(const FileSetWriting&) = delete;
    FileSetWriting& operator=(const FileSetWriting&) = delete;

    // False once a signal handler has begun to end the program: from then on
    // no further file of the set may be made or take its name, and those
    // that did are taken back.
    bool mayGoOn() const;
};
