/*
 * Wraps sealEnvelope and openEnvelope for the text boxes. Each runs under a busy cursor, and its
 * result is then checked against the box's size limit and the memory left. Every failure ends in a
 * single popError notice and an empty result. An opened text that fails the checks is wiped before
 * it is dropped.
 */
#include "screens/BoxEnvelope.h"

#include "app/BoxMemory.h"
#include "app/BusyCursor.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "base/SecureWipe.h"
#include "crypto/Envelope.h"
#include "screens/PasswordCheck.h"

namespace {

void passwordNotEncodable()
{
    popError(QStringLiteral("Error"),
        QStringLiteral("Password contains an invalid character \n (an unpaired surrogate) and cannot be used"));
}

void tooLarge()
{
    popError(QStringLiteral("Error"), tooLargeForBoxNotice());
}

// The box could not lay the result out in the memory left.
void notEnoughMemory()
{
    popError(QStringLiteral("Error"), notEnoughMemoryNotice());
}

} // namespace

std::optional<QString> sealForBox(const QString& password, const QString& text, const QString& textName)
{
    if (refusedForSealing(password)) {
        return std::nullopt;
    }
    // Every UTF-16 unit takes at least one UTF-8 byte and the envelope is a
    // third longer than those: a text this long cannot fit, so why seal it.
    if (text.size() > kLargestBoxText / 4 * 3) {
        tooLarge();
        return std::nullopt;
    }
    std::optional<Result<QString, EnvelopeError>> sealed;
    {
        // The cursor comes back when busy leaves this block, before any notice is shown.
        BusyCursor busy;
        sealed.emplace(sealEnvelope(password, text));
    }
    if (*sealed) {
        // The early check only rules out texts that can never fit; the envelope itself may still
        // be too large for the box.
        if (!fitsInTextBox(sealed->value())) {
            tooLarge();
            return std::nullopt;
        }
        if (!boxHasMemoryFor(sealed->value().size())) {
            notEnoughMemory();
            return std::nullopt;
        }
        return std::move(*sealed).value();
    }
    switch (sealed->error()) {
    case EnvelopeError::PasswordNotEncodable:
        passwordNotEncodable();
        break;
    case EnvelopeError::TextNotEncodable:
        popError(QStringLiteral("Error"),
            QStringLiteral("%1 contains an invalid character \n (an unpaired surrogate) and cannot be encrypted")
                .arg(textName));
        break;
    case EnvelopeError::TextTooLarge:
        tooLarge();
        break;
    // Any other error, such as a failure of the system's cryptography, gets the general notice.
    default:
        popError(QStringLiteral("Error"), QStringLiteral("Cannot Encrypt. The system's cryptography failed."));
        break;
    }
    return std::nullopt;
}

std::optional<QString> openForBox(const QString& password, const QString& envelope, const QString& openFailedNotice)
{
    std::optional<Result<QString, EnvelopeError>> opened;
    {
        BusyCursor busy;
        opened.emplace(openEnvelope(password, envelope));
    }
    // Every failure other than a password with no UTF-8 form gets the tab's own notice, whatever
    // its cause.
    if (!*opened) {
        if (opened->error() == EnvelopeError::PasswordNotEncodable) {
            passwordNotEncodable();
        } else {
            popError(QStringLiteral("Error"), openFailedNotice);
        }
        return std::nullopt;
    }
    QString text = std::move(*opened).value();
    if (!fitsInTextBox(text)) {
        // The plaintext is wiped here because the caller only wipes a result that it receives.
        wipe(text);
        tooLarge();
        return std::nullopt;
    }
    if (!boxHasMemoryFor(text.size())) {
        wipe(text);
        notEnoughMemory();
        return std::nullopt;
    }
    return text;
}
