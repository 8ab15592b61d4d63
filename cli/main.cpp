#include "cli/Commands.h"
#include "cli/Terminal.h"

#include <QFile>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

int main(int argc, char* argv[])
{
    // A full disk or a file-size limit makes a write fail with an error the
    // command reports, rather than end the program; no core dump carries a
    // password to the disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    installSignalCleanup();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QFile::decodeName(argv[i]);
    }
    return runCli(arguments);
}
