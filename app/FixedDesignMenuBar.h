#pragma once

#include <QMenuBar>

// An empty menu bar that keeps the height its window gives it. A plain empty
// QMenuBar asks the main window's layout for no height at all, so the layout
// would undo the design rectangle (and its proportional scaling) whenever it
// runs again; this one reports its current height instead.
class FixedDesignMenuBar : public QMenuBar
{
public:
    using QMenuBar::QMenuBar;

    QSize sizeHint() const override { return QSize(QMenuBar::sizeHint().width(), height()); }
    QSize minimumSizeHint() const override { return QSize(QMenuBar::minimumSizeHint().width(), 0); }
    bool hasHeightForWidth() const override { return false; }
    int heightForWidth(int) const override { return height(); }
};
