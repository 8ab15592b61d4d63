#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

#include "storage/ProcessGuards.h"

#include <QStringList>

int main(int argc, char* argv[])
{
    applyProcessGuards();
    installSignalCleanup();

    // File names are kept as the bytes given, whatever the locale.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << argumentText(argv[i]);
    }
    return runCli(arguments);
}
