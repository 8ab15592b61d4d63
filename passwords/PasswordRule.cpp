#include "passwords/PasswordRule.h"

#include "crypto/Utf8.h"

std::optional<PasswordProblem> passwordProblem(QStringView text)
{
    if (text.isEmpty()) {
        return PasswordProblem::Empty;
    }
    if (text.contains(QChar(0))) {
        return PasswordProblem::HoldsNul;
    }
    // (-1 for an unpaired surrogate, which has no UTF-8 form: refused as such
    // by whatever would encode it.)
    if (utf8Size(text) > kMaximumPasswordBytes) {
        return PasswordProblem::TooLong;
    }
    return std::nullopt;
}

std::optional<PasswordProblem> passwordProblem(const QByteArray& utf8)
{
    if (utf8.isEmpty()) {
        return PasswordProblem::Empty;
    }
    if (utf8.contains('\0')) {
        return PasswordProblem::HoldsNul;
    }
    if (utf8.size() > kMaximumPasswordBytes) {
        return PasswordProblem::TooLong;
    }
    return std::nullopt;
}
