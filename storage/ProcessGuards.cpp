#include "storage/ProcessGuards.h"

#include <QtGlobal>

#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

void applyProcessGuards()
{
#ifdef Q_OS_UNIX
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit too, so that nothing started later can raise it again.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
#endif
#ifdef Q_OS_LINUX
    // Also covers a core_pattern that pipes dumps to a collector, which the
    // limit does not stop, and keeps other processes of the user from reading
    // this one's memory through /proc or ptrace.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}
