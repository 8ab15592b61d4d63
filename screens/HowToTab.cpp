#include "app/Window.h"

// Placeholder bodies: filled in by the work on this tab.
void Window::selectHowTo() { }
void Window::youAreSender() { }
