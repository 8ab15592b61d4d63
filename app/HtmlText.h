#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The text that a piece of HTML shows, for a paste that offers HTML alone:
// tags, comments and the contents of script, style, title and template left
// out, character references replaced, blanks collapsed outside pre (and
// outside paragraphs that a style sheet gives pre-wrap, as Qt's own HTML
// does), and one line break where a paragraph, a list item, a table row or a
// br ends a line; table cells apart by a tab. One pass over the characters,
// with no tree and no document: no resource is ever looked at (an img is left
// out, whatever its src), and a structure nested a million deep costs what
// its characters cost. Nothing when the text would be longer than
// maximumLength.
std::optional<QString> textOfHtml(QStringView html, int maximumLength);
