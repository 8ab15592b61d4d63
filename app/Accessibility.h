#pragma once

class QWidget;

// Gives the widgets of a window's form (the main window or the key generation
// window, told apart by the window's object name) their accessible names and
// descriptions, their captions as buddies, the Tab key's behaviour in boxes that
// never hold a tab, and a focus order that follows the page as it is read.
// Changes nothing that is drawn. Call once per window, after its form is built.
// Hides the text of password fields from assistive tools (below) as well.
void applyAccessibility(QWidget& window);

// Qt's line edits answer a query for their text with nothing while they hide
// it, but the events that tell of each change carry the text itself: every
// character typed or pasted into a password field, a generated passphrase and
// a decrypted one put in by the program. The platform's bridge sends them on
// to every client of the accessibility bus, and a screen reader speaks them.
// From the first call on, each such event of a line edit that hides its text
// goes on with a '*' in place of every character (what Qt answers for the
// field's value), at the same positions: a listener still hears that a
// character came or went, and never which. A field revealed by its eye button
// tells its text as any field does. One update handler for the whole program,
// since it is the one place that sees every event before the bridge does.
void hideSecretTextFromAccessibility();
