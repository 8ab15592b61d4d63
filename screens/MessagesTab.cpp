#include "app/BoxMemory.h"
#include "app/Notice.h"
#include "app/TextBox.h"
#include "app/Window.h"
#include "base/SecureWipe.h"
#include "screens/BoxEnvelope.h"
#include "screens/EchoToggle.h"

// The Messages tab: one box for both sides of the work. Encrypt replaces the
// message with its envelope, Decrypt replaces an envelope with its message.
// The copies of the texts read from the box are wiped after use; the password
// is not copied (QLineEdit::text() hands out the field's own buffer, which a
// wipe would empty).

void Window::messageEncrypt()
{
    const QString password = lineEdit_2->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    tellingAllocationFailure([&]() {
        QString message = textEdit_7->toPlainText();
        const std::optional<QString> envelope = sealForBox(password, message, QStringLiteral("Message"));
        wipe(message);
        if (envelope) {
            showInTextBox(textEdit_7, *envelope);
        }
    });
}

void Window::messageDecrypt()
{
    const QString password = lineEdit_2->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    tellingAllocationFailure([&]() {
        std::optional<QString> message = openForBox(password, textEdit_7->toPlainText(),
            QStringLiteral("Cannot Decrypt. Either the password is wrong \n or this is not an encrypted message."));
        if (message) {
            // Always plain text: a message that looks like markup is shown as the
            // characters the partner sent, and the next Encrypt seals exactly those.
            showInTextBox(textEdit_7, *message);
            wipe(*message);
        }
    });
}

void Window::revealPWMessage()
{
    toggleEcho(lineEdit_2);
}
