// What enters the window's text boxes. Pastes take plain text, never lay out
// a pasted structure and never read a file that pasted HTML names. A file
// dropped on a key box or the note box does what that box's button does with
// the same file; on the other boxes a text file's text goes in as a paste.
// Drops are simulated with Qt's drag-and-drop events on each box's viewport.

#include "app/TextBox.h"
#include "support/BigTexts.h"
#include "support/Drops.h"
#include "support/FileChecks.h"
#include "support/KeyFixtures.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;
using Forms = QMap<QString, QByteArray>; // MIME type -> data

const NoticeRecorder::Notice kTooLarge {QStringLiteral("Error"),
    QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.")};
const NoticeRecorder::Notice kOneFile {
    QStringLiteral("Error"), QStringLiteral("Only one file can be dropped here at a time.")};
const NoticeRecorder::Notice kNotHere {
    QStringLiteral("Error"), QStringLiteral("Only a file on this computer can be dropped here.")};
const NoticeRecorder::Notice kFolder {
    QStringLiteral("Error"), QStringLiteral("A folder cannot be dropped here. \n Drop a single file.")};
const NoticeRecorder::Notice kCopiedFile {QStringLiteral("Error"),
    QStringLiteral("A copied file is not pasted as text. \n Drop the file on the box to open it.")};

// Every box that takes pasted and dropped text, with what it is for.
const char* const kBoxes[] = {"textEdit", "textEdit_3", "textEdit_2", "textEdit_4", "textEdit_7", "textEdit_9"};
const char* const kRichBoxes[] = {"textEdit_7", "textEdit_9"}; // the message and note boxes
const char* const kTextFileBoxes[] = {"textEdit_7", "textEdit_2", "textEdit_4"}; // no file action of their own

QMimeData* mimeData(const Forms& forms)
{
    auto* data = new QMimeData;
    for (auto it = forms.cbegin(); it != forms.cend(); ++it) {
        data->setData(it.key(), it.value());
    }
    return data;
}

std::unique_ptr<QMimeData> fileData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Whether any character of the box is formatted otherwise than the box's own text.
bool holdsFormatting(const QTextEdit* box)
{
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontWeight() > QFont::Normal || format.fontItalic()
                || format.hasProperty(QTextFormat::FontPointSize) || format.isAnchor() || format.isImageFormat()) {
                return true;
            }
        }
    }
    return false;
}

// An envelope sealed by the openssl tool, as a note file holds it.
QByteArray opensslEnvelope(const QByteArray& plain, const QByteArray& password)
{
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const ToolResult cipher = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
            QString::fromLatin1(QCryptographicHash::hash(password, QCryptographicHash::Sha256).toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
        plain);
    return cipher.exitCode == 0 ? (iv + cipher.out).toBase64() : QByteArray("<openssl enc failed>");
}

} // namespace

Q_DECLARE_METATYPE(Notices)

class TestBoxInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pasteTakesTheTextForm_data();
    void pasteTakesTheTextForm();
    void pasteIsUndoneAsOneStep();
    void pasteLoadsNoResources_data();
    void pasteLoadsNoResources();
    void pastedStructureIsNeverLaidOut_data();
    void pastedStructureIsNeverLaidOut();
    void copiedFilesAreNotPastedAsText_data();
    void copiedFilesAreNotPastedAsText();

    void keyFileDropIsSelectFile_data();
    void keyFileDropIsSelectFile();
    void noteFileDropIsLoadEncryptedFile_data();
    void noteFileDropIsLoadEncryptedFile();
    void textFileDropIsAPaste_data();
    void textFileDropIsAPaste();
    void refusedDrops_data();
    void refusedDrops();
    void fileDropsAreCopies();
    void textDragsGoInAsText_data();
    void textDragsGoInAsText();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTextEdit* box(const QString& name) const
    {
        auto* edit = m_window->findChild<QTextEdit*>(name);
        if (edit) {
            m_window->tabWidget->setCurrentWidget(edit->parentWidget());
        }
        return edit;
    }
    void show()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QTemporaryDir m_dir;
    ToolRunner m_tools;
    ToolKey m_key;
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
};

void TestBoxInput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_key = makeOpenSslKey(m_tools, path(QStringLiteral("key")), 2048);
    QVERIFY2(m_tools.failures.isEmpty(), qPrintable(m_tools.failures.join(QLatin1Char('\n'))));
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(writeFileBytes(path(QStringLiteral("garbage.txt")), "Dear Bob, here is my key: trust me.\n"));
    QVERIFY(writeFileBytes(path(QStringLiteral("binary.png")), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)));
    QVERIFY(writeFileBytes(path(QStringLiteral("nul.txt")), QByteArray("text\0more", 9)));
    QVERIFY(writeFileBytes(path(QStringLiteral("latin1.txt")), "caf\xe9 au lait"));
}

void TestBoxInput::init()
{
    m_window = makeWindow();
    m_notices.take();
}

void TestBoxInput::cleanup()
{
    m_window.reset();
    QApplication::closeAllWindows();
    FileDialogs::takeRequests();
    const bool allChecked = m_notices.take().isEmpty();
    QVERIFY2(allChecked, "a notice was not checked");
}

// The text form where there is one, whatever else the data offers; in the
// message and note boxes the text of HTML where there is none; nothing of its
// look. The size rule measures what goes in.
void TestBoxInput::pasteTakesTheTextForm_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<Forms>("forms");
    QTest::addColumn<QString>("inserted"); // after "kept"; empty when refused
    QTest::addColumn<Notices>("notices");

    const QByteArray text = "meet at noon";
    const QByteArray bold = "<p>meet at <b>noon</b></p>";
    // More text than a box takes, in HTML, beside a short text form.
    const QByteArray hugeHtml = "<p>" + linesOfText(9500000).toHtmlEscaped().toUtf8() + "</p>";
    const QByteArray run = unbrokenHex(1500000).toLatin1();
    const QString html = QStringLiteral("text/html");
    const QString qtRich = QStringLiteral("application/x-qrichtext");
    const QString plain = QStringLiteral("text/plain");

    for (const char* name : kBoxes) {
        QTest::addRow("%s: text and HTML", name)
            << name << Forms {{plain, text}, {html, bold}} << QString::fromLatin1(text) << Notices {};
        QTest::addRow("%s: short text and huge HTML", name)
            << name << Forms {{plain, text}, {html, hugeHtml}} << QString::fromLatin1(text) << Notices {};
        QTest::addRow("%s: short text and huge Qt rich text", name)
            << name << Forms {{plain, text}, {qtRich, hugeHtml}} << QString::fromLatin1(text) << Notices {};
        QTest::addRow("%s: text as Wayland names it", name)
            << name << Forms {{QStringLiteral("text/plain;charset=utf-8"), "Grüße"}} << QStringLiteral("Grüße")
            << Notices {};
        QTest::addRow("%s: text too large", name)
            << name << Forms {{plain, QByteArray(kLargestBoxText, 'A')}, {html, bold}} << QString()
            << Notices {kTooLarge};
    }
    for (const char* name : kRichBoxes) {
        QTest::addRow("%s: HTML alone", name) << name << Forms {{html, bold + "<p>second &amp; <i>last</i></p>"}}
                                              << QStringLiteral("meet at noon\nsecond & last") << Notices {};
        QTest::addRow("%s: Qt rich text alone", name)
            << name << Forms {{qtRich, bold}} << QStringLiteral("meet at noon") << Notices {};
        QTest::addRow("%s: HTML alone of one unbroken run", name)
            << name << Forms {{html, "<html><body><p>" + run + "</p></body></html>"}} << QString::fromLatin1(run)
            << Notices {};
        QTest::addRow("%s: HTML alone whose text is too large", name)
            << name << Forms {{html, hugeHtml}} << QString() << Notices {kTooLarge};
    }
    // The other boxes take text forms only, as before.
    QTest::newRow("textEdit_3: HTML alone") << "textEdit_3" << Forms {{html, bold}} << QString() << Notices {};
}

void TestBoxInput::pasteTakesTheTextForm()
{
    QFETCH(QString, box);
    QFETCH(Forms, forms);
    QFETCH(QString, inserted);
    QFETCH(Notices, notices);

    const Watchdog watchdog(300); // a freeze ends the test instead of hanging it
    QTextEdit* const edit = this->box(box);
    QVERIFY(edit);
    show();
    edit->setPlainText(QStringLiteral("kept"));
    edit->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setMimeData(mimeData(forms));
    edit->paste();
    QCoreApplication::processEvents();

    QCOMPARE(m_notices.take(), notices);
    QVERIFY(edit->toPlainText() == QStringLiteral("kept") + inserted); // QCOMPARE would print megabytes
    QVERIFY(!holdsFormatting(edit));
    if (inserted.size() > 100000) {
        QCOMPARE(edit->wordWrapMode(), QTextOption::WrapAnywhere);
    }
}

// A paste is one step of the undo history, and Ctrl+Z takes it back.
void TestBoxInput::pasteIsUndoneAsOneStep()
{
    for (const char* name : kBoxes) {
        QTextEdit* const edit = box(QString::fromLatin1(name));
        QTest::keyClicks(edit, QStringLiteral("typed "));
        auto* data = new QMimeData;
        data->setText(QStringLiteral("pasted\nover lines"));
        data->setHtml(QStringLiteral("<p>pasted</p><p>over <b>lines</b></p>"));
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed pasted\nover lines"));
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed "));
        edit->redo();
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed pasted\nover lines"));
    }
    QVERIFY(m_notices.notices().isEmpty());
}

// HTML copied from a web page or a mail can name local files: a paste opened
// them on the window's thread, so that /dev/zero ended the window and a FIFO
// froze it for good. Nothing that pasted HTML names is read.
void TestBoxInput::pasteLoadsNoResources_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<bool>("withText");

    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("fifo")));
    const QByteArray fifoUrl = QUrl::fromLocalFile(path(QStringLiteral("fifo"))).toEncoded();
    const QList<QPair<const char*, QByteArray>> sources {
        {"img of a FIFO", "<p>before <img src=\"" + fifo + "\"> after</p>"},
        {"img of /dev/zero", "<p>before <img src=\"/dev/zero\"> after</p>"},
        {"img of a FIFO's file address", "<p>before <img src=\"" + fifoUrl + "\"> after</p>"},
        {"background of a FIFO", "<table background=\"" + fifo + "\"><tr><td>before after</td></tr></table>"},
        {"style sheet link to /dev/zero", "<link rel=\"stylesheet\" href=\"/dev/zero\"><p>before after</p>"},
    };
    for (const char* name : kRichBoxes) {
        for (const auto& [what, html] : sources) {
            QTest::addRow("%s: HTML alone, %s", name, what) << name << html << false;
            QTest::addRow("%s: text and HTML, %s", name, what) << name << html << true;
        }
    }
}

void TestBoxInput::pasteLoadsNoResources()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, html);
    QFETCH(bool, withText);

    QTextEdit* const edit = this->box(box);
    show();
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/html"), html);
    if (withText) {
        data->setText(QStringLiteral("before after"));
    }
    QApplication::clipboard()->setMimeData(data);
    {
        const Watchdog watchdog(30); // reading the FIFO would wait for ever
        edit->paste();
        m_window->repaint();
        QCoreApplication::processEvents();
    }
    QVERIFY(m_notices.notices().isEmpty());
    QCOMPARE(edit->toPlainText().simplified(), QStringLiteral("before after"));
}

// A pasted structure is not laid out: 5,000 nested tables ended the window
// (Qt's layout ran out of stack), 200,000 nested divisions froze it for over
// a minute. Only the text goes in.
void TestBoxInput::pastedStructureIsNeverLaidOut_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("withText");

    const QString tables = QStringLiteral("<table><tr><td>").repeated(5000) + QStringLiteral("x")
        + QStringLiteral("</td></tr></table>").repeated(5000);
    const QString manyTables = QStringLiteral("<table><tr><td>").repeated(50000) + QStringLiteral("x");
    const QString divisions
        = QStringLiteral("<div>").repeated(200000) + QStringLiteral("x") + QStringLiteral("</div>").repeated(200000);
    const QString lists = QStringLiteral("<ul><li>").repeated(20000) + QStringLiteral("x");
    for (const char* name : kRichBoxes) {
        QTest::addRow("%s: 5,000 nested tables", name) << name << tables << false;
        QTest::addRow("%s: 50,000 nested tables", name) << name << manyTables << false;
        QTest::addRow("%s: 200,000 nested divisions", name) << name << divisions << false;
        QTest::addRow("%s: 20,000 nested lists", name) << name << lists << false;
        QTest::addRow("%s: 5,000 nested tables beside their text", name) << name << tables << true;
    }
}

void TestBoxInput::pastedStructureIsNeverLaidOut()
{
    QFETCH(QString, box);
    QFETCH(QString, html);
    QFETCH(bool, withText);

    QTextEdit* const edit = this->box(box);
    show();
    auto* data = new QMimeData;
    data->setHtml(html);
    if (withText) {
        data->setText(QStringLiteral("x"));
    }
    QApplication::clipboard()->setMimeData(data);
    {
        const Watchdog watchdog(30); // a safety net: the paste takes milliseconds
        edit->paste();
        m_window->repaint();
        QCoreApplication::processEvents();
    }
    QVERIFY(m_notices.notices().isEmpty());
    QCOMPARE(edit->toPlainText(), QStringLiteral("x"));
    QCOMPARE(edit->document()->blockCount(), 1);
    QVERIFY(!edit->document()->rootFrame()->childFrames().size());
}

// A file copied in a file manager offers its address (and often its name as
// text): pasted, that damaged a key or a note. It is refused with a notice; a
// copied web address is text like any other.
void TestBoxInput::copiedFilesAreNotPastedAsText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text"); // the text form beside the addresses, if any
    QTest::addColumn<QString>("inserted");

    const QUrl key = QUrl::fromLocalFile(m_key.path(QStringLiteral("spki-public.pem")));
    const QUrl web(QStringLiteral("https://example.org/key.pem"));
    for (const char* name : kBoxes) {
        QTest::addRow("%s: a copied file", name) << name << QList<QUrl> {key} << QString() << QString();
        QTest::addRow("%s: a copied file with its name as text", name)
            << name << QList<QUrl> {key} << key.toLocalFile() << QString();
        QTest::addRow("%s: a copied web address", name)
            << name << QList<QUrl> {web} << web.toString() << web.toString();
    }
}

void TestBoxInput::copiedFilesAreNotPastedAsText()
{
    QFETCH(QString, box);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, inserted);

    QTextEdit* const edit = this->box(box);
    edit->setPlainText(QStringLiteral("kept"));
    edit->moveCursor(QTextCursor::End);
    std::unique_ptr<QMimeData> data = fileData(urls);
    if (!text.isEmpty()) {
        data->setText(text);
    }
    QApplication::clipboard()->setMimeData(data.release());
    edit->paste();
    QCOMPARE(m_notices.take(), inserted.isEmpty() ? Notices {kCopiedFile} : Notices {});
    QCOMPARE(edit->toPlainText(), QStringLiteral("kept") + inserted);
}

// A key file dropped on a key box does what that box's Select File does with
// it: the same text in the box, the same notices, nothing loaded.
void TestBoxInput::keyFileDropIsSelectFile_data()
{
    QTest::addColumn<bool>("privateBox");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("shown"); // the box afterwards: openssl's PEM, or unchanged

    const QString unchanged = QStringLiteral("earlier content of the box");
    QVERIFY(writeFileBytes(path(QStringLiteral("oversized.pem")), m_key.publicPem + QByteArray(1024 * 1024, ' ')));
    for (const bool privateBox : {true, false}) {
        const QByteArray which = privateBox ? "private box, " : "public box, ";
        for (const QString& form : m_key.files.keys()) {
            QTest::newRow(which + form.toLatin1())
                << privateBox << m_key.path(form)
                << QString::fromLatin1(ToolKey::formIsPrivate(form) ? m_key.privatePem : m_key.publicPem);
        }
        QTest::newRow(which + "text that is no key") << privateBox << path(QStringLiteral("garbage.txt")) << unchanged;
        QTest::newRow(which + "a FIFO") << privateBox << path(QStringLiteral("fifo")) << unchanged;
        QTest::newRow(which + "/dev/zero") << privateBox << QStringLiteral("/dev/zero") << unchanged;
        QTest::newRow(which + "a file gone since") << privateBox << path(QStringLiteral("gone.pem")) << unchanged;
        QTest::newRow(which + "a file over 1 MiB") << privateBox << path(QStringLiteral("oversized.pem")) << unchanged;
    }
}

void TestBoxInput::keyFileDropIsSelectFile()
{
    QFETCH(bool, privateBox);
    QFETCH(QString, file);
    QFETCH(QString, shown);

    QTextEdit* const edit = privateBox ? m_window->textEdit : m_window->textEdit_3;
    QTextEdit* const other = privateBox ? m_window->textEdit_3 : m_window->textEdit;
    const QString unchanged = QStringLiteral("earlier content of the box");

    edit->setPlainText(unchanged);
    FileDialogs::queueAnswer(file);
    {
        const Watchdog watchdog(60);
        (privateBox ? m_window->pushButton : m_window->pushButton_3)->click();
    }
    QCOMPARE(FileDialogs::takeRequests().size(), 1);
    const Notices selectNotices = m_notices.take();
    const QString selectShows = edit->toPlainText();
    QCOMPARE(selectShows, shown);

    edit->setPlainText(unchanged);
    other->setPlainText(QStringLiteral("the other box"));
    Dropped dropped;
    {
        const Watchdog watchdog(60);
        dropped = dropOn(edit, fileData({QUrl::fromLocalFile(file)}).get());
    }
    QVERIFY(dropped.entered && dropped.accepted);
    QCOMPARE(m_notices.take(), selectNotices);
    QCOMPARE(edit->toPlainText(), selectShows);
    QVERIFY(!edit->toPlainText().contains(QLatin1String("file:")));
    QCOMPARE(other->toPlainText(), QStringLiteral("the other box"));
    QVERIFY(FileDialogs::takeRequests().isEmpty()); // no dialog for a drop
    // Only LOAD KEYS loads.
    QVERIFY(!m_window->public_key_loaded && !m_window->private_key_loaded);
}

// A note file dropped on the note box does what Load Encrypted File does with
// it; the password field is left as the button leaves it.
void TestBoxInput::noteFileDropIsLoadEncryptedFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("opens"); // to the note, with the password

    const QByteArray envelope = opensslEnvelope("A note made by openssl.\nGrüße", "pw");
    QVERIFY(writeFileBytes(path(QStringLiteral("note.txt")), envelope));
    QVERIFY(writeFileBytes(path(QStringLiteral("note-utf16le.txt")), iconvUtf16(envelope + "\r\n", true)));
    QVERIFY(writeFileBytes(path(QStringLiteral("note-utf16be.txt")), iconvUtf16(envelope, false)));
    QFile huge(path(QStringLiteral("huge.txt")));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(200) << 20)); // sparse, 200 MiB
    QTest::newRow("an envelope") << path(QStringLiteral("note.txt")) << true;
    QTest::newRow("UTF-16 little-endian, as an editor saved it") << path(QStringLiteral("note-utf16le.txt")) << true;
    QTest::newRow("UTF-16 big-endian, as an editor saved it") << path(QStringLiteral("note-utf16be.txt")) << true;
    QTest::newRow("not text") << path(QStringLiteral("binary.png")) << false;
    QTest::newRow("a FIFO") << path(QStringLiteral("fifo")) << false;
    QTest::newRow("a file gone since") << path(QStringLiteral("gone.txt")) << false;
    QTest::newRow("200 MiB") << path(QStringLiteral("huge.txt")) << false;
}

void TestBoxInput::noteFileDropIsLoadEncryptedFile()
{
    QFETCH(QString, file);
    QFETCH(bool, opens);

    QTextEdit* const edit = box(QStringLiteral("textEdit_9"));
    m_window->lineEdit->setText(QStringLiteral("pw"));
    edit->setPlainText(QStringLiteral("another note's envelope"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_10->click();
    QCOMPARE(FileDialogs::takeRequests().size(), 1);
    const Notices loadNotices = m_notices.take();
    const QString loaded = edit->toPlainText();
    QCOMPARE(loadNotices.isEmpty(), opens);

    edit->setPlainText(QStringLiteral("another note's envelope"));
    const Dropped dropped = dropOn(edit, fileData({QUrl::fromLocalFile(file)}).get());
    QVERIFY(dropped.accepted);
    QCOMPARE(m_notices.take(), loadNotices);
    QCOMPARE(edit->toPlainText(), loaded);
    QCOMPARE(m_window->lineEdit->text(), QStringLiteral("pw"));
    QVERIFY(FileDialogs::takeRequests().isEmpty());
    if (opens) {
        m_window->pushButton_13->click();
        QCOMPARE(m_notices.take(), Notices {});
        QCOMPARE(edit->toPlainText(), QStringLiteral("A note made by openssl.\nGrüße"));
    } else {
        QCOMPARE(edit->toPlainText(), QStringLiteral("another note's envelope"));
    }
}

// On the message box and the boxes of Password Exchange a text file's text
// goes in where it was dropped, as a paste of it would (one step of the undo
// history, the same size rule); a file that is no text is refused.
void TestBoxInput::textFileDropIsAPaste_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("bytes"); // of the file
    QTest::addColumn<QString>("inserted"); // empty when refused
    QTest::addColumn<QString>("notice"); // the refusal's text

    const QString text = QStringLiteral("Grüße 🙂\nsecond line");
    const QString notText = QStringLiteral("The file %1 is not a text file. \n Only text in UTF-8 (or in UTF-16 with a "
                                           "byte-order mark) can be dropped here.")
                                .arg(path(QStringLiteral("dropped.txt")));
    for (const char* name : kTextFileBoxes) {
        QTest::addRow("%s: UTF-8", name) << name << text.toUtf8() << text << QString();
        QTest::addRow("%s: UTF-8 after its mark, CR LF", name)
            << name << "\xEF\xBB\xBF" + text.toUtf8().replace("\n", "\r\n") << text << QString();
        QTest::addRow("%s: UTF-16 after its mark", name)
            << name << iconvUtf16(text.toUtf8(), true) << text << QString();
        QTest::addRow("%s: an image", name)
            << name << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << QString() << notText;
        QTest::addRow("%s: a NUL byte", name) << name << QByteArray("text\0more", 9) << QString() << notText;
        QTest::addRow("%s: Latin-1", name) << name << QByteArray("caf\xe9") << QString() << notText;
        QTest::addRow("%s: more than the box takes", name)
            << name << QByteArray(kLargestBoxText, 'A') << QString() << kTooLarge.second;
    }
}

void TestBoxInput::textFileDropIsAPaste()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, inserted);
    QFETCH(QString, notice);

    const QString file = path(QStringLiteral("dropped.txt"));
    QVERIFY(writeFileBytes(file, bytes));
    QTextEdit* const edit = this->box(box);
    show();
    edit->setPlainText(QStringLiteral("first\nlast"));
    edit->moveCursor(QTextCursor::End);
    // Dropped after "first".
    const QPoint at = edit->cursorRect(QTextCursor(edit->document()->findBlockByNumber(0))).center()
        + QPoint(edit->fontMetrics().horizontalAdvance(QStringLiteral("first")), 0);
    const int position = edit->cursorForPosition(at).position();
    QCOMPARE(position, 5);

    const Dropped dropped = dropOn(edit, fileData({QUrl::fromLocalFile(file)}).get(), at);
    QVERIFY(dropped.accepted);
    if (inserted.isEmpty()) {
        QCOMPARE(m_notices.take(), (Notices {{QStringLiteral("Error"), notice}}));
        QCOMPARE(edit->toPlainText(), QStringLiteral("first\nlast"));
        return;
    }
    QCOMPARE(m_notices.take(), Notices {});
    QCOMPARE(edit->toPlainText(), QStringLiteral("first") + inserted + QStringLiteral("\nlast"));
    edit->undo();
    QCOMPARE(edit->toPlainText(), QStringLiteral("first\nlast"));
}

// Whatever a box cannot take as one local file is refused with a notice, and
// no box ever gets a file's address as text.
void TestBoxInput::refusedDrops_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<NoticeRecorder::Notice>("notice");

    const QUrl key = QUrl::fromLocalFile(m_key.path(QStringLiteral("spki-public.pem")));
    const QUrl text = QUrl::fromLocalFile(path(QStringLiteral("garbage.txt")));
    for (const char* name : kBoxes) {
        QTest::addRow("%s: two files", name) << name << QList<QUrl> {key, text} << kOneFile;
        QTest::addRow("%s: a folder", name)
            << name << QList<QUrl> {QUrl::fromLocalFile(path(QStringLiteral("folder")))} << kFolder;
        QTest::addRow("%s: a web address", name)
            << name << QList<QUrl> {QUrl(QStringLiteral("https://example.org/key.pem"))} << kNotHere;
        QTest::addRow("%s: a file on another computer", name)
            << name << QList<QUrl> {QUrl(QStringLiteral("file://fileserver/home/bob/key.pem"))} << kNotHere;
        QTest::addRow("%s: a remote folder of a file manager", name)
            << name << QList<QUrl> {QUrl(QStringLiteral("sftp://host/home/bob/key.pem"))} << kNotHere;
    }
}

void TestBoxInput::refusedDrops()
{
    QFETCH(QString, box);
    QFETCH(QList<QUrl>, urls);
    QFETCH(NoticeRecorder::Notice, notice);

    QTextEdit* const edit = this->box(box);
    edit->setPlainText(QStringLiteral("kept"));
    const Dropped dropped = dropOn(edit, fileData(urls).get());
    QVERIFY(dropped.entered && dropped.accepted);
    QCOMPARE(m_notices.take(), Notices {notice});
    QCOMPARE(edit->toPlainText(), QStringLiteral("kept"));
    QVERIFY(FileDialogs::takeRequests().isEmpty());
}

// A file manager that proposes to move a file removes it once the drop is
// taken as a move: a file dropped on a box is always taken as a copy.
void TestBoxInput::fileDropsAreCopies()
{
    const QString file = path(QStringLiteral("moved.pem"));
    QVERIFY(writeFileBytes(file, m_key.publicPem));
    for (const char* name : kBoxes) {
        QTextEdit* const edit = box(QString::fromLatin1(name));
        const Dropped dropped = dropOn(edit, fileData({QUrl::fromLocalFile(file)}).get(), QPoint(5, 5), true);
        QVERIFY(dropped.accepted);
        QCOMPARE(dropped.action, Qt::CopyAction);
        m_notices.take(); // the public key is no text for the note box's envelope: whatever each box says
    }
    QVERIFY(QFile::exists(file));
}

// Drags of text, between boxes and from other programs, go in as text (as
// plain text, at the drop) as they always did.
void TestBoxInput::textDragsGoInAsText_data()
{
    QTest::addColumn<QString>("box");
    for (const char* name : kBoxes) {
        QTest::newRow(name) << QString::fromLatin1(name);
    }
}

void TestBoxInput::textDragsGoInAsText()
{
    QFETCH(QString, box);
    QTextEdit* const edit = this->box(box);
    show();
    edit->setPlainText(QStringLiteral("kept"));
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("dragged "));
    data->setHtml(QStringLiteral("<b>dragged</b> "));
    const Dropped dropped = dropOn(edit, data.get(), edit->cursorRect(QTextCursor(edit->document())).center());
    QVERIFY(dropped.entered && dropped.accepted);
    QCOMPARE(m_notices.take(), Notices {});
    QCOMPARE(edit->toPlainText(), QStringLiteral("dragged kept"));
    QVERIFY(!holdsFormatting(edit));
}

QTEST_MAIN(TestBoxInput)
#include "tst_box_input.moc"
