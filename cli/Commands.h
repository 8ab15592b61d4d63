#pragma once

#include "cli/CliSupport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The program's commands. Each is one entry of the table in Commands.cpp:
// its name, what it takes, its help, and the function that runs it.

// What a command's function gets: its options, parsed, and its arguments.
struct Invocation
{
    const QCommandLineParser& parser;
    QStringList arguments;
};

// A file argument, as the parser declares it: its name, what it is, and how
// the usage line shows it ("[FILE]": it may be left out; "FILE...": one or more).
struct PositionalArgument
{
    QString name;
    QString description;
    QString syntax;
};

struct CommandSpec
{
    QString name;
    QList<PositionalArgument> arguments;
    int maximumArguments; // -1: any number
    QString summary; // one line, for the program's help
    QString description; // the command's own help
    QList<QCommandLineOption> options;
    int (*run)(const Invocation&);
    QString example; // one command line that runs as it stands, given the files it names
};

const QList<CommandSpec>& commandTable();

// The whole program but main(): the arguments as main() gets them.
int runCli(const QStringList& arguments);

// The parser of a command's options and arguments, --help included.
void declareCommand(QCommandLineParser& parser, const CommandSpec& command);

// The help texts, as --help prints them.
QString programHelp();
QString commandHelp(const CommandSpec& command);

// The commands.
int runSeal(const Invocation& invocation);
int runOpen(const Invocation& invocation);
int runExchangeEncrypt(const Invocation& invocation);
int runExchangeDecrypt(const Invocation& invocation);
int runKeygen(const Invocation& invocation);
int runFingerprint(const Invocation& invocation);
int runGenpass(const Invocation& invocation);
int runStrength(const Invocation& invocation);

// A warning on standard error when the password is rated weak; nothing else.
void warnIfWeak(const SecretBytes& password);
