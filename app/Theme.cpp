#include "app/Theme.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

QPalette darkPalette()
{
    const QColor white(255, 255, 255);
    const QColor darkGray(Qt::darkGray);
    const QColor window(53, 53, 53);
    const QColor blue(42, 130, 218);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Active, QPalette::WindowText, white);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, darkGray);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::Active, QPalette::Text, white);
    palette.setColor(QPalette::Inactive, QPalette::Text, white);
    palette.setColor(QPalette::Disabled, QPalette::Text, darkGray);
    palette.setColor(QPalette::Button, QColor(80, 80, 80));
    palette.setColor(QPalette::Active, QPalette::ButtonText, white);
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, white);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, darkGray);
    palette.setColor(QPalette::BrightText, QColor(255, 0, 0));
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, QColor(35, 35, 35));
    palette.setColor(QPalette::Disabled, QPalette::Light, window);
    return palette;
}

void applyDarkTheme(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(darkPalette());
    // Both windows place their widgets at fixed design rectangles drawn for an
    // 8-point interface font; the platform's default (9 points or more off
    // Windows) clips button texts and tab titles.
    QFont font = QApplication::font();
    font.setPointSize(8);
    // The design's own font first, then one with its narrow widths, then the
    // platform's default: wide fallbacks clip the fixed-size captions.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), font.family()});
    app.setFont(font);
}

QPalette buttonOnlyPalette(const QColor& button)
{
    QPalette palette;
    // Setting a role marks it as the palette's own; every role left unset is
    // resolved against the parent widget, and so against the dark palette.
    palette.setColor(QPalette::Button, button);
    return palette;
}
