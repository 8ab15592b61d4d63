#include "app/Window.h"

#include "screens/GenKeys.h"

// Generate New Key Pair: opens a fresh key generation window beside this one,
// unless one is open already, in which case nothing happens.
void Window::generateKeyPair()
{
    if (keyPairWindowOpen) {
        return;
    }
    dialog = new genKeys(this);
    keyPairWindowOpen = true;
    dialog->show();
}
