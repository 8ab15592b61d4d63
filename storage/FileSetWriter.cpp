#include "storage/FileSetWriter.h"

#include "storage/SignalCleanup.h"
#include "storage/SignalsHeld.h"

#include <cerrno>
#include <memory>
#include <optional>

namespace {

// A signal handler has begun to end the program: nothing more is done.
FileError interrupted()
{
    return systemFileError(EINTR);
}

} // namespace

Result<void, FileSetError> writeFileSet(const std::vector<FileSetEntry>& set, const FileSetWatcher& watcher)
{
    // A signal that ends the program waits until the set is written or taken
    // back: on this thread it is held back, and a handler on another waits.
    const SignalsHeld held(SignalsHeld::Which::AllButFaults);
    const FileSetWriting writing;
    std::vector<std::unique_ptr<AtomicFileWriter>> writers;
    std::optional<FileSetError> failure;

    // Every file whole on the disk before any name changes.
    for (std::size_t index = 0; index < set.size() && !failure; ++index) {
        const FileSetEntry& file = set[index];
        writers.push_back(std::make_unique<AtomicFileWriter>(
            file.path, file.permissions, WriteOptions {file.existing, WriteOptions::Special::Refuse}));
        AtomicFileWriter& writer = *writers.back();
        if (watcher) {
            writer.watchTemporary([&watcher, index](const TemporaryFile& temporary) { watcher(index, temporary); });
        }
        if (!writing.mayGoOn()) {
            failure = FileSetError {index, FileSetError::Step::Create, interrupted(), {}};
        } else if (const WriteResult opened = writer.open(); !opened) {
            failure = FileSetError {index, FileSetError::Step::Create, opened.error(), {}};
        } else {
            WriteResult done = writer.write(*file.bytes);
            if (done) {
                done = writer.prepare();
            }
            if (!done) {
                failure = FileSetError {index, FileSetError::Step::Write, done.error(), {}};
            }
        }
    }

    // Then the names, all or none.
    for (std::size_t index = 0; index < writers.size() && !failure; ++index) {
        AtomicFileWriter& writer = *writers[index];
        writer.keepReplaced();
        if (!writing.mayGoOn()) {
            failure = FileSetError {index, FileSetError::Step::Place, interrupted(), {}};
        } else if (const WriteResult placed = writer.commit(); !placed) {
            failure = FileSetError {index, FileSetError::Step::Place, placed.error(), {}};
        }
    }
    if (failure && failure->step == FileSetError::Step::Place) {
        for (std::size_t index = failure->failed; index-- > 0;) {
            if (!writers[index]->takeBack()) {
                failure->keptAside.push_back(writers[index]->keptPath());
            }
        }
    }
    // The writers go while the signals wait: with them the temporaries, and
    // the old files that were kept for taking back.
    writers.clear();
    if (failure) {
        return *failure;
    }
    return {};
}
