#pragma once

#include <QString>

// Building blocks shared by the guidance texts: point sizes as written into
// style declarations, the skeleton of a full rich-text document, and the
// three-rule style sheet of the FAQ and the how-to guides.
namespace richtext {

// A point size in its shortest decimal form: 9 -> "9", 7.25 -> "7.25".
// The digits round-trip to the same double, so nothing is rounded away.
QString pointSize(double size);

// DOCTYPE, the rich-text marker and the given style sheet in the head, then the body.
QString fullDocument(const QString& styleSheet, const QString& body);

// The style sheet of step documents: paragraphs and lists at `li`, paragraphs of
// class "question" bold at `question`, paragraphs of class "answer" indented at `answer`.
QString stepStyleSheet(double li, double question, double answer);

} // namespace richtext
