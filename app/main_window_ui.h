#pragma once

#include "app/ProportionalScaling.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QWidget>

// The main window's form: builds every widget at its design rectangle and sets
// the fixed texts. No behaviour lives here: Window connects and handles.
class Ui_MainWindow
{
public:
    QWidget* centralwidget;
    QLabel* label;
    QLabel* label_2;
    QTabWidget* tabWidget;

    // How To Guide
    QWidget* tab_5;
    QComboBox* comboBox;
    QComboBox* comboBox_2;
    QTextEdit* textEdit_6;

    // Load Key Pairs
    QWidget* tab_3;
    QTextEdit* textEdit;
    QLabel* label_15;
    QLabel* label_17;
    QTextEdit* textEdit_3;
    QLabel* label_18;
    QPushButton* pushButton;
    QPushButton* pushButton_3;
    QPushButton* pushButton_4;
    QLabel* label_21;
    QLabel* label_22;
    QLabel* label_28;
    QPushButton* pushButton_11;

    // Password Exchange
    QWidget* tab;
    QLabel* label_3;
    QLabel* label_10;
    QPushButton* pushButton_2;
    QLabel* label_20;
    QLineEdit* lineEdit_3;
    QTextEdit* textEdit_2;
    QFrame* line;
    QLabel* label_11;
    QTextEdit* textEdit_4;
    QPushButton* pushButton_6;
    QLineEdit* lineEdit_5;
    QPushButton* pushButton_5;
    QPushButton* pushButton_7;

    // Messages
    QWidget* tab_2;
    QLabel* label_19;
    QTextEdit* textEdit_7;
    QPushButton* pushButton_8;
    QPushButton* pushButton_9;
    QLabel* label_23;
    QLineEdit* lineEdit_2;
    QPushButton* pushButton_12;

    // Encrypted Notes
    QWidget* tab_8;
    QLabel* label_33;
    QTextEdit* textEdit_9;
    QLabel* label_34;
    QLineEdit* lineEdit;
    QPushButton* pushButton_10;
    QPushButton* pushButton_13;
    QPushButton* pushButton_14;
    QPushButton* pushButton_15;

    // FAQ
    QWidget* tab_4;
    QTextEdit* textEdit_8;

    // Header
    QLabel* label_4;
    QTextBrowser* textBrowser_3;
    QPushButton* pushButton_16;
    QTextEdit* textEdit_5;
    QLabel* label_12;

    QMenuBar* menubar;
    QStatusBar* statusbar;

    // Every widget that the form places, with its design rectangle, in the
    // order it creates them (the proportional layout's table).
    WidgetTable placedWidgets;
    // The widgets drawn in the action buttons' colour.
    QVector<QWidget*> actionButtons;

    void setupUi(QMainWindow* MainWindow);
    void retranslateUi(QMainWindow* MainWindow);
};
