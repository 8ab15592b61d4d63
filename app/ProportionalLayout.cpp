/*
 * Rescales the widgets that setupWidgetDict copied into widgetDict after every resize, by current
 * over original window size.
 */
#include "app/Window.h"

#include "app/ProportionalScaling.h"

#include <QResizeEvent>

void Window::setupWidgetDict()
{
    widgetDict = placedWidgets;
}

void Window::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    rescaleWidgets(widgetDict, size(), QSize(originalWindowWidth, originalWindowHeight));
}
