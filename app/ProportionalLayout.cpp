#include "app/Window.h"

#include "app/ProportionalScaling.h"

#include <QResizeEvent>

void Window::setupWidgetDict()
{
    widgetDict.clear();
    for (QWidget* widget : std::initializer_list<QWidget*> {label, label_2, tabWidget, comboBox, comboBox_2, textEdit_6,
             textEdit, label_15, label_17, textEdit_3, label_18, pushButton, pushButton_3, pushButton_4, label_21,
             label_22, label_28, pushButton_11, label_3, label_10, pushButton_2, label_20, lineEdit_3, textEdit_2, line,
             label_11, textEdit_4, pushButton_6, lineEdit_5, pushButton_5, pushButton_7, label_19, textEdit_7,
             pushButton_8, pushButton_9, label_23, lineEdit_2, pushButton_12, label_33, textEdit_9, label_34, lineEdit,
             pushButton_10, pushButton_13, pushButton_14, pushButton_15, textEdit_8, label_4, textBrowser_3,
             pushButton_16, textEdit_5, label_12}) {
        widgetDict.append({widget, widget->geometry()});
    }
    widgetDict.append({menubar, QRect(0, 0, 853, 21)});
}

void Window::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (originalWindowWidth <= 0 || originalWindowHeight <= 0) {
        return; // not yet constructed: nothing to scale against
    }
    const double widthRatio = static_cast<double>(width()) / originalWindowWidth;
    const double heightRatio = static_cast<double>(height()) / originalWindowHeight;
    for (const auto& [widget, design] : widgetDict) {
        widget->setGeometry(scaledRect(design, widthRatio, heightRatio));
    }
}
