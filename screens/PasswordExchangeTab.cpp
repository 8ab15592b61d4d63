#include "app/Window.h"

// Placeholder bodies: filled in by the work on this tab.
void Window::RSAEncrypt() { }
void Window::RSADecrypt() { }
void Window::revealPWSender() { }
void Window::revealPSReceiver() { }
