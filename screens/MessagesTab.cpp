#include "app/Notice.h"
#include "app/Window.h"
#include "crypto/Envelope.h"
#include "screens/EchoToggle.h"

// The Messages tab: one box for both sides of the work. Encrypt replaces the
// message with its envelope, Decrypt replaces an envelope with its message.

void Window::messageEncrypt()
{
    const QString password = lineEdit_2->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    textEdit_7->setPlainText(sealEnvelope(password, textEdit_7->toPlainText()));
}

void Window::messageDecrypt()
{
    const QString password = lineEdit_2->text();
    if (password.isEmpty()) {
        popError(QStringLiteral("Error"), QStringLiteral("Password cannot be blank"));
        return;
    }
    const Result<QString, EnvelopeError> message = openEnvelope(password, textEdit_7->toPlainText());
    if (!message) {
        popError(QStringLiteral("Error"),
            QStringLiteral("Cannot Decrypt. Either the password is wrong \n or this is not an encrypted message."));
        return;
    }
    // Always plain text: a message that looks like markup is shown as the
    // characters the partner sent, and the next Encrypt seals exactly those.
    textEdit_7->setPlainText(message.value());
}

void Window::revealPWMessage()
{
    toggleEcho(lineEdit_2);
}
