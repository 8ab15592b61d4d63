#pragma once

#include <QString>

#include <optional>

// Sealing and opening for the Messages and Encrypted Notes tabs, whose boxes
// take the result. Each gives the text for the box, or nothing after showing
// one notice. Besides the tabs' fixed notices there are: a password or a text
// with no UTF-8 form (an unpaired surrogate), a password that the password rule
// refuses for sealing (screens/PasswordCheck.h), a result too large for the
// box or for the memory left, and a failure of the system's cryptography.

// textName names the text in the notice ("Message", "Note").
std::optional<QString> sealForBox(const QString& password, const QString& text, const QString& textName);

// openFailedNotice is the tab's notice for an envelope that does not open
// (not an envelope, damaged, wrong password). The caller wipes the result.
std::optional<QString> openForBox(const QString& password, const QString& envelope, const QString& openFailedNotice);
