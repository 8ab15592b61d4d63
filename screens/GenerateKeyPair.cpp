#include "app/Window.h"

#include "screens/GenKeys.h"

// Generate New Key Pair: opens a fresh key generation window beside this one,
// unless one is open already, in which case nothing happens. The flag that
// tells is kept here alone: set when the window opens, cleared when it closes.
void Window::generateKeyPair()
{
    if (keyPairWindowOpen) {
        return;
    }
    dialog = new genKeys(this);
    connect(dialog.data(), &genKeys::keysReady, this, &Window::loadGeneratedKeys);
    connect(dialog.data(), &genKeys::closed, this, [this] { keyPairWindowOpen = false; });
    keyPairWindowOpen = true;
    dialog->show();
}

void Window::loadGeneratedKeys(const std::optional<QString>& privatePem, const std::optional<QString>& publicPem)
{
    if (privatePem) {
        textEdit->setText(*privatePem);
    }
    if (publicPem) {
        textEdit_3->setText(*publicPem);
    }
    if (privatePem || publicPem) {
        loadKeys();
    }
}
