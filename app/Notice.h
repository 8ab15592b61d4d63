#pragma once

#include <QString>

#include <functional>

// Every error, warning and confirmation of the program goes through popError:
// a parentless modal box with the title, the text and one OK button. The call
// returns once the user has dismissed it. Only style 0 (OK alone) is used.
void popError(const QString& title, const QString& text, int style = 0);

// The one question of the program, beside popError and like it: a parentless
// modal box with the title and the text and the buttons Yes and No, No the
// default (and Escape's answer). True for Yes.
bool askYesNo(const QString& title, const QString& text);

namespace notice {
// Replaces the real box, so tests can record notices without a display.
// An empty handler restores the real box.
using Handler = std::function<void(const QString& title, const QString& text)>;
void setHandler(Handler handler);
// The same for questions: the handler gives the answer.
using QuestionHandler = std::function<bool(const QString& title, const QString& text)>;
void setQuestionHandler(QuestionHandler handler);
// For windows made by tests: while on, a notice or a question that no handler
// takes ends the run at once with its title and text, instead of opening a
// real box that nobody will dismiss.
void failWhenUnhandled(bool on);
} // namespace notice
