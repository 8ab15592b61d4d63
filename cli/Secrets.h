#pragma once

#include "cli/CliSupport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

// Passwords and passphrases: never from the command line, where every user of
// the machine can read them. From --password-file FILE (its first line), from
// --password-fd N (the first line read from that descriptor) or else from a
// prompt on the terminal with echo off.

QCommandLineOption passwordFileOption();
QCommandLineOption passwordFdOption();

enum class Repeat
{
    Once,
    Twice, // the prompt asks again and both answers must match
};

// The secret's UTF-8 bytes, never empty. `what` names it in prompts and
// messages ("password", "passphrase").
CliResult<SecretText> readSecret(const QCommandLineParser& parser, const QString& what, Repeat repeat);
