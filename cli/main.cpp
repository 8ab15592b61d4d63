#include "cli/Commands.h"
#include "cli/Terminal.h"

#include "storage/ProcessGuards.h"

#include <QFile>
#include <QStringList>

int main(int argc, char* argv[])
{
    applyProcessGuards();
    installSignalCleanup();

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QFile::decodeName(argv[i]);
    }
    return runCli(arguments);
}
