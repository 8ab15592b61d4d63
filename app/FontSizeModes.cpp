#include "app/Window.h"

// Placeholder bodies: filled in by the work on font-size modes.
void Window::useLowDPI() { }
void Window::useHighDPI() { }
