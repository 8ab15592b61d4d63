/*
 * Checks the rich text that Labels builds for captions and full documents. Each string is parsed
 * by inspect::blocksOf into paragraphs (Block) of formatted runs (Run), and the tests compare
 * text, point size, weight, underline, family, indent and margins against tables given in the test
 * rows. The data-driven tests pair a _data slot that adds rows with a body that QFETCHes one row
 * per run. Further tests check that richtext::pointSize writes sizes as the shortest decimal that
 * reads back exactly, that results depend only on the arguments, and that the FAQ and support
 * panel documents carry a doctype, the rich-text marker and no links.
 */
#include "content/Labels.h"
#include "content/RichText.h"
#include "support/RichTextProbe.h"

#include <QTextDocument>
#include <QtTest>

#include <functional>

using inspect::Block;
using inspect::Run;

namespace {

// Full documents must begin with exactly this string, while the short captions must not begin with
// "<!DOCTYPE" at all.
const QString kDoctype = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">");
// Must appear after <head> and before the <style> element in every full document.
const QString kRichTextMarker = QStringLiteral("<meta name=\"qrichtext\" content=\"1\" />");
// Expected texts put this character where a line break stands inside one paragraph, so a caption
// of two lines still counts as one block.
const QChar kBreak = QChar::LineSeparator;

// What one run of a caption must look like.
struct ExpectedRun
{
    // Must equal the run's text exactly, trailing spaces included.
    QString text;
    // Compared with QCOMPARE on doubles, so 7.25 must come back as 7.25 and not as a rounded
    // value.
    double size;
    bool bold;
    bool underline;
};
using ExpectedCaption = QVector<QVector<ExpectedRun>>; // paragraphs of runs

} // namespace

// Lets the nested vector serve as a QTest column type in addColumn and QFETCH.
Q_DECLARE_METATYPE(ExpectedCaption)

class LabelsTest : public QObject
{
    Q_OBJECT

private slots:
    // Every row of the tables below is named after the call and its sizes, so a failure points at
    // the case at once.
    void pointSizeIsShortestDecimal_data();
    void pointSizeIsShortestDecimal();

    void captionTexts_data();
    void captionTexts();
    void captionsNameNoFontFamily();
    void passwordCaptionsAreIdentical();
    void resultsDependOnlyOnArguments();

    void fullDocumentsHaveDoctypeMarkerAndNoLinks();

    void faqSizes_data();
    void faqSizes();
    void faqStructureAndTexts();

    void supportPanel_data();
    void supportPanel();
};

// Whole sizes carry no ".0", so 9.0 must be written as "9" and 12.0 as "12".
void LabelsTest::pointSizeIsShortestDecimal_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("written");

    QTest::newRow("whole 9") << 9.0 << QStringLiteral("9");
    QTest::newRow("whole 12") << 12.0 << QStringLiteral("12");
    QTest::newRow("quarter 7.25") << 7.25 << QStringLiteral("7.25");
    QTest::newRow("quarter 8.25") << 8.25 << QStringLiteral("8.25");
    QTest::newRow("half 10.5") << 10.5 << QStringLiteral("10.5");
    // 8.1 has no exact binary value, yet "8.1" is still the shortest text that parses back to the
    // same double.
    QTest::newRow("not exactly binary 8.1") << 8.1 << QStringLiteral("8.1");
    // No rounding: the digits must give back the very same double.
    QTest::newRow("0.1 + 0.2 kept exact") << (0.1 + 0.2) << QStringLiteral("0.30000000000000004");
    QTest::newRow("small 0.5") << 0.5 << QStringLiteral("0.5");
}

void LabelsTest::pointSizeIsShortestDecimal()
{
    QFETCH(double, size);
    QFETCH(QString, written);
    QCOMPARE(richtext::pointSize(size), written);
    // The round trip is what fixes the digits: "0.3" would parse to a different double than 0.1 +
    // 0.2, so all seventeen significant digits are required there.
    QCOMPARE(richtext::pointSize(size).toDouble(), size);
}

void LabelsTest::captionTexts_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<ExpectedCaption>("expected");

    // Called through a const object, so every caption method must be usable without changing the
    // object.
    const Labels labels;
    // Different sizes for heading and body so a swapped argument shows.
    QTest::newRow("loadKeyPairMain(10, 8)")
        << labels.loadKeyPairMain(10, 8)
        << ExpectedCaption {{{QStringLiteral("Load Key Pairs "), 10, true, false}},
               {{QStringLiteral("You can use an existing Key Pair or generate a new one.") + kBreak
                       + QStringLiteral("These keys are used to encrypt and decrypt the shared password. "),
                   8, false, false}}};
    // One paragraph split into three runs, only the middle word underlined; a run boundary out of
    // place changes the run count and fails.
    QTest::newRow("setLabel17(9)") << labels.setLabel17(9)
                                   << ExpectedCaption {{{QStringLiteral("Copy and paste your own "), 9, true, false},
                                          {QStringLiteral("private"), 9, true, true},
                                          {QStringLiteral(" key here or click on the button to load it from a file"), 9,
                                              true, false}}};
    QTest::newRow("setLabel18(7)")
        << labels.setLabel18(7)
        << ExpectedCaption {{{QStringLiteral("Copy and paste your partner's "), 7, true, false},
               {QStringLiteral("public"), 7, true, true},
               {QStringLiteral(" key here or click on the button to load it from a file"), 7, true, false}}};
    // The heading is both bold and underlined; the body is one paragraph whose two lines are
    // joined by kBreak.
    QTest::newRow("setLabel3(9)") << labels.setLabel3(9)
                                  << ExpectedCaption {{{QStringLiteral("Sender"), 9, true, true}},
                                         {{QStringLiteral("Use RSA to encrypt a shared password. ") + kBreak
                                                 + QStringLiteral("Prerequisites to Encrypt: You must have your "
                                                                  "communication partner's public key. "),
                                             9, false, false}}};
    // A single plain run in one paragraph, neither bold nor underlined.
    QTest::newRow("setLabel10(7)") << labels.setLabel10(7)
                                   << ExpectedCaption {
                                          {{QStringLiteral("What password do you want to share with your partner?"), 7,
                                              false, false}}};
    QTest::newRow("setLabel11(7)") << labels.setLabel11(7)
                                   << ExpectedCaption {{{QStringLiteral("Receiver"), 7, true, true}},
                                          {{QStringLiteral("Use RSA to decrypt a shared password. ") + kBreak
                                                  + QStringLiteral("Prerequisites to Decrypt: You must have been sent "
                                                                   "a password encrypted with your public key. "),
                                              7, false, false}}};
    QTest::newRow("setLabel19(12, 9)")
        << labels.setLabel19(12, 9)
        << ExpectedCaption {{{QStringLiteral("Encrypt/Decrypt Message"), 12, true, false}},
               {{QStringLiteral("Messages in this window will be encrypted or decrypted using the given password."), 9,
                   false, false}}};
    // One bold run with no second paragraph.
    QTest::newRow("setLabel23(9)") << labels.setLabel23(9)
                                   << ExpectedCaption {{{QStringLiteral("Password"), 9, true, false}}};
    // Here the heading is underlined but not bold, and the body holds three lines in one
    // paragraph.
    QTest::newRow("setLabel33(7)") << labels.setLabel33(7)
                                   << ExpectedCaption {{{QStringLiteral("Encrypted Notes"), 7, false, true}},
                                          {{QStringLiteral("On the fly encryption for text notes.") + kBreak
                                                  + QStringLiteral("Requires password to unlock.") + kBreak
                                                  + QStringLiteral("No plain text copies ever written to hard drive"),
                                              7, false, false}}};
}

void LabelsTest::captionTexts()
{
    QFETCH(QString, html);
    QFETCH(ExpectedCaption, expected);

    // Qt's heuristic must take the string as rich text, or a label showing it would print the tags
    // literally.
    QVERIFY(Qt::mightBeRichText(html));
    const QVector<Block> blocks = inspect::blocksOf(html);
    // Counts are compared before indexing, so expected[p] and expected[p][r] never run past their
    // vectors.
    QCOMPARE(blocks.size(), expected.size());
    for (int p = 0; p < blocks.size(); ++p) {
        const QVector<Run>& runs = blocks[p].runs;
        QCOMPARE(runs.size(), expected[p].size());
        for (int r = 0; r < runs.size(); ++r) {
            const ExpectedRun& want = expected[p][r];
            QCOMPARE(runs[r].text, want.text);
            QCOMPARE(runs[r].pointSize, want.size);
            QCOMPARE(runs[r].bold, want.bold);
            QCOMPARE(runs[r].underline, want.underline);
            // No row expects italics, so italic is checked here rather than given as a column.
            QVERIFY(!runs[r].italic);
        }
    }
}

void LabelsTest::captionsNameNoFontFamily()
{
    const Labels labels;
    // setLabel34 appears here though it has no row in captionTexts; it is checked against
    // setLabel23 further down.
    const QStringList captions {labels.loadKeyPairMain(10, 10), labels.setLabel17(9), labels.setLabel18(9),
        labels.setLabel3(9), labels.setLabel10(9), labels.setLabel11(9), labels.setLabel19(12, 9), labels.setLabel23(9),
        labels.setLabel33(9), labels.setLabel34(9)};
    for (const QString& caption : captions) {
        QVERIFY2(!caption.contains(QLatin1String("font-family")), qPrintable(caption));
        // Captions are fragments; only setFaq and setBitcoin produce full documents with a
        // doctype.
        QVERIFY2(!caption.startsWith(QLatin1String("<!DOCTYPE")), qPrintable(caption));
        for (const Run& run : inspect::visibleRuns(inspect::blocksOf(caption))) {
            // Beyond the raw text search, no parsed run may end up with a family from any source,
            // such as a style block.
            QVERIFY2(run.family.isEmpty(), qPrintable(caption));
        }
    }
}

void LabelsTest::passwordCaptionsAreIdentical()
{
    const Labels labels;
    // 7.25 is included so a fractional size is compared too, not only whole ones.
    for (double size : {6.0, 7.0, 9.0, 7.25}) {
        QCOMPARE(labels.setLabel23(size), labels.setLabel34(size));
    }
    // Bare body, no paragraph around the one span.
    QVERIFY(!labels.setLabel23(9).contains(QLatin1String("<p")));
}

void LabelsTest::resultsDependOnlyOnArguments()
{
    const Labels labels;
    // Each entry derives its other sizes from s; at s = 9 this gives loadKeyPairMain(9, 8),
    // setFaq(9, 8, 7) and setLabel19(9, 6).
    const std::function<QString(const Labels&, double)> operations[] = {
        [](const Labels& l, double s) { return l.loadKeyPairMain(s, s - 1); },
        [](const Labels& l, double s) { return l.setLabel17(s); },
        [](const Labels& l, double s) { return l.setLabel18(s); },
        [](const Labels& l, double s) { return l.setBitcoin(s); },
        [](const Labels& l, double s) { return l.setFaq(s, s - 1, s - 2); },
        [](const Labels& l, double s) { return l.setLabel3(s); },
        [](const Labels& l, double s) { return l.setLabel10(s); },
        [](const Labels& l, double s) { return l.setLabel11(s); },
        [](const Labels& l, double s) { return l.setLabel19(s, s - 3); },
        [](const Labels& l, double s) { return l.setLabel23(s); },
        [](const Labels& l, double s) { return l.setLabel33(s); },
        [](const Labels& l, double s) { return l.setLabel34(s); },
    };
    QStringList first;
    for (const auto& operation : operations) {
        first << operation(labels, 9);
        // Sizes 9 and 7 must give different text, which shows the size argument reaches the output
        // of every method.
        QVERIFY(operation(labels, 9) != operation(labels, 7));
    }
    // Calling everything again, on a fresh object and at other sizes in between, changes nothing.
    const Labels other;
    // The results are discarded; these calls only stand between the first and second rounds to
    // show that nothing carries over.
    for (const auto& operation : operations) {
        operation(other, 11);
    }
    for (int i = 0; i < first.size(); ++i) {
        // Both the original and the fresh object must reproduce the first results at size 9.
        QCOMPARE(operations[i](labels, 9), first[i]);
        QCOMPARE(operations[i](other, 9), first[i]);
    }
}

void LabelsTest::fullDocumentsHaveDoctypeMarkerAndNoLinks()
{
    const Labels labels;
    // The sizes are arbitrary; 8.25 makes the panel write a fractional size.
    for (const QString& document : {labels.setFaq(8, 8, 6), labels.setBitcoin(8.25)}) {
        QVERIFY(document.startsWith(kDoctype));
        const int head = document.indexOf(QLatin1String("<head>"));
        const int marker = document.indexOf(kRichTextMarker);
        const int style = document.indexOf(QLatin1String("<style type=\"text/css\">"));
        const int body = document.indexOf(QLatin1String("<body"));
        // indexOf gives -1 for a missing part, so head > 0 together with the strict order fails
        // whenever any of the four is missing or out of place.
        QVERIFY(head > 0 && head < marker && marker < style && style < body);
        // Links are ruled out twice: as an "<a " tag in any case, and as an anchor flag on any run
        // of the parsed document.
        QVERIFY(!document.contains(QLatin1String("<a "), Qt::CaseInsensitive));
        for (const Run& run : inspect::visibleRuns(inspect::blocksOf(document))) {
            QVERIFY(!run.anchor);
        }
    }
}

void LabelsTest::faqSizes_data()
{
    QTest::addColumn<double>("question");
    QTest::addColumn<double>("answer");
    QTest::addColumn<double>("li");

    // The last row uses three different sizes so that swapping any two of the arguments shows up.
    QTest::newRow("small set 8, 8, 6") << 8.0 << 8.0 << 6.0;
    QTest::newRow("large set 10, 10, 8") << 10.0 << 10.0 << 8.0;
    QTest::newRow("all different 11, 9, 7") << 11.0 << 9.0 << 7.0;
}

void LabelsTest::faqSizes()
{
    QFETCH(double, question);
    QFETCH(double, answer);
    QFETCH(double, li);

    // The first block is the title; the blocks after it are questions and their answers.
    const QVector<Block> blocks = inspect::blocksOf(Labels().setFaq(question, answer, li));
    QVERIFY(!blocks.isEmpty());
    // The title paragraph has no class, so the paragraph-and-list rule sizes it.
    for (const Run& run : inspect::visibleRuns(blocks.first())) {
        // The title takes the third argument, so in the last row it must be 7, not 11 or 9.
        QCOMPARE(run.pointSize, li);
        QVERIFY(run.bold);
    }
    int questions = 0;
    int answers = 0;
    // Starting at 1 skips the title; list items count as questions at indent 0, all other blocks
    // as answers at indent 1.
    for (int i = 1; i < blocks.size(); ++i) {
        const Block& block = blocks[i];
        const bool isQuestion = block.listItem;
        questions += isQuestion ? 1 : 0;
        answers += isQuestion ? 0 : 1;
        QCOMPARE(block.indent, isQuestion ? 0 : 1);
        for (const Run& run : inspect::visibleRuns(block)) {
            QCOMPARE(run.pointSize, isQuestion ? question : answer);
            // Only questions are bold; answers are in normal weight at the answer size.
            QCOMPARE(run.bold, isQuestion);
        }
    }
    // Four questions and eight answers, matching the per-question counts 3, 1, 2, 2 checked in
    // faqStructureAndTexts.
    QCOMPARE(questions, 4);
    QCOMPARE(answers, 8);
}

void LabelsTest::faqStructureAndTexts()
{
    const QString faq = Labels().setFaq(8, 8, 6);
    const QVector<Block> blocks = inspect::blocksOf(faq);

    QCOMPARE(blocks.first().text, QStringLiteral("Frequently Asked Questions"));
    QStringList questions;
    QVector<int> answersPerQuestion;
    // Blocks before the first question, the title among them, are not counted because
    // answersPerQuestion is still empty.
    for (const Block& block : blocks) {
        if (block.listItem) {
            questions << block.text;
            answersPerQuestion << 0;
        } else if (!questions.isEmpty()) {
            ++answersPerQuestion.last();
        }
    }
    // Every question but the first opens with a line break: an empty line above it.
    const QStringList expected {QStringLiteral("What encryption algorithms are used?"),
        kBreak + QStringLiteral("What if my friend and I already have a password we've agreed on?"),
        kBreak + QStringLiteral(" Can messages or notes be recovered if I lose my password?"),
        kBreak + QStringLiteral(" What is the legality of using software like this? Is this legal?")};
    // The leading spaces after kBreak in the last two questions are part of the expected text.
    QCOMPARE(questions, expected);
    QCOMPARE(answersPerQuestion, (QVector<int> {3, 1, 2, 2}));

    const QString text = inspect::plainText(faq);
    // Each quoted piece must appear verbatim in the document's plain text.
    for (const char* quoted : {"to accomdate keys generated by other programs.",
             "The Message and Notes use AES encryption with SHA-256 as the hash algorithm.", "117 characters",
             "Tarnwick", "U.S. laws and regulations"}) {
        QVERIFY2(text.contains(QLatin1String(quoted)), quoted);
    }
    // The document must end on this sentence with nothing after it, not even a trailing break.
    QVERIFY(text.endsWith(QLatin1String("Use at your own risk.")));
}

void LabelsTest::supportPanel_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("written");

    // The style text must contain the size as pointSize writes it, with "9pt" for a whole size.
    QTest::newRow("small set 7.25") << 7.25 << QStringLiteral("font-size:7.25pt");
    QTest::newRow("large set 8.25") << 8.25 << QStringLiteral("font-size:8.25pt");
    QTest::newRow("whole 9") << 9.0 << QStringLiteral("font-size:9pt");
}

void LabelsTest::supportPanel()
{
    QFETCH(double, size);
    QFETCH(QString, written);

    const QString panel = Labels().setBitcoin(size);
    QVERIFY(panel.contains(written));
    // A whole size written as "9.0pt" would fail here even if it parsed to the right point size.
    QVERIFY(!panel.contains(QLatin1String(".0pt")));

    const QVector<Block> blocks = inspect::blocksOf(panel);
    // Heading, request line and a third block holding the three currency lines.
    QCOMPARE(blocks.size(), 3);
    for (const Run& run : inspect::visibleRuns(blocks)) {
        QCOMPARE(run.pointSize, size);
        // Lowercased so the check holds however the family name is capitalised in the markup.
        QCOMPARE(run.family.toLower(), QStringLiteral("tahoma"));
    }
    QCOMPARE(blocks[0].text, QStringLiteral("We Support Privacy and Civil Liberty"));
    QVERIFY(blocks[0].runs.first().bold);
    QCOMPARE(blocks[1].text, QStringLiteral("Consider helping us out!"));
    QVERIFY(!blocks[1].runs.first().bold);
    // The third block is set apart from the two above it by a 12-point top margin.
    QCOMPARE(blocks[2].topMargin, 12.0);

    // Three lines: a bold currency label, then an address in normal weight.
    const QStringList lines = blocks[2].text.split(kBreak);
    QCOMPARE(lines.size(), 3);
    const QStringList currencies {QStringLiteral("BC: "), QStringLiteral("ETH: "), QStringLiteral("DOGE: ")};
    const QVector<Run> runs = inspect::visibleRuns(blocks[2]);
    // Two runs per line: runs[2i] is the bold label and runs[2i + 1] its address.
    QCOMPARE(runs.size(), 6);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(lines[i].startsWith(currencies[i]));
        QCOMPARE(runs[2 * i].text, currencies[i]);
        QVERIFY(runs[2 * i].bold);
        // The address run carries the line break that ends its line, so it is removed before the
        // length and space checks.
        const QString address = QString(runs[2 * i + 1].text).remove(kBreak);
        QVERIFY(!runs[2 * i + 1].bold);
        // At least 26 characters with no spaces, so an address that is empty or cut short fails.
        QVERIFY(address.size() >= 26);
        QVERIFY(!address.contains(QLatin1Char(' ')));
    }
    // A second call at the same size must give exactly the same panel.
    QCOMPARE(Labels().setBitcoin(size), panel);
}

QTEST_MAIN(LabelsTest)
#include "tst_labels.moc"
