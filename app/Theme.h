#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

// The application's dark palette: a fresh palette with only the tabled roles set.
QPalette darkPalette();

// Fusion style, the dark palette and the 8-point interface font for the whole application.
void applyDarkTheme(QApplication& app);

// A palette with the Button role alone set to the given colour in every group;
// the rest is inherited from the widget's parent.
QPalette buttonOnlyPalette(const QColor& button);

// The brass colour of the main action buttons.
inline QColor actionButtonColour()
{
    return QColor(112, 102, 68);
}
