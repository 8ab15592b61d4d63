#include "app/Window.h"

// Placeholder bodies: filled in by the work on this tab.
void Window::loadEncryptedFile() { }
void Window::notesDecrypt() { }
void Window::encryptAndSave() { }
void Window::revealNotesPW() { }
