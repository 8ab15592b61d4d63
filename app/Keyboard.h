#pragma once

class QAbstractButton;
class QTextEdit;
class QWidget;

// Keys that the windows answer beyond Qt's own, for people who work without a
// mouse; none of them types anything:
// - Return and Enter press the push button that has the focus (Qt's buttons
//   take only Space outside dialogs);
// - Shift+F10 opens the focused widget's context menu, as the Menu key does
//   (many laptops have no Menu key).
// Call once per window, after its form is built.
void enableKeyboardUse(QWidget& window);

// Ctrl+Tab (and Ctrl+Shift+Tab) in a box where Tab types a tab moves the focus
// to the given button, the first of the box's own page, instead of switching
// the page as the tab widget around the box would.
void leaveBoxWithCtrlTab(QTextEdit& box, QAbstractButton& firstButton);
