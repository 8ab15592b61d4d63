#include "app/Notice.h"
#include "app/Window.h"
#include "crypto/PassphraseCipher.h"
#include "screens/EchoToggle.h"
#include "screens/PasswordCheck.h"

namespace {

// The tab's own limits, in characters (code points) of the text as typed. 117 is
// the byte limit of a 1024-bit key, so an ASCII passphrase that passes fits any
// key of 1024 bits or more.
constexpr int shortPassphraseCharacters = 16;
constexpr int maximumPassphraseCharacters = 117;

// Code points, not UTF-16 units: a surrogate pair is one character. An unpaired
// surrogate counts as one as well.
int characterCount(const QString& text)
{
    int count = 0;
    const int units = text.size();
    for (int i = 0; i < units; ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < units && text.at(i + 1).isLowSurrogate()) {
            ++i;
        }
        ++count;
    }
    return count;
}

const QString notValidCipherText = QStringLiteral("This text is not a valid cipher");

} // namespace

void Window::RSAEncrypt()
{
    // Not wiped: QLineEdit::text() hands out the field's own buffer, no copy.
    const QString passphrase = lineEdit_3->text();
    if (!public_key_loaded || !public_key) {
        popError(QStringLiteral("No public key"),
            QStringLiteral("You must load a public Key \n before you can encrypt a passphrase"));
        return;
    }
    if (passphrase.isEmpty()) {
        popError(QStringLiteral("Blank Field"), QStringLiteral("Cannot encrypt an empty field"));
        return;
    }
    const int characters = characterCount(passphrase);
    if (characters < shortPassphraseCharacters) {
        popError(QStringLiteral("Warning"),
            QStringLiteral("Warning: This is a short passphrase. \n A longer passphrase would be more secure."));
    }
    if (characters > maximumPassphraseCharacters) {
        popError(QStringLiteral("Sorry"), QStringLiteral("The passphrase needs to be under 117 characters."));
        return;
    }
    if (refusedForSealing(passphrase)) {
        return;
    }

    const auto cipher = encryptPassphrase(*public_key, passphrase);
    if (cipher) {
        textEdit_2->setText(cipher.value());
        showCipherKey(*public_key);
        return;
    }
    if (cipher.error() == PassphraseCipherFailure::PlaintextTooLong) {
        popError(QStringLiteral("Error"), QStringLiteral("Your password must be less than 117 characters"));
    } else {
        popError(QStringLiteral("Error"),
            QStringLiteral("There's something wrong with the password you selected. Try a different one"));
    }
}

void Window::RSADecrypt()
{
    if (!private_key_loaded || !private_key) {
        popError(QStringLiteral("Error"),
            QStringLiteral("You must load a private key \n before you can decrypt a passphrase."));
        return;
    }
    const auto passphrase = decryptPassphrase(*private_key, textEdit_4->toPlainText());
    if (passphrase) {
        // The echo mode stays as the user left it: hidden until the eye button is
        // pressed. The field takes the result's buffer as its own, so there is no
        // copy to wipe.
        lineEdit_5->setText(passphrase.value());
        return;
    }
    switch (passphrase.error()) {
    case PassphraseCipherFailure::ExceedsMaximumLength:
        popError(QStringLiteral("Error"),
            QStringLiteral("The text your trying to decrypt \n exceeds the maximum length \n for a password"));
        break;
    case PassphraseCipherFailure::WrongPrivateKey:
        popError(
            QStringLiteral("Error"), QStringLiteral("Cannot decrypt this with the private \n key you have loaded"));
        break;
    case PassphraseCipherFailure::NotHex:
    case PassphraseCipherFailure::NotValidCipher:
    case PassphraseCipherFailure::PlaintextTooLong:
    case PassphraseCipherFailure::NotEncodable:
    case PassphraseCipherFailure::KeyTooLarge:
    case PassphraseCipherFailure::EncryptionFailed:
        popError(QStringLiteral("Error"), notValidCipherText);
        break;
    }
}

void Window::revealPWSender()
{
    toggleEcho(lineEdit_3);
}

void Window::revealPSReceiver()
{
    toggleEcho(lineEdit_5);
}
