#include "app/Window.h"

#include "screens/PassphraseAssist.h"

// The tabs' own additions to the widgets that the form built, made once while
// the window is constructed, before any text is put into a box.
void Window::setupScreens()
{
    setupKeyFingerprints();
    PassphraseAssist::install({lineEdit_2, lineEdit, lineEdit_3});
}
