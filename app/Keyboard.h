#pragma once

class QAbstractButton;
class QTabWidget;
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

// Ctrl+Tab shows the next tab and Ctrl+Shift+Tab the one before (round from
// the last to the first), wherever the focus is in the tab widget's window:
// a combo box and a field, which take those keys for themselves otherwise,
// included. A box that keeps Ctrl+Tab for itself (above) goes on keeping it.
void changeTabsWithCtrlTab(QTabWidget& tabs);

// Escape closes the window as its title bar's close button does, through its
// close event. For a window that is not a dialog, which Qt gives no Escape.
void closeWithEscape(QWidget& window);

// Lets Tab reach a widget that shows help only in its tooltip (a help icon),
// and shows that tooltip, below the widget, while the widget has the focus.
void showToolTipOnFocus(QWidget& widget);
