/*
 * Formats point sizes and assembles full rich-text documents. stepStyleSheet writes each of its
 * three sizes through pointSize into the rules it fills, and its result is meant to be given to
 * fullDocument as the style sheet.
 */
#include "content/RichText.h"

#include <QLocale>

namespace richtext {

QString pointSize(double size)
{
    // QString::number ignores the locale, so the decimal separator is always a dot, as a style
    // declaration needs, whatever the user's locale: 8.5 becomes "8.5".
    return QString::number(size, 'f', QLocale::FloatingPointShortest);
}

QString fullDocument(const QString& styleSheet, const QString& body)
{
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                          "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
                          "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n")
        + styleSheet + QStringLiteral("</style></head><body>\n") + body + QStringLiteral("</body></html>");
}

QString stepStyleSheet(double li, double question, double answer)
{
    // The three values go in rule order: lists and plain paragraphs, questions, answers.
    return QStringLiteral("p, ul, li { font-size:%1pt; font-weight:normal; margin-top:0px; margin-bottom:0px; "
                          "margin-left:0px; margin-right:0px; -qt-block-indent:0; text-indent:0px; "
                          "white-space:pre-wrap; }\n"
                          ".question { font-weight:600; font-size:%2pt; margin-top:12px; }\n"
                          ".answer { font-size:%3pt; margin-top:5px; -qt-block-indent:1; text-indent:12pt; }\n")
        .arg(pointSize(li), pointSize(question), pointSize(answer));
}

} // namespace richtext
