#include "storage/ProcessGuards.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

void applyProcessGuards()
{
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit too, so that nothing started later can raise it again.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Also covers a core_pattern that pipes dumps to a collector, which the
    // limit does not stop, and keeps other processes of the user from reading
    // this one's memory through /proc or ptrace.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
