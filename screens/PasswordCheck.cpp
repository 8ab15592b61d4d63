/*
 * Turns the password rule's verdict into a yes-or-no for sealing, with one error notice for each
 * kind of refusal it names.
 */
#include "screens/PasswordCheck.h"

#include "app/Notice.h"
#include "passwords/PasswordRule.h"

bool refusedForSealing(const QString& password)
{
    // A password with no problem maps to Empty, so both an accepted password and an empty one pass
    // here without a notice.
    switch (passwordProblem(password).value_or(PasswordProblem::Empty)) {
    case PasswordProblem::Empty:
        return false;
    case PasswordProblem::HoldsNul:
        popError(QStringLiteral("Error"),
            QStringLiteral("Password contains an invalid character \n (a NUL character) and cannot be used"));
        return true;
    case PasswordProblem::TooLong:
        popError(QStringLiteral("Error"),
            QStringLiteral("Password is longer than 64 KiB \n (65,536 bytes in UTF-8) and cannot be used"));
        return true;
    }
    return false;
}
