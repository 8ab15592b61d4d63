#pragma once

#include "app/ProportionalScaling.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

// The key generation window's form: builds its widgets at their design
// rectangles, sets the fixed texts and the enabled states. No behaviour lives
// here: genKeys connects and handles.
class Ui_GenKeysWindow
{
public:
    QWidget* centralwidget;
    QLineEdit* lineEditFileLocation;
    QPushButton* pushButtonBrowse;
    QPushButton* pushButtonGenerate;
    QLabel* label;
    QCheckBox* checkBox;
    QLabel* label_2;
    QCheckBox* checkBox_2;
    QLabel* label_3;
    QCheckBox* checkBox_3;
    QLabel* label_4;
    QLabel* label_5;
    QLineEdit* filenamePrefix;
    QLabel* label_6;
    QCheckBox* checkBox_4;
    QLabel* label_7;
    QMenuBar* menubar;
    QStatusBar* statusbar;

    // Every widget that the form places, with its design rectangle, in the
    // order it creates them (the proportional layout's table).
    WidgetTable placedWidgets;

    void setupUi(QMainWindow* GenKeysWindow);
    void retranslateUi(QMainWindow* GenKeysWindow);
};
