#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"

#include "storage/ProcessGuards.h"

#include <QCoreApplication>
#include <QStringList>

#include <clocale>

int main(int argc, char* argv[])
{
    // First of all, before Qt or anything else runs: the process guards, and
    // the handlers that put the terminal back and remove a temporary file.
    applyProcessGuards();
    installSignalCleanup();

    // File names are kept as the bytes given, whatever the locale: decoded
    // here, since QCoreApplication::arguments() turns every byte that is not
    // text in the locale into U+FFFD, and given to the parser as they are.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << argumentText(argv[i]);
    }

    // Qt Core alone: no display is looked for, so the program runs on servers,
    // in pipes and over ssh.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sealwise-cli"));
    // QCoreApplication sets the C library to the user's locale; the program
    // has always run in the C locale (its messages, and the system's error
    // texts in them, are English), and keeps to it.
    std::setlocale(LC_ALL, "C");
    return runCli(arguments);
}
