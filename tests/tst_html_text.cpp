// The text of pasted HTML, read by a scanner with no tree: what it keeps and
// drops, checked against Qt's own reading of the HTML that Qt writes, and
// structures nested far deeper than any document layout survives.

#include "app/HtmlText.h"
#include "support/Watchdog.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest>

namespace {

// Uses a large default limit. A result that is too long becomes a marker string, so a length
// failure shows as a readable mismatch.
QString textOf(const QString& html, int maximum = 1000000)
{
    return textOfHtml(html, maximum).value_or(QStringLiteral("<too long>"));
}

} // namespace

// Table-driven checks of textOfHtml: expected text for written markup, agreement with Qt on HTML
// that Qt writes, the length limit, and deep nesting under a watchdog.
class TestHtmlText : public QObject
{
    Q_OBJECT

private slots:
    void textOfMarkup_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");

        QTest::newRow("no markup") << QStringLiteral("meet at noon") << QStringLiteral("meet at noon");
        QTest::newRow("inline tags") << QStringLiteral("<p>meet at <b>noon</b>, <i>by <u>the</u> gate</i></p>")
                                     << QStringLiteral("meet at noon, by the gate");
        // Each block start ends the line before it, so the nested division breaks after three and
        // five gets its own line; no line break is added at the end.
        QTest::newRow("paragraphs and divisions")
            << QStringLiteral("<p>one</p><p>two</p><div>three<div>four</div></div>five")
            << QStringLiteral("one\ntwo\nthree\nfour\nfive");
        // Each br, in any of its forms, is one line break, so two in a row make an empty line.
        QTest::newRow("line breaks") << QStringLiteral("a<br>b<br/><br />c") << QStringLiteral("a\nb\n\nc");
        QTest::newRow("a line break at the end") << QStringLiteral("<p>a<br></p>") << QStringLiteral("a\n");
        // Runs of spaces, tabs and newlines become one space, and blanks at either end of the text
        // are dropped.
        QTest::newRow("blanks collapse, and none at the ends")
            << QStringLiteral("\n  <p>  a  \n\t b  </p>\n  ") << QStringLiteral("a b");
        // The newline right after the opening pre is dropped, tabs and trailing blanks stay, and
        // the end of the block puts after on a new line.
        QTest::newRow("pre keeps its blanks") << QStringLiteral("<pre>\n  indented\n\tand tabbed  </pre>after")
                                              << QStringLiteral("  indented\n\tand tabbed  \nafter");
        // A CR LF pair and a lone CR each become one newline.
        QTest::newRow("pre with CR LF and lone CR")
            << QStringLiteral("<pre>a\r\nb\rc</pre>") << QStringLiteral("a\nb\nc");
        // The rule names p only, so the division still collapses its blanks to d e. Qt's own
        // toHtml output keeps blanks through a rule of this kind.
        QTest::newRow("paragraphs that keep their blanks by the style sheet")
            << QStringLiteral("<style>p { white-space: pre-wrap; }</style>\n<p>  a  b\tc</p>\n<div>  d  e</div>")
            << QStringLiteral("  a  b\tc\nd e");
        QTest::newRow("lists") << QStringLiteral("<ul><li>one</li><li>two <b>2</b></li></ul><ol><li>three</ol>")
                               << QStringLiteral("one\ntwo 2\nthree");
        // Cells in a row are joined by a tab and rows by a newline; th counts as a cell, and
        // blanks around cell text are trimmed.
        QTest::newRow("table cells and rows")
            << QStringLiteral("<table><tr><td>a</td><td>b</td></tr><tr><th>c</th><td> d </td></tr></table>")
            << QStringLiteral("a\tb\nc\td");
        // Decimal and hexadecimal references, the latter with x or X; a code point above the basic
        // plane becomes a surrogate pair.
        QTest::newRow("references") << QStringLiteral(
            "&lt;b&gt; &amp; &quot;q&quot; &apos;s&apos; &#233;&#xE9;&#X1F642;")
                                    << QStringLiteral("<b> & \"q\" 's' éé🙂");
        QTest::newRow("typographic references")
            << QStringLiteral("&ldquo;quoted&rdquo; &mdash; &hellip; &euro;5 &copy;")
            << QStringLiteral("“quoted” — … €5 ©");
        QTest::newRow("a no-break space is a blank that stays")
            << QStringLiteral("a&nbsp;&nbsp;b") << QStringLiteral("a  b");
        // A reference is decoded only when its name is known and a semicolon ends it, so &amp
        // followed by a space stays as written, and so do the empty numeric forms.
        QTest::newRow("unknown and unfinished references are text")
            << QStringLiteral("&bogus; &amp AT&T &#; &#x;") << QStringLiteral("&bogus; &amp AT&T &#; &#x;");
        // Zero, a lone surrogate and a number above the Unicode range each become U+FFFD.
        QTest::newRow("numbers that are no character")
            << QStringLiteral("&#0;&#xD800;&#x110000;") << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        // A < followed by a blank or a digit opens no tag and stays in the text.
        QTest::newRow("a < that begins no tag") << QStringLiteral("a < b, 1<2, <3") << QStringLiteral("a < b, 1<2, <3");
        QTest::newRow("a > inside a quoted attribute")
            << QStringLiteral("<a title=\"x>y\" href='p>q'>link</a>") << QStringLiteral("link");
        // All three constructs are dropped whole, including the markup inside the comment, and the
        // empty comment ends correctly.
        QTest::newRow("comments, declarations and instructions")
            << QStringLiteral("<!DOCTYPE html><?xml version=\"1.0\"?>a<!-- <p>not</p> -->b<!---->c")
            << QStringLiteral("abc");
        // Everything inside these elements is dropped; the script ends only at its own end tag,
        // not at the </b inside it.
        QTest::newRow("head, title, style, script and template hidden") << QStringLiteral(
            "<html><head><title>T</title><style>p { content: '<b>'; }</style></head>"
            "<body>shown<script>if (a</b) alert('<p>')</script>"
            "<template><p>not</p></template></body></html>") << QStringLiteral("shown");
        QTest::newRow("end tags in other letter cases")
            << QStringLiteral("<SCRIPT>x</Script>a<P>b</P>") << QStringLiteral("a\nb");
        // The sources name a file that never ends and one that may block when opened; only the
        // surrounding text is expected.
        QTest::newRow("images are left out whatever their source")
            << QStringLiteral("a<img src=\"/dev/zero\">b<img src='file:///tmp/fifo' alt='x'>c")
            << QStringLiteral("abc");
        // Text before a construct left unfinished at the end of the input is kept, and the
        // unfinished part is dropped.
        QTest::newRow("a tag cut off at the end") << QStringLiteral("text<b class=\"x") << QStringLiteral("text");
        QTest::newRow("a comment cut off at the end") << QStringLiteral("text<!-- no end") << QStringLiteral("text");
        QTest::newRow("a script cut off at the end") << QStringLiteral("text<script>x = 1") << QStringLiteral("text");
        QTest::newRow("characters outside ASCII")
            << QStringLiteral("<p>Grüße 東京 🙂</p>") << QStringLiteral("Grüße 東京 🙂");
    }
    void textOfMarkup()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(textOf(html), text);
    }

    // What another Qt program copies (its text edits' HTML) reads as Qt reads it.
    void qtsOwnHtmlReadsAsQtReadsIt_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("one line") << QStringLiteral("Meet at noon.");
        QTest::newRow("lines, blank lines and blanks")
            << QStringLiteral("first line\n\n  indented second\nthird  with  blanks\n");
        QTest::newRow("markup characters") << QStringLiteral("<b>not bold</b> & \"quoted\" 'single'");
        QTest::newRow("characters outside ASCII") << QStringLiteral("Grüße 東京 🙂\ttab");
    }
    void qtsOwnHtmlReadsAsQtReadsIt()
    {
        QFETCH(QString, plain);
        QTextDocument document;
        QTextCursor cursor(&document);
        cursor.insertText(plain);
        // Some of it bold and larger, as a copy from a formatted text would be.
        cursor.setPosition(0);
        cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        bold.setFontPointSize(20);
        cursor.mergeCharFormat(bold);
        const QString html = document.toHtml();
        // Makes sure the formatting reached the HTML, so the comparison covers styled markup and
        // not only plain paragraphs.
        QVERIFY(html.contains(QLatin1String("font-weight")));
        // The expected text is Qt's own reading of the same HTML, blanks and empty lines included.
        QCOMPARE(textOf(html), QTextDocumentFragment::fromHtml(html).toPlainText());
    }

    void longerThanTheMaximum_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("fits");
        // maximum counts characters of the resulting text: five letters fit a maximum of 5, and
        // six do not.
        QTest::newRow("exactly the maximum") << QStringLiteral("<p>abcde</p>") << 5 << true;
        QTest::newRow("one more") << QStringLiteral("<p>abcdef</p>") << 5 << false;
        // ab, a line break and cd make five characters, one over a maximum of 4.
        QTest::newRow("the line break counts") << QStringLiteral("<p>ab</p><p>cd</p>") << 4 << false;
        // A thousand repeats give exactly a thousand letters, so the tags add nothing to the
        // count.
        QTest::newRow("markup does not count") << QStringLiteral("<b><i>a</i></b>").repeated(1000) << 1000 << true;
    }
    void longerThanTheMaximum()
    {
        QFETCH(QString, html);
        QFETCH(int, maximum);
        QFETCH(bool, fits);
        // Calls textOfHtml directly, because has_value is false exactly when the text exceeds the
        // maximum.
        QCOMPARE(textOfHtml(html, maximum).has_value(), fits);
    }

    // Nesting costs what its characters cost: Qt's own HTML reader and layout
    // overflow the stack on 5,000 nested tables and take minutes on 200,000
    // nested divisions.
    void deepNesting_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::addColumn<int>("depth");
        QTest::newRow("5,000 nested tables")
            << QStringLiteral("<table><tr><td>") << QStringLiteral("</td></tr></table>") << 5000;
        // Ten times the table depth that the comment above says overflows Qt's reader.
        QTest::newRow("50,000 nested tables")
            << QStringLiteral("<table><tr><td>") << QStringLiteral("</td></tr></table>") << 50000;
        QTest::newRow("200,000 nested divisions") << QStringLiteral("<div>") << QStringLiteral("</div>") << 200000;
        QTest::newRow("20,000 nested lists") << QStringLiteral("<ul><li>") << QStringLiteral("</li></ul>") << 20000;
        // Opening tags only, with none ever closed.
        QTest::newRow("a million unclosed spans") << QStringLiteral("<span>") << QString() << 1000000;
    }
    void deepNesting()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QFETCH(int, depth);
        // The 5,000-table row is 5,000 × (15 + 18) characters plus the x, 165,001 in all; the
        // million spans make 6,000,001.
        const QString html = open.repeated(depth) + QStringLiteral("x") + close.repeated(depth);
        const Watchdog watchdog(30); // a safety net: a scan of these takes milliseconds
        // A limit of 1000 is enough, since the single x is the only text.
        QCOMPARE(textOf(html, 1000), QStringLiteral("x"));
    }
};

QTEST_MAIN(TestHtmlText)
#include "tst_html_text.moc"
