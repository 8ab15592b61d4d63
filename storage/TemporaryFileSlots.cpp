#include "storage/TemporaryFileSlots.h"

#include "storage/SignalsHeld.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// What the handler may touch: plain data and lock-free atomics, changed with
// the signals held back. A slot holds its temporary's folder descriptor plus
// one, so that 0 (as every slot starts) is no temporary.
volatile sig_atomic_t g_folders[kTemporaryFileSlots] = {};
char g_names[kTemporaryFileSlots][NAME_MAX + 1] = {};

// The thread that is writing a set (its id), or 0; and whether a handler has
// begun to end the program. Each side writes its own, then reads the other's,
// so that at least one of them sees the other.
std::atomic<pid_t> g_writingThread {0};
std::atomic<bool> g_ending {false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
    "the signal handler may only touch lock-free atomics");

} // namespace

void setTemporaryFileSlot(std::size_t slot, const TemporaryFile& temporary)
{
    if (slot >= kTemporaryFileSlots) {
        return;
    }
    const SignalsHeld held(SignalsHeld::Which::AllButFaults);
    // A fault cannot be held back: until the name is whole, no folder is set.
    g_folders[slot] = 0;
    // No name of a file is longer than NAME_MAX: one that cannot be held here
    // names no file, and was never created.
    if (temporary.folder < 0 || temporary.name.isEmpty() || temporary.name.size() > NAME_MAX) {
        g_names[slot][0] = '\0';
        return;
    }
    std::memcpy(g_names[slot], temporary.name.constData(), static_cast<size_t>(temporary.name.size()) + 1);
    g_folders[slot] = temporary.folder + 1;
}

void removeTemporaryFilesForSignal()
{
    g_ending.store(true);
    const pid_t writing = g_writingThread.load();
    // (Not on the writing thread itself, which holds the ending signals
    // meanwhile: only a fault of its own can come there, and it would wait
    // for itself.)
    if (writing != 0 && writing != gettid()) {
        const timespec pause {0, 1000 * 1000};
        for (int waited = 0; waited < 5000 && g_writingThread.load() != 0; ++waited) {
            nanosleep(&pause, nullptr);
        }
    }
    for (std::size_t slot = 0; slot < kTemporaryFileSlots; ++slot) {
        if (g_folders[slot] > 0) {
            unlinkat(g_folders[slot] - 1, g_names[slot], 0);
        }
    }
}

FileSetWriting::FileSetWriting()
{
    g_writingThread.store(gettid());
}

FileSetWriting::~FileSetWriting()
{
    g_writingThread.store(0);
}

bool FileSetWriting::mayGoOn() const
{
    return !g_ending.load();
}
