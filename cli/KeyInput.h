#pragma once

#include "cli/CliSupport.h"
#include "crypto/RsaKeyValue.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

// The key files that --key and fingerprint name, and the passphrase of a
// private key kept under one: asked on the terminal with echo off, or read from
// --key-password-file FILE or --key-password-fd N, as passwords are.

QCommandLineOption keyPasswordFileOption();
QCommandLineOption keyPasswordFdOption();

// The key in a key file, or in standard input for "-" (a small input: see
// readSmallInput). A private key under a passphrase is decrypted with the
// passphrase from the options or the prompt; a wrong one fails with
// ExitRejected and "wrong passphrase for the key". The old encrypted PEM is
// read with a warning on standard error, since its protection is weak.
CliResult<RsaKeyValue> readKeyInput(const QCommandLineParser& parser, const QString& path);

// The passphrase that keygen --protect puts a private key under: asked twice,
// or read from the options, with the warning seal gives for a weak password.
CliResult<SecretBytes> readNewKeyPassphrase(const QCommandLineParser& parser);
