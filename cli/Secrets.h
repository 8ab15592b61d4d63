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

// The two options that name where a secret comes from instead of the prompt:
// --password-file and --password-fd, or another pair (the key's passphrase).
struct SecretOptions
{
    QString file = QStringLiteral("password-file");
    QString fd = QStringLiteral("password-fd");
};

enum class Repeat
{
    Once,
    Twice, // the prompt asks again and both answers must match
};

// The secret's UTF-8 bytes: never empty, never holding a NUL byte, never
// longer than kMaximumSecretLine. `what` names it in prompts and messages
// ("password", "passphrase").
CliResult<SecretBytes> readSecret(
    const QCommandLineParser& parser, const QString& what, Repeat repeat, const SecretOptions& options = {});

// The secret as text, for what takes a QString (the strength estimate, the
// passphrase cipher). Its bytes are UTF-8 without NUL (readSecret checks), so
// nothing is lost; the caller wipes the copy.
QString secretAsText(const SecretBytes& secret);
