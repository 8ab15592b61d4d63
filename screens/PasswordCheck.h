#pragma once

#include <QString>

// The window's side of the password rule (passwords/PasswordRule.h), for
// every handler that seals with a password or encrypts a passphrase: true,
// after one "Error" notice, when the rule refuses the text, so that nothing is
// sealed with a password that the command line could not take. An empty text
// passes here: each tab refuses it first with its own notice. Opening is not
// checked, so that what was sealed before the rule still opens.
bool refusedForSealing(const QString& password);
