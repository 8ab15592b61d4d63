#include "app/Window.h"

// Placeholder bodies: filled in by the work on this tab.
void Window::messageEncrypt() { }
void Window::messageDecrypt() { }
void Window::revealPWMessage() { }
