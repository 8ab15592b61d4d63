#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

// The one rule for the passwords and passphrases that seal something, in the
// window and on the command line alike, so that whatever one of them seals
// the other can open: some text, of at most kMaximumPasswordBytes bytes of
// UTF-8, without the NUL character. Nobody types a NUL: it comes from a file
// saved as UTF-16 (one in every other byte) or from a paste of binary data,
// and C strings end at it. (A text that has no UTF-8 form at all is refused by
// the envelope and the passphrase cipher themselves.)

constexpr int kMaximumPasswordBytes = 64 * 1024;

enum class PasswordProblem
{
    Empty,
    HoldsNul,
    TooLong, // more than kMaximumPasswordBytes bytes of UTF-8
};

// What keeps the text from being used as a password, if anything. Reads the
// text where it is, making no copy of it.
std::optional<PasswordProblem> passwordProblem(QStringView text);
// The same for a password's UTF-8 bytes.
std::optional<PasswordProblem> passwordProblem(const QByteArray& utf8);
