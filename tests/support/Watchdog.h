#pragma once

#include <unistd.h>

// Ends the test program (SIGALRM) if the scope does not finish in time: for
// code that must never block, so that a regression fails at once instead of
// hanging until CTest's time-out. A safety net, not a timing check.
class Watchdog
{
public:
    explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};
