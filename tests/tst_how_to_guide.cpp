/*
 * Renders each how-to guide of howToGuide as rich-text HTML and checks the result through the
 * inspect helpers, which split a document into blocks and formatted runs. Each test reaches a
 * guide by name through guideNamed. It then checks the document head and style sheet, the font
 * size of each kind of block, the order of step headings, the list layout, exact quoted sentences
 * with their weight, the note-coloured emphasis, and that the output depends only on the requested
 * size. Most tests render at size 9, where step bodies are expected at 8 pt.
 */
#include "content/HowToGuide.h"
#include "support/RichTextProbe.h"

#include <QtTest>

#include <functional>

using inspect::Block;
using inspect::Run;

namespace {

using Guide = std::function<QString(int)>;

// One shared const instance serves every lambda from guideNamed and the direct calls below, so its
// guide methods must be callable on a const object. resultsDependOnlyOnSize checks that repeated
// calls on it give identical output.
const howToGuide guides;
// Exact colour that runs marked as notes must carry; compared with Run::colour by equality in
// rolesAndNotes and encryptedNotesSections.
const QColor kNoteColour(0xf9, 0xfa, 0xca);

// Maps a guide name to a callable that renders that guide at a point size. Names are compared
// exactly, and any name matched by no branch falls through to encryptedNotes, so an unknown name
// renders that guide instead of failing.
Guide guideNamed(const QString& name)
{
    if (name == QLatin1String("sendMessage")) {
        return [](int size) { return guides.sendMessage(size); };
    }
    if (name == QLatin1String("exchangePasswordSender")) {
        return [](int size) { return guides.exchangePasswordSender(size); };
    }
    if (name == QLatin1String("exchangePasswordReceiver")) {
        return [](int size) { return guides.exchangePasswordReceiver(size); };
    }
    if (name == QLatin1String("genKeyPair")) {
        return [](int size) { return guides.genKeyPair(size); };
    }
    return [](int size) { return guides.encryptedNotes(size); };
}

// Every guide name, in the order the data-driven tests add their rows; each name reaches its own
// branch of guideNamed, the last through the fallthrough.
const QStringList kGuideNames {QStringLiteral("sendMessage"), QStringLiteral("exchangePasswordSender"),
    QStringLiteral("exchangePasswordReceiver"), QStringLiteral("genKeyPair"), QStringLiteral("encryptedNotes")};

// The text of every list item (each one's step heading), in document order.
QStringList stepHeadings(const QVector<Block>& blocks)
{
    QStringList headings;
    for (const Block& block : blocks) {
        if (block.listItem) {
            headings << block.text;
        }
    }
    return headings;
}

// Searches blocks in order and, within each block, runs in order, returning the first run whose
// text contains the given substring, or nullptr if none does. The pointer points into blocks, so
// it can be used only while that vector lives, and a text split over two runs is never found.
const Run* runContaining(const QVector<Block>& blocks, const QString& text)
{
    for (const Block& block : blocks) {
        for (const Run& run : block.runs) {
            if (run.text.contains(text)) {
                return &run;
            }
        }
    }
    return nullptr;
}

} // namespace

// Each slot renders one or more guides and reads the HTML back as blocks and runs; the _data slots
// give one row per guide, per guide and size, or per quoted text.
class HowToGuideTest : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void documentHead_data();
    void documentHead();
    void stepHeadings_data();
    void stepHeadings();
    void everyListItemHoldsAHeading_data();
    void everyListItemHoldsAHeading();
    void quotedTexts_data();
    void quotedTexts();
    void rolesAndNotes();
    void encryptedNotesSections();
    void resultsDependOnlyOnSize();
};

void HowToGuideTest::sizes_data()
{
    QTest::addColumn<QString>("guide");
    QTest::addColumn<int>("size");
    for (const QString& name : kGuideNames) {
        // Two base sizes per guide, ten rows in all, named like sendMessage(9).
        for (int size : {9, 7}) {
            QTest::addRow("%s(%d)", qPrintable(name), size) << name << size;
        }
    }
}

// Title, role line, introductions, list and step headings at the base size;
// everything inside a step (instructions, notes, explanations) one point below.
void HowToGuideTest::sizes()
{
    QFETCH(QString, guide);
    QFETCH(int, size);

    // The first block is the title; every visible run in it must be bold and at exactly the base
    // size, for example 9 pt in the sendMessage(9) row.
    const QVector<Block> blocks = inspect::blocksOf(guideNamed(guide)(size));
    QVERIFY(!blocks.isEmpty());
    const QVector<Run> title = inspect::visibleRuns(blocks.first());
    QVERIFY(!title.isEmpty());
    for (const Run& run : title) {
        QCOMPARE(run.pointSize, double(size));
        QVERIFY(run.bold);
    }
    int headings = 0;
    int bodies = 0;
    for (const Block& block : blocks) {
        // Blank blocks have no visible text and are neither counted nor size-checked.
        if (block.isBlank()) {
            continue;
        }
        // A step body is a block outside any list item at indent 1; list items are the step
        // headings. For the sendMessage(9) row, body runs must be 8 pt and every other visible
        // run, including headings, 9 pt.
        const bool stepBody = !block.listItem && block.indent == 1;
        headings += block.listItem ? 1 : 0;
        bodies += stepBody ? 1 : 0;
        for (const Run& run : inspect::visibleRuns(block)) {
            QVERIFY2(run.pointSize == (stepBody ? size - 1 : size),
                qPrintable(QStringLiteral("%1 at %2 pt").arg(run.text).arg(run.pointSize)));
            if (block.listItem) {
                QVERIFY2(run.bold, qPrintable(run.text));
            }
        }
    }
    // Each guide must have at least five headings, and the body count may fall short of the
    // heading count by at most one, so six headings need at least five body blocks.
    QVERIFY(headings >= 5);
    QVERIFY(bodies >= headings - 1);
}

void HowToGuideTest::documentHead_data()
{
    QTest::addColumn<QString>("guide");
    for (const QString& name : kGuideNames) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void HowToGuideTest::documentHead()
{
    QFETCH(QString, guide);
    // Rendered only at 9, so the counts below expect 9 pt for the base text and 8 pt for step
    // bodies.
    const QString html = guideNamed(guide)(9);
    QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                                          "\"http://www.w3.org/TR/REC-html40/strict.dtd\">")));
    // The qrichtext marker, the style sheet and the body must come in that order, and marker > 0
    // also rules out a missing marker, since indexOf would give -1.
    const int marker = html.indexOf(QLatin1String("<meta name=\"qrichtext\" content=\"1\" />"));
    const int style = html.indexOf(QLatin1String("<style type=\"text/css\">"));
    const int body = html.indexOf(QLatin1String("<body"));
    QVERIFY(marker > 0 && marker < style && style < body);
    // The size goes into the style sheet only, written as a whole number.
    QCOMPARE(html.count(QLatin1String("font-size:9pt")), 2);
    QCOMPARE(html.count(QLatin1String("font-size:8pt")), 1);
    // With 9pt found twice and 8pt once, a total of three means the document holds no other
    // font-size declaration at all.
    QCOMPARE(html.count(QLatin1String("font-size")), 3);
    // No anchor tag in any letter case, so the guides hold no links.
    QVERIFY(!html.contains(QLatin1String("<a "), Qt::CaseInsensitive));
}

void HowToGuideTest::stepHeadings_data()
{
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QStringList>("headings");

    QTest::newRow("sendMessage") << QStringLiteral("sendMessage")
                                 << QStringList {QStringLiteral("Step One"), QStringLiteral("Step Two"),
                                        QStringLiteral("Step Three"), QStringLiteral("Step Four"),
                                        QStringLiteral("Step Five"), QStringLiteral("Use Any Third Party Software")};
    // Closing heading shared by both exchange guides, expected as their last list item.
    const QString ready
        = QStringLiteral("You are now ready to encrypt messages that only your communication partner can read");
    QTest::newRow("exchangePasswordSender")
        << QStringLiteral("exchangePasswordSender")
        << QStringList {QStringLiteral("Step 1"), QStringLiteral("Step 2"), QStringLiteral("Step 3"),
               QStringLiteral("Step 4"), QStringLiteral("Step 5"), QStringLiteral("Step 6"), ready};
    QTest::newRow("exchangePasswordReceiver")
        << QStringLiteral("exchangePasswordReceiver")
        << QStringList {QStringLiteral("Step 1"), QStringLiteral("Step 2"), QStringLiteral("Alternate Step 2"),
               QStringLiteral("Load Keys"), QStringLiteral("Send your partner your public key"),
               QStringLiteral("SECURITY WARNING: Keep your private key safe!"), QStringLiteral("Step 3"),
               QStringLiteral("Step 4"), ready};
    QTest::newRow("genKeyPair") << QStringLiteral("genKeyPair")
                                << QStringList {QStringLiteral("Step 1"), QStringLiteral("Step 2"),
                                       QStringLiteral("Step 3"), QStringLiteral("Step 4"), QStringLiteral("Step 5")};
    // Two lists, one per section.
    QTest::newRow("encryptedNotes") << QStringLiteral("encryptedNotes")
                                    << QStringList {QStringLiteral("Step 1"), QStringLiteral("Step 2"),
                                           QStringLiteral("Step 3"), QStringLiteral("Step 4"), QStringLiteral("Step 1"),
                                           QStringLiteral("Step 2"), QStringLiteral("Step 3")};
}

void HowToGuideTest::stepHeadings()
{
    QFETCH(QString, guide);
    QFETCH(QStringList, headings);
    // The whole ordered list is compared, so an extra, missing or reordered heading fails. The ::
    // selects the free helper rather than this slot of the same name.
    QCOMPARE(::stepHeadings(inspect::blocksOf(guideNamed(guide)(9))), headings);
}

void HowToGuideTest::everyListItemHoldsAHeading_data()
{
    // Reuses the one-column guide table of documentHead.
    documentHead_data();
}

// Each bullet is one step: a bold heading block, followed only by indented
// body paragraphs until the next bullet; no body paragraph became a bullet.
void HowToGuideTest::everyListItemHoldsAHeading()
{
    QFETCH(QString, guide);
    const QVector<Block> blocks = inspect::blocksOf(guideNamed(guide)(9));
    // Set by a list item and kept through blocks at indent 1; any other block clears it, so a
    // later indented block needs a new list item first.
    bool insideList = false;
    for (const Block& block : blocks) {
        if (block.listItem) {
            insideList = true;
            QVERIFY(!block.isBlank());
            // Headings sit at indent 0 with a top margin of 12, and bodies below use a margin of
            // 5; the comparisons are exact doubles.
            QCOMPARE(block.indent, 0);
            QCOMPARE(block.topMargin, 12.0);
            for (const Run& run : inspect::visibleRuns(block)) {
                QVERIFY2(run.bold, qPrintable(run.text));
            }
        } else if (block.indent == 1) {
            // An indented block before the first list item, or after an unindented paragraph ended
            // the list, fails here with its text as the message.
            QVERIFY2(insideList, qPrintable(block.text));
            QCOMPARE(block.topMargin, 5.0);
        } else {
            insideList = false; // a paragraph of the body ends the list
        }
    }
}

void HowToGuideTest::quotedTexts_data()
{
    QTest::addColumn<QString>("guide");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");

    // Row names keep only the first 40 characters of the quoted text; the texts are ASCII, read as
    // Latin-1.
    auto add = [](const char* guide, const char* text, bool bold) {
        QTest::addRow("%s: %.40s", guide, text) << QString::fromLatin1(guide) << QString::fromLatin1(text) << bold;
    };
    add("sendMessage", "How to Send Encrypted Messages", true);
    add("sendMessage",
        "You and the person you are communicating with both need to be running Sealwise on your computers.", true);
    add("sendMessage", "You and your partner need to agree on a secure password", true);
    add("sendMessage", "The password can be up to 117 characters and should be at least 30 characters", false);
    add("sendMessage", "How to : Securely Exchange a Password", false);
    add("sendMessage", "On the \"Messages\" Tab, type or paste your password into the \"Password\" text field", true);
    add("sendMessage", "Type your message into the text field, and press the Encrypt button", true);
    add("sendMessage",
        "Copy the encrypted text and paste it into your email, chat, social media, or whatever software you are "
        "using to communicate with your partner",
        true);
    add("sendMessage", "This software does not transmit any data or open any ports.", false);

    add("exchangePasswordSender", "How to Securely Exchange a Password", true);
    add("exchangePasswordSender", "When you are the Sender:", true);
    add("exchangePasswordSender", "You and your partner both need to be running Sealwise on your computers.", true);
    add("exchangePasswordSender", "Load your Partner's Public Key", true);
    add("exchangePasswordSender", "Once the Public Key appears in the box, click on the Load Keys button.", true);
    add("exchangePasswordSender", "What to do if you get an error :", false);
    add("exchangePasswordSender", "Create a Password", true);
    add("exchangePasswordSender", "It should be more than 30 characters, but less than 117.", false);
    add("exchangePasswordSender",
        "The cipher will always be the same size, regardless of how long or short the password is.", false);
    add("exchangePasswordSender", "You need to get the ciper to the person you are trying to communicate with.", true);
    add("exchangePasswordSender", "Copy the plain text password into the Messages tab to use it to encrypt messages",
        true);
    // A fragment of a longer sentence: it only needs to sit inside one bold run.
    add("exchangePasswordSender", "plain-text password", true);
    add("exchangePasswordSender", "Note:", true);
    add("exchangePasswordSender", "How To: Send Encrypted Messages", false);

    add("exchangePasswordReceiver", "When you are the Receiver:", true);
    add("exchangePasswordReceiver", "You and your partner both need to be running Sealwise on your computers.", true);
    add("exchangePasswordReceiver", "(optional) Generate a new Key Pair.", true);
    add("exchangePasswordReceiver", "When to use this option:", true);
    add("exchangePasswordReceiver", "How To: Generate a New Key Pair", false);
    add("exchangePasswordReceiver", "(optional) Load a Key from a file", true);
    add("exchangePasswordReceiver", "Do NOT share your PRIVATE key with anyone.", false);
    add("exchangePasswordReceiver", "Receive a copy of the encrypted password", true);
    add("exchangePasswordReceiver", "Decrypt the Key", true);
    add("exchangePasswordReceiver", "Copy the plain text password into the Messages tab to use it to encrypt messages.",
        true);
    add("exchangePasswordReceiver", "How To: Send Encrypted Messages", false);

    add("genKeyPair", "How to Generate a New Key Pair", true);
    add("genKeyPair", "Click on the Load Key Pairs tab.", true);
    add("genKeyPair", "Click on the Generate Key Pair button", true);
    add("genKeyPair", "(optional) Click the checkbox next to \"Save my Keys as files on my hard drive.\"", true);
    add("genKeyPair", "When to use this option : ", true);
    add("genKeyPair", "Anything loaded into the current Sealwise session will be lost when you close the program.",
        false);
    add("genKeyPair", "Select a save location and name", true);
    add("genKeyPair", "(optional) Click the checkbox next to Save an SSH Foramt Copy", true);
    add("genKeyPair", "can use either SSH or PEM format files", false);
    add("genKeyPair", "(optional) Check the boxes next to Load Public and Private key into Sealwise Session", true);
    add("genKeyPair", "Click on the Generate Keys button.", true);
    add("genKeyPair",
        "WARNING: This process can take several minutes, during which time the program will be unresponsive.", false);

    add("encryptedNotes", "How to Create and Store Encrypted Notes", true);
    add("encryptedNotes", "BE SURE TO REMEMBER THE PASSWORD", true);
    add("encryptedNotes", "CANNOT be recovered", false);
    add("encryptedNotes", "To Create and Save an Encrypted File:", true);
    add("encryptedNotes", "Click on the Encrypted Notes tab.", true);
    add("encryptedNotes", "Put a password in the password text field at the top of the page.", true);
    add("encryptedNotes", "Type your note in the large text box.", true);
    add("encryptedNotes", "Click on the Encrypt & Save button.", true);
    add("encryptedNotes", "When prompted, select a save location for your file.", false);
    add("encryptedNotes", "To Load an Encrypted File", true);
    add("encryptedNotes", "Click on the Load Encrypted File button and select the file you want to load.", true);
    add("encryptedNotes", "Type the password into the password field at the top of the screen", true);
    add("encryptedNotes", "Click on the Decrypt button.", true);
}

// Each quoted text appears whole in one run of the displayed document, in the
// stated weight (bold instructions and headings; notes and explanations not).
void HowToGuideTest::quotedTexts()
{
    QFETCH(QString, guide);
    QFETCH(QString, text);
    QFETCH(bool, bold);

    const QVector<Block> blocks = inspect::blocksOf(guideNamed(guide)(9));
    // Only the first run containing the text is checked, so if the text occurs twice, the earlier
    // occurrence decides the weight.
    const Run* run = runContaining(blocks, text);
    QVERIFY2(run, qPrintable(text));
    QCOMPARE(run->bold, bold);
}

void HowToGuideTest::rolesAndNotes()
{
    // Block 0 is the title, so the role line must be block 1 and not a list item.
    const QVector<Block> sender = inspect::blocksOf(guides.exchangePasswordSender(9));
    QCOMPARE(sender[1].text, QStringLiteral("When you are the Sender:"));
    QCOMPARE(sender[1].listItem, false);
    // "public" in the bold instruction of step 2: italic, note colour, still bold.
    const auto instruction = std::find_if(sender.begin(), sender.end(),
        [](const Block& block) { return block.text == QLatin1String("You need to get your partner's public key."); });
    // The instruction must be one block whose entire text equals the sentence.
    QVERIFY(instruction != sender.end());
    // Exactly three runs: bold text before, the emphasised word, and bold text after, all bold.
    QCOMPARE(instruction->runs.size(), 3);
    const Run& word = instruction->runs[1];
    QCOMPARE(word.text, QStringLiteral("public"));
    QVERIFY(word.italic && word.bold);
    QCOMPARE(word.colour, kNoteColour);
    QVERIFY(instruction->runs[0].bold && instruction->runs[2].bold);

    const QVector<Block> receiver = inspect::blocksOf(guides.exchangePasswordReceiver(9));
    QCOMPARE(receiver[1].text, QStringLiteral("When you are the Receiver:"));
    QCOMPARE(::stepHeadings(receiver).first(), QStringLiteral("Step 1"));
    // Each word must appear as a list-item run in the receiver guide. found is overwritten at
    // every match, so the last list-item run with exactly that text decides whether it is italic,
    // bold and note-coloured.
    for (const char* emphasised : {"public", "private"}) {
        bool found = false;
        for (const Block& block : receiver) {
            for (const Run& run : block.runs) {
                if (block.listItem && run.text == QLatin1String(emphasised)) {
                    found = run.italic && run.bold && run.colour == kNoteColour;
                }
            }
        }
        QVERIFY2(found, emphasised);
    }

    // Every guide that has notes shows them in the note colour.
    for (const QString& html : {guides.sendMessage(9), guides.exchangePasswordSender(9),
             guides.exchangePasswordReceiver(9), guides.genKeyPair(9), guides.encryptedNotes(9)}) {
        // A guide passes once any visible run in any of its blocks has the note colour.
        bool noted = false;
        for (const Run& run : inspect::visibleRuns(inspect::blocksOf(html))) {
            noted = noted || run.colour == kNoteColour;
        }
        QVERIFY(noted);
    }
}

void HowToGuideTest::encryptedNotesSections()
{
    const QVector<Block> blocks = inspect::blocksOf(guides.encryptedNotes(9));
    // The word before must form a run of its own, both bold and italic.
    const Run* before = runContaining(blocks, QStringLiteral("before"));
    QVERIFY(before);
    QCOMPARE(before->text, QStringLiteral("before"));
    QVERIFY(before->bold && before->italic);

    // Each sub-heading opens with one empty line and is followed by its list.
    for (const char* heading : {"To Create and Save an Encrypted File:", "To Load an Encrypted File"}) {
        // The empty line before each sub-heading is a line separator at the start of the heading's
        // own block, not a separate blank block, so the whole block text is compared with it
        // included.
        const QString opened = QChar(QChar::LineSeparator) + QLatin1String(heading);
        const auto found
            = std::find_if(blocks.begin(), blocks.end(), [&](const Block& block) { return block.text == opened; });
        QVERIFY2(found != blocks.end(), heading);
        QVERIFY(!found->listItem);
        const QVector<Run> runs = inspect::visibleRuns(*found);
        // Exactly one visible run, bold and underlined, and the next block must be the first item
        // of the section's list.
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.first().bold && runs.first().underline);
        QVERIFY((found + 1)->listItem);
    }
    // Three introductions, the second one behind an empty line, then the
    // note-coloured reminder behind another; no block is only an empty line.
    QVERIFY(blocks.size() > 5);
    QVERIFY(!blocks[1].text.startsWith(QChar::LineSeparator));
    // Block 0 is the title and blocks 1 to 3 are the introductions; only the second starts with a
    // line separator. Block 4 is the reminder, whose first visible run must be in the note colour.
    QVERIFY(blocks[2].text.startsWith(QChar(QChar::LineSeparator) + QLatin1String("Sealwise encrypts your notes")));
    QVERIFY(!blocks[3].text.startsWith(QChar::LineSeparator));
    QVERIFY(blocks[4].text.startsWith(QChar(QChar::LineSeparator) + QLatin1String("BE SURE")));
    QCOMPARE(inspect::visibleRuns(blocks[4]).first().colour, kNoteColour);
    for (const Block& block : blocks) {
        QVERIFY(!block.isBlank());
    }
}

void HowToGuideTest::resultsDependOnlyOnSize()
{
    // For each guide, sizes 9 and 7 must give different HTML. Rendering every guide at 8 in
    // between must leave the size 9 output unchanged, and the plain text at 7 must equal that at
    // 9, so size changes formatting only.
    for (const QString& name : kGuideNames) {
        const Guide guide = guideNamed(name);
        const QString first = guide(9);
        QVERIFY(guide(7) != first);
        for (const QString& other : kGuideNames) {
            guideNamed(other)(8);
        }
        QCOMPARE(guide(9), first);
        QCOMPARE(inspect::plainText(guide(7)), inspect::plainText(first));
    }
}

// Generates a main that runs this class; the moc include provides the Q_OBJECT code for a class
// declared in a .cpp file.
QTEST_MAIN(HowToGuideTest)
#include "tst_how_to_guide.moc"
