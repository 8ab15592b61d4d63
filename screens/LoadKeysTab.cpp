#include "app/Window.h"

// Placeholder bodies: filled in by the work on this tab.
void Window::loadKeys() { }
void Window::selectPrivateKey() { }
void Window::selectPublicKey() { }
