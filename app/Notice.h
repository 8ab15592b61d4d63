#pragma once

#include <QString>

#include <functional>

// Every error, warning and confirmation of the program goes through popError:
// a parentless modal box with the title, the text and one OK button. The call
// returns once the user has dismissed it. Only style 0 (OK alone) is used.
void popError(const QString& title, const QString& text, int style = 0);

namespace notice {
// Replaces the real box, so tests can record notices without a display.
// An empty handler restores the real box.
using Handler = std::function<void(const QString& title, const QString& text)>;
void setHandler(Handler handler);
// For windows made by tests: while on, a notice that no handler takes ends the
// run at once with its title and text, instead of opening a real box that
// nobody will dismiss.
void failWhenUnhandled(bool on);
} // namespace notice
