#pragma once

#include "storage/AtomicFileWriter.h"

#include <QByteArray>

#include <cstddef>
#include <functional>
#include <vector>

// Files that belong together, such as the files of a key pair, written all
// or nothing: either every name holds its new file, or every name holds what
// it held before.

struct FileSetEntry
{
    FilePath path;
    const QByteArray* bytes; // not copied, so that the one copy of a secret is wiped by its owner
    FilePermissions permissions;
    WriteOptions::Existing existing; // whether a file or a link at the name is replaced
};

// Why a set was not written; none of its names was changed.
struct FileSetError
{
    enum class Step
    {
        Create, // the file's temporary could not be made, or its name is taken (never replaced)
        Write, // the bytes could not be written or flushed to the disk
        Place, // the finished file could not take its name (or a signal came first)
    };
    std::size_t failed = 0; // the index in the set of the file that failed
    Step step = Step::Create;
    FileError error;
    // The old files that could not be put back at their names after a later
    // file failed (a rename that fails in a folder where one just worked):
    // each stays whole under the name given here, beside its own.
    std::vector<FilePath> keptAside;
};

// The watcher of each file's temporary, with the file's index in the set.
using FileSetWatcher = std::function<void(std::size_t index, const TemporaryFile& temporary)>;

// Writes each file of the set to a temporary of its own beside its name, and
// flushes them all to the disk; only then do they take their names, one after
// another. When a file fails at any step, those already in place are taken
// back and what they replaced is put back, and every temporary goes. Special
// files at a name (a device, a FIFO, a socket) are refused, never written
// into. Meanwhile the signals that end the program are held back on this
// thread, and a handler on another waits (removeRegisteredTemporaryFiles in
// storage/SignalCleanup.h, which removes the temporaries, as every writer's
// are registered there), so that a signal meets either the old files or the
// whole new set. The watcher, if any, is told of each temporary as
// AtomicFileWriter::watchTemporary says.
Result<void, FileSetError> writeFileSet(const std::vector<FileSetEntry>& set, const FileSetWatcher& watcher = {});
