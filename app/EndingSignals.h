#pragma once

// What the window does when a signal ends it (a logout's SIGTERM, Ctrl+C in
// the terminal that started it, a kill): the temporary file of a save under
// way (a key set, a note) is removed in the handler itself, at once, as the
// command line does; the secret copies on the clipboard and the selection are
// then cleared as at a normal end, and the program ends as the signal says,
// with its default action. Clearing a clipboard is no work for a signal
// handler: the handler only tells the event loop, through a pipe that it
// watches, and the loop clears (Clipboard::clearSecretCopies, which gives the
// desktop a moment to take the empty text over) and raises the signal again.
//
// With no secret copy held, or for a signal of the program's own fault, or for
// a second signal while the first is still being taken care of, or when the
// event loop does not come round within a few seconds (busy making a key
// pair), the program ends from the handler straight away.
namespace endingSignals {

// How long the event loop may take to come round before the handler ends the
// program without the clear.
constexpr unsigned kLoopGraceSeconds = 5;

// Installs the handlers. Call once, after the application object is made.
void install();

} // namespace endingSignals
