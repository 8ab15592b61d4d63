#pragma once

class QWidget;

// Gives the widgets of a window's form (the main window or the key generation
// window, told apart by the window's object name) their accessible names and
// descriptions, their captions as buddies, the Tab key's behaviour in boxes that
// never hold a tab, and a focus order that follows the page as it is read.
// Changes nothing that is drawn. Call once per window, after its form is built.
void applyAccessibility(QWidget& window);
