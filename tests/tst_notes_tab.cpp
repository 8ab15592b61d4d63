/*
 * Drives the notes tab of the application's Window through its buttons and checks what it saves,
 * loads, decrypts and reports. Each test gets a fresh window and temporary folder from init. It
 * queues file-dialog answers with FileDialogs::queueAnswer before clicking, then takes the
 * recorded dialog requests and notices and compares them. Saved files are checked byte for byte
 * and decrypted two ways: with openEnvelope, and independently with the openssl tool through
 * opensslOpen. cleanup fails any test that left a notice untaken.
 */
#include "app/TextBox.h"
#include "crypto/Envelope.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;

// Expected notices. Each pair is the title followed by the text and is compared whole, so a change
// to any wording fails the tests that use it.
const NoticeRecorder::Notice kSaved {QStringLiteral("Success"), QStringLiteral("Successfully saved encrypted file")};
const NoticeRecorder::Notice kNothingChosen {
    QStringLiteral("Error"), QStringLiteral("No file name was chosen. \n Nothing was saved.")};
const NoticeRecorder::Notice kCannotDecrypt {
    QStringLiteral("Error"), QStringLiteral("Unable to decrypt note with given password")};
// Shared by the load and save paths: a file too big to load and an envelope too long for the box
// both give this same notice.
const NoticeRecorder::Notice kTooLarge {QStringLiteral("Error"),
    QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.")};
const NoticeRecorder::Notice kNoteNotEncodable {QStringLiteral("Error"),
    QStringLiteral("Note contains an invalid character \n (an unpaired surrogate) and cannot be encrypted")};

// Notices as "title | text" lines, so a failed comparison shows them.
QStringList flat(const Notices& notices)
{
    QStringList lines;
    for (const auto& notice : notices) {
        lines << notice.first + QStringLiteral(" | ") + notice.second;
    }
    return lines;
}

// Builds the save-failure notice. %1 and %2 take the path as given to the dialog and the reason,
// in that order, so tests pass strerror or qt_error_string text for the errno they expect.
NoticeRecorder::Notice saveFailed(const QString& path, const QString& reason)
{
    return {QStringLiteral("Error"),
        QStringLiteral("Cannot save the note to %1: %2. \n Nothing was saved.").arg(path, reason)};
}

// A failed open returns a marker rather than empty bytes, so a missing file cannot compare equal
// to an empty expectation.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("<unreadable>");
    }
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The note inside a note file, read by the openssl tool rather than our code:
// Base64-decode, IV from the first 16 bytes, key = SHA-256 of the password.
QByteArray opensslOpen(const QString& password, const QByteArray& fileBytes)
{
    // -A makes openssl take the Base64 as one unbroken line. Fewer than 32 decoded bytes cannot
    // hold the IV plus one AES block, so such input is reported without running enc.
    const ToolResult decoded = runTool(
        QStringLiteral("openssl"), {QStringLiteral("base64"), QStringLiteral("-d"), QStringLiteral("-A")}, fileBytes);
    if (decoded.exitCode != 0 || decoded.out.size() < 32) {
        return QByteArray("<not Base64>");
    }
    // The key is the raw 32-byte digest of the UTF-8 password, passed as hex with -K, so openssl
    // derives no key of its own. Decryption also strips enc's default padding.
    const QByteArray key = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    const ToolResult plain = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
            QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(decoded.out.left(16).toHex())},
        decoded.out.mid(16));
    return plain.exitCode == 0 ? plain.out : QByteArray("<openssl enc failed>");
}

} // namespace

class TestNotesTab : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder per test keeps one test's files out of the next test's listings.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_window = makeWindow();
        // Selects the notes tab before any test clicks its buttons.
        m_window->tabWidget->setCurrentWidget(m_window->tab_8);
    }
    void cleanup()
    {
        // The window goes first, then any top-level windows left open, and only then the folder
        // holding its files.
        m_window.reset();
        QApplication::closeAllWindows();
        m_dir.reset();
        const bool allChecked = m_notices.take().isEmpty(); // and none carried into the next test
        QVERIFY2(allChecked, "a notice was not checked");
    }

    void saveWritesOnlyTheEnvelope_data();
    void saveWritesOnlyTheEnvelope();
    void blankInputsRefused();
    void notesOfBlanksAreSaved();
    void cancelledSaveWritesNothing();
    void saveReplacesExistingNote();
    void failingWriteKeepsOldNote();
    void linkAtTheNameIsReplaced_data();
    void linkAtTheNameIsReplaced();
    void longNameSavesTwice();
    void replacedNoteKeepsItsPermissions();
    void unusableTargetKeepsOldState_data();
    void unusableTargetKeepsOldState();
    void deviceOrFifoIsRefused_data();
    void deviceOrFifoIsRefused();
    void loadAndDecrypt_data();
    void loadAndDecrypt();
    void noteSurvivesRestart();
    void loadedTextThatIsNoEnvelope();
    void loadFailuresAreTold_data();
    void loadFailuresAreTold();
    void decryptFailures_data();
    void decryptFailures();
    void markupNoteRoundTrips();
    void loadedEnvelopeSealedAgain();
    void eyeButtonTogglesEcho();
    void textsTheBoxCannotTakeAreRefused_data();
    void textsTheBoxCannotTakeAreRefused();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QStringList filesInDir() const
    {
        // Hidden entries are listed too, so a leftover temporary file with a dot name still fails
        // the listing checks.
        return QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    void typeNoteAndPassword(const QString& note, const QString& password)
    {
        m_window->textEdit_9->setPlainText(note);
        m_window->lineEdit->setText(password);
    }
    void expectDialog(FileDialogs::Kind kind, const QString& caption)
    {
        // takeRequests empties the record. Exactly one dialog must have been asked for since the
        // last take, of the given kind and caption, with no start folder.
        const QVector<FileDialogs::Request> requests = FileDialogs::takeRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().kind, kind);
        QCOMPARE(requests.first().caption, caption);
        QCOMPARE(requests.first().startDirectory, QString());
    }
    void load(const QString& file)
    {
        // The answer is queued before the click because the dialog is asked for during the click.
        FileDialogs::queueAnswer(file);
        m_window->pushButton_10->click();
        expectDialog(FileDialogs::Kind::OpenFile, QStringLiteral("Open File"));
    }

    // Records the notices the window raises. Taking them also clears them, which is what cleanup's
    // final check relies on.
    NoticeRecorder m_notices;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Window> m_window;
};

void TestNotesTab::saveWritesOnlyTheEnvelope_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<int>("fileSize");

    // The envelope is a 16-byte IV plus the note padded to whole 16-byte blocks, always adding at
    // least one byte. 15 bytes give 16 + 16 = 32, and Base64 of that is 4 * 11 = 44. 16 bytes need
    // a full extra block: 16 + 32 = 48, Base64 64.
    QTest::newRow("15 UTF-8 bytes") << QStringLiteral("Buy milk, eggs!") << 44;
    QTest::newRow("16 UTF-8 bytes") << QStringLiteral("Pin for the bike") << 64;
    // These are 34 UTF-8 bytes: 16 * (34 / 16 + 2) = 64 envelope bytes, which are 88 Base64
    // characters.
    QTest::newRow("unicode over lines") << QStringLiteral("Grüße an Zoë\n🙂 zweite Zeile\n") << 88;
    QString longNote;
    for (int i = 0; i < 200; ++i) {
        longNote += QStringLiteral("line %1 of my private diary\n").arg(i, 3, 10, QLatin1Char('0'));
    }
    // The same rule in general. Each line is 29 bytes, 5800 in all, so 16 * (362 + 2) = 5824 bytes
    // and 4 * ((5824 + 2) / 3) = 7768 Base64 characters.
    const int bytes = 16 * (longNote.toUtf8().size() / 16 + 2);
    QTest::newRow("long") << longNote << 4 * ((bytes + 2) / 3);
}

void TestNotesTab::saveWritesOnlyTheEnvelope()
{
    QFETCH(QString, note);
    QFETCH(int, fileSize);

    const QString file = path(QStringLiteral("note.txt"));
    typeNoteAndPassword(note, QStringLiteral("note password"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();

    expectDialog(FileDialogs::Kind::SaveFile, QStringLiteral("Save File"));
    // One success notice, and only the chosen name in the folder, so no temporary file was left
    // beside it.
    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    QCOMPARE(filesInDir(), QStringList {QStringLiteral("note.txt")});

    const QByteArray written = readBytes(file);
    QCOMPARE(written.size(), fileSize);
    // After a save the box shows the envelope, which must equal the file. The file has no line
    // breaks and is canonical Base64, since decoding and re-encoding gives it back. No line of the
    // note appears in it in clear.
    QCOMPARE(QString::fromLatin1(written), m_window->textEdit_9->toPlainText());
    QVERIFY(!written.contains('\n') && !written.contains('\r'));
    QCOMPARE(QByteArray::fromBase64(written).toBase64(), written);
    for (const QString& line : note.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QVERIFY(!written.contains(line.toUtf8()));
    }

    // openssl and openEnvelope must both read the file back to the note, the first as its UTF-8
    // bytes.
    QCOMPARE(opensslOpen(QStringLiteral("note password"), written), note.toUtf8());
    QCOMPARE(openEnvelope(QStringLiteral("note password"), QString::fromLatin1(written)).value(), note);
}

void TestNotesTab::blankInputsRefused()
{
    // A blank password is refused before any dialog and leaves the note in the box. A blank note
    // is refused with its own notice.
    typeNoteAndPassword(QStringLiteral("a note"), QString());
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()),
        flat(Notices({{QStringLiteral("Error"), QStringLiteral("Password field cannot be blank")}})));
    QCOMPARE(m_window->textEdit_9->toPlainText(), QStringLiteral("a note"));

    typeNoteAndPassword(QString(), QStringLiteral("pw"));
    m_window->pushButton_14->click();
    QCOMPARE(
        flat(m_notices.take()), flat(Notices({{QStringLiteral("Error"), QStringLiteral("Note appears to be blank")}})));

    // Neither refusal asked for a file name or wrote anything.
    QVERIFY(FileDialogs::takeRequests().isEmpty());
    QVERIFY(filesInDir().isEmpty());
}

void TestNotesTab::notesOfBlanksAreSaved()
{
    const QString file = path(QStringLiteral("blank"));
    // Only empty counts as blank. A note and a password made of spaces and line breaks are saved
    // and read back unchanged.
    typeNoteAndPassword(QStringLiteral(" \n\n "), QStringLiteral(" "));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    QCOMPARE(openEnvelope(QStringLiteral(" "), QString::fromLatin1(readBytes(file))).value(), QStringLiteral(" \n\n "));
}

void TestNotesTab::cancelledSaveWritesNothing()
{
    typeNoteAndPassword(QStringLiteral("do not lose me"), QStringLiteral("pw"));
    // A nullopt answer cancels the save dialog.
    FileDialogs::queueAnswer(std::nullopt);
    m_window->pushButton_14->click();

    expectDialog(FileDialogs::Kind::SaveFile, QStringLiteral("Save File"));
    QCOMPARE(flat(m_notices.take()), flat(Notices {kNothingChosen}));
    QVERIFY(filesInDir().isEmpty());

    // The box keeps the envelope; Decrypt with the same password brings the note back.
    const QString envelope = m_window->textEdit_9->toPlainText();
    // Sealing happens before the dialog, so the box already holds the envelope even though nothing
    // was written.
    QCOMPARE(openEnvelope(QStringLiteral("pw"), envelope).value(), QStringLiteral("do not lose me"));
    m_window->pushButton_13->click();
    QCOMPARE(m_window->textEdit_9->toPlainText(), QStringLiteral("do not lose me"));
}

void TestNotesTab::saveReplacesExistingNote()
{
    const QString file = path(QStringLiteral("existing"));
    // The old file is far longer than the new envelope (44 characters for five bytes). Equality
    // therefore shows the file was replaced whole, with no old tail left.
    writeBytes(file, QByteArray(5000, 'o'));

    typeNoteAndPassword(QStringLiteral("short"), QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    QCOMPARE(readBytes(file), m_window->textEdit_9->toPlainText().toLatin1());
    QCOMPARE(filesInDir(), QStringList {QStringLiteral("existing")});
}

void TestNotesTab::failingWriteKeepsOldNote()
{
    const QString file = path(QStringLiteral("diary"));
    const QByteArray oldNote = sealEnvelope(QStringLiteral("pw"), QStringLiteral("the old note")).value().toLatin1();
    writeBytes(file, oldNote);

    // The new envelope is far larger than the writes allowed.
    typeNoteAndPassword(QString(200000, QLatin1Char('n')), QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    {
        // 200000 bytes give a 200032-byte envelope, which is 266712 Base64 characters, far over 64
        // KiB. The limit object lives only across the click, so the checks below read files
        // freely.
        FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.ok());
        m_window->pushButton_14->click();
    }

    // The reason is the system text for EFBIG, and the old note is still whole.
    QCOMPARE(flat(m_notices.take()), flat(Notices {saveFailed(file, QString::fromLocal8Bit(std::strerror(EFBIG)))}));
    QCOMPARE(readBytes(file), oldNote);
    QCOMPARE(filesInDir(), QStringList {QStringLiteral("diary")}); // no temporary file left behind
    QCOMPARE(openEnvelope(QStringLiteral("pw"), m_window->textEdit_9->toPlainText()).value(),
        QString(200000, QLatin1Char('n')));
}

// Another user's link at the note's name in a shared sticky folder: the save
// replaces the link; what it points to is never written, and a dangling link
// creates nothing where it points. (The test plants the link itself.)
void TestNotesTab::linkAtTheNameIsReplaced_data()
{
    QTest::addColumn<QString>("linkTo"); // in the victim's folder
    QTest::newRow("link to the victim's file") << QStringLiteral("important.txt");
    QTest::newRow("dangling link into the victim's folder") << QStringLiteral("planted.txt");
}

void TestNotesTab::linkAtTheNameIsReplaced()
{
    QFETCH(QString, linkTo);
    const QString victim = path(QStringLiteral("victim"));
    const QString shared = path(QStringLiteral("shared"));
    // The shared folder gets mode 01777, world-writable with the sticky bit. The note's name there
    // is then a link into the victim folder.
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    writeBytes(victim + QStringLiteral("/important.txt"), "the victim's data");
    const QString file = shared + QStringLiteral("/note.txt");
    QCOMPARE(::symlink(QFile::encodeName(victim + QLatin1Char('/') + linkTo).constData(),
                 QFile::encodeName(file).constData()),
        0);

    typeNoteAndPassword(QStringLiteral("mine"), QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();

    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    // The name now holds a regular file with the envelope. The victim folder still has only its
    // one untouched file, so neither row wrote through the link and the dangling row created
    // nothing at its target.
    QVERIFY(!QFileInfo(file).isSymLink());
    QCOMPARE(readBytes(file), m_window->textEdit_9->toPlainText().toLatin1());
    QCOMPARE(entries(shared), QStringList {QStringLiteral("note.txt")});
    QCOMPARE(entries(victim), QStringList {QStringLiteral("important.txt")});
    QCOMPARE(readBytes(victim + QStringLiteral("/important.txt")), QByteArray("the victim's data"));
}

// A name of 250 bytes is legal; the second save replaces the first.
void TestNotesTab::longNameSavesTwice()
{
    // Each pass checks that the note reads back and that only the one long name is in the folder.
    const QString file = path(QString(250, QLatin1Char('n')));
    for (const QString& note : {QStringLiteral("first"), QStringLiteral("second")}) {
        typeNoteAndPassword(note, QStringLiteral("pw"));
        FileDialogs::queueAnswer(file);
        m_window->pushButton_14->click();
        QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
        QCOMPARE(openEnvelope(QStringLiteral("pw"), QString::fromLatin1(readBytes(file))).value(), note);
        QCOMPARE(filesInDir(), QStringList {QString(250, QLatin1Char('n'))});
    }
}

// A new note gets what the umask gives any file; a note saved over a file
// keeps the permissions its owner gave that file.
void TestNotesTab::replacedNoteKeepsItsPermissions()
{
    // With umask 022 the fresh file is expected as 0666 with the 022 bits cleared, 0644. The kept
    // file is set to 0600 before it is saved over. The old umask is put back before the modes are
    // compared.
    const mode_t saved = ::umask(022);
    const QString fresh = path(QStringLiteral("fresh"));
    const QString kept = path(QStringLiteral("kept"));
    writeBytes(kept, "old");
    QCOMPARE(::chmod(QFile::encodeName(kept).constData(), 0600), 0);
    for (const QString& file : {fresh, kept}) {
        typeNoteAndPassword(QStringLiteral("note"), QStringLiteral("pw"));
        FileDialogs::queueAnswer(file);
        m_window->pushButton_14->click();
        QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    }
    ::umask(saved);
    QCOMPARE(modeOf(fresh), 0644);
    QCOMPARE(modeOf(kept), 0600);
}

void TestNotesTab::unusableTargetKeepsOldState_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");

    // Both reasons are errno texts: a folder sits at the name, or a plain file sits where a parent
    // folder should be.
    QTest::newRow("target is a folder") << QStringLiteral("folder") << qt_error_string(EISDIR);
    QTest::newRow("parent is a file") << QStringLiteral("plain/note") << QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

void TestNotesTab::unusableTargetKeepsOldState()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    writeBytes(path(QStringLiteral("plain")), "a plain file");
    const QString file = path(target);

    typeNoteAndPassword(QStringLiteral("nowhere to go"), QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();

    QCOMPARE(flat(m_notices.take()), flat(Notices {saveFailed(file, reason)}));
    // Only the planted entries remain, the planted folder is still empty and the plain file is
    // unchanged.
    QCOMPARE(filesInDir(), QStringList({QStringLiteral("folder"), QStringLiteral("plain")}));
    QVERIFY(QDir(path(QStringLiteral("folder"))).isEmpty());
    QCOMPARE(readBytes(path(QStringLiteral("plain"))), QByteArray("a plain file"));
}

// A note saved onto a device or a FIFO (or a link to one) is refused with the
// usual notice: nothing is written into it or renamed over it, and the box
// keeps the envelope.
void TestNotesTab::deviceOrFifoIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a FIFO") << QStringLiteral("link to fifo");
    QTest::newRow("link to /dev/null") << QStringLiteral("link to null");
}

void TestNotesTab::deviceOrFifoIsRefused()
{
    QFETCH(QString, kind);
    const QString file = path(QStringLiteral("note"));
    const QByteArray target = QFile::encodeName(file);
    // The first row plants the FIFO at the name itself. The link to a FIFO is relative, so it
    // resolves to the fifo beside it. The last row links to /dev/null.
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(target.constData(), 0600), 0);
    } else if (kind == QLatin1String("link to fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        QCOMPARE(::symlink("fifo", target.constData()), 0);
    } else {
        QCOMPARE(::symlink("/dev/null", target.constData()), 0);
    }

    typeNoteAndPassword(QStringLiteral("nowhere to go"), QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();

    // lstat does not follow links, so it shows the FIFO or link still at the name, proving nothing
    // was renamed over it. /dev/null is still a character device, and the box still holds an
    // envelope of the note.
    QCOMPARE(flat(m_notices.take()), flat(Notices {saveFailed(file, QStringLiteral("Not a regular file"))}));
    struct stat info
    {
    };
    QCOMPARE(::lstat(target.constData(), &info), 0);
    QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    QCOMPARE(::stat("/dev/null", &info), 0);
    QVERIFY(S_ISCHR(info.st_mode));
    QCOMPARE(openEnvelope(QStringLiteral("pw"), m_window->textEdit_9->toPlainText()).value(),
        QStringLiteral("nowhere to go"));
}

void TestNotesTab::loadAndDecrypt_data()
{
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown"); // the box after the load; empty: the file's ASCII, line ends as LF

    const QString note = QStringLiteral(
        "A note that is long enough to wrap over several lines of Base64.\nÆøå 🙂 and a little more.");
    const QByteArray envelope = sealEnvelope(QStringLiteral("pw"), note).value().toLatin1();
    // Over 128 characters, so wrapping at 60, 64 or 76 gives at least two lines at every width.
    QVERIFY(envelope.size() > 128);

    // Appends the line end after every chunk, the last one included, so each wrapped row also ends
    // with a break.
    auto wrap = [&](int width, const QByteArray& lineEnd) {
        QByteArray wrapped;
        for (int at = 0; at < envelope.size(); at += width) {
            wrapped += envelope.mid(at, width) + lineEnd;
        }
        return wrapped;
    };

    QTest::newRow("as saved") << envelope << note << QString();
    QTest::newRow("ends with a line break") << envelope + "\n" << note << QString();
    QTest::newRow("ends with CR LF") << envelope + "\r\n" << note << QString();
    QTest::newRow("wrapped at 64 with LF") << wrap(64, "\n") << note << QString();
    QTest::newRow("wrapped at 76 with CR LF") << wrap(76, "\r\n") << note << QString();
    QTest::newRow("wrapped at 60 with lone CR") << wrap(60, "\r") << note << QString();

    // A note file made without our code: openssl enc and openssl base64 (lines of 64).
    const QByteArray iv = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    // Builds the layout opensslOpen reads: the fixed IV first, then enc's output under the SHA-256
    // key, all Base64-encoded by the tool.
    const QByteArray key = QCryptographicHash::hash("pw", QCryptographicHash::Sha256);
    const ToolResult cipher = runTool(QStringLiteral("openssl"),
        {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
            QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())},
        note.toUtf8());
    QCOMPARE(cipher.exitCode, 0);
    const ToolResult text = runTool(QStringLiteral("openssl"), {QStringLiteral("base64")}, iv + cipher.out);
    QCOMPARE(text.exitCode, 0);
    QTest::newRow("made by the openssl tool") << text.out << note << QString();

    // As editors save "Unicode" text (converted by iconv), and UTF-8 with a mark.
    const QString lines = QString::fromLatin1(text.out);
    // These rows expect the box to show the tool's ASCII lines, LF-ended, with the mark and any CR
    // removed.
    QTest::newRow("UTF-16 little-endian with its byte-order mark") << iconvUtf16(text.out, true) << note << lines;
    QTest::newRow("UTF-16 big-endian with its byte-order mark, CR LF")
        << iconvUtf16(QByteArray(text.out).replace("\n", "\r\n"), false) << note << lines;
    QTest::newRow("UTF-8 with its byte-order mark") << "\xEF\xBB\xBF" + text.out << note << lines;
}

void TestNotesTab::loadAndDecrypt()
{
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, note);
    QFETCH(QString, shown);

    const QString file = path(QStringLiteral("note.enc"));
    writeBytes(file, fileBytes);
    m_window->textEdit_9->setPlainText(QStringLiteral("replaced by the load"));
    load(file);
    QVERIFY(m_notices.notices().isEmpty());
    // With shown empty, the expectation is the file as Latin-1 with CR LF turned to LF first and
    // any lone CR after that. In the other order "a\r\nb" would become "a\n\nb".
    QCOMPARE(m_window->textEdit_9->toPlainText(),
        !shown.isEmpty() ? shown
                         : QString::fromLatin1(fileBytes)
                               .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                               .replace(QLatin1Char('\r'), QLatin1Char('\n')));

    m_window->lineEdit->setText(QStringLiteral("pw"));
    m_window->pushButton_13->click();
    QVERIFY(m_notices.notices().isEmpty());
    QCOMPARE(m_window->textEdit_9->toPlainText(), note);
    // The file is compared after the decrypt as well, not only after the load.
    QCOMPARE(readBytes(file), fileBytes); // loading and decrypting never write
}

void TestNotesTab::noteSurvivesRestart()
{
    const QString file = path(QStringLiteral("diary.note"));
    typeNoteAndPassword(QStringLiteral("Dear diary,\ntoday I wrote a test."), QStringLiteral("s3cret"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));

    // A new window must start with an empty box, so the note lives only in the file.
    m_window.reset();
    m_window = makeWindow();
    QVERIFY(m_window->textEdit_9->toPlainText().isEmpty());
    load(file);
    // A wrong password gives the decrypt notice. The right one then still opens the same loaded
    // text.
    m_window->lineEdit->setText(QStringLiteral("wrong"));
    m_window->pushButton_13->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kCannotDecrypt}));
    m_window->lineEdit->setText(QStringLiteral("s3cret"));
    m_window->pushButton_13->click();
    QCOMPARE(m_window->textEdit_9->toPlainText(), QStringLiteral("Dear diary,\ntoday I wrote a test."));
}

void TestNotesTab::loadedTextThatIsNoEnvelope()
{
    const QString file = path(QStringLiteral("shopping.html"));
    // CR LF and a lone CR both show as LF, the markup shows as typed, and a failed decrypt leaves
    // the text as shown.
    writeBytes(file, "<h1>Shopping</h1>\r\nmilk\r\neggs\rbread & butter");
    load(file);
    QVERIFY(m_notices.notices().isEmpty());
    const QString shown = QStringLiteral("<h1>Shopping</h1>\nmilk\neggs\nbread & butter");
    QCOMPARE(m_window->textEdit_9->toPlainText(), shown);

    m_window->lineEdit->setText(QStringLiteral("pw"));
    m_window->pushButton_13->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kCannotDecrypt}));
    QCOMPARE(m_window->textEdit_9->toPlainText(), shown);
}

// A chosen file that gives no text is told, naming the file and why: the box
// keeps what it held (often another note's envelope), and a Decrypt then
// opened that one, or blamed the password. A cancelled dialog says nothing.
void TestNotesTab::loadFailuresAreTold_data()
{
    QTest::addColumn<QString>("answer"); // empty: the dialog was cancelled; else a name in the folder, or absolute
    QTest::addColumn<QString>("why"); // empty: no notice; "too large": the box's notice

    // The expected reason names the locale's codec, so it is built here at run time.
    const QString notText = QStringLiteral("it is not text in %1, nor in UTF-16 with a byte-order mark")
                                .arg(QString::fromLatin1(QTextCodec::codecForLocale()->name()));
    QTest::newRow("cancelled") << QString() << QString();
    QTest::newRow("missing file") << QStringLiteral("no-such-file") << qt_error_string(ENOENT);
    QTest::newRow("a folder") << QStringLiteral("folder") << qt_error_string(EISDIR);
    QTest::newRow("not text in the locale's encoding") << QStringLiteral("binary") << notText;
    QTest::newRow("UTF-16 that ends inside a character") << QStringLiteral("half") << notText;
    // Refused from its size: a note the box could hold has fewer bytes.
    QTest::newRow("a file too large to be a note (3 GiB, sparse)")
        << QStringLiteral("huge") << QStringLiteral("too large");
    QTest::newRow("a file of 25 MiB (sparse)") << QStringLiteral("large") << QStringLiteral("too large");
    // Opened without waiting for a writer, and refused.
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("Not a regular file");
    // Its size reads 0; it would give bytes without end.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << QStringLiteral("Not a regular file");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("zero-link") << QStringLiteral("Not a regular file");
}

void TestNotesTab::loadFailuresAreTold()
{
    QFETCH(QString, answer);
    QFETCH(QString, why);
    // Only the binary row depends on the locale codec, so only it is skipped outside the locale
    // the message names.
    if (answer == QLatin1String("binary") && QTextCodec::codecForLocale()->mibEnum() != 106) {
        QSKIP("the bytes are chosen to be invalid UTF-8; CTest runs the tests in a UTF-8 locale");
    }

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    // Every row's files are made in each run, so any answer finds its file. The half file is five
    // bytes, an odd count, so UTF-16 leaves a final half unit.
    writeBytes(path(QStringLiteral("binary")), QByteArray("envelope?\xff\xfe\xc0\x80", 13));
    writeBytes(path(QStringLiteral("half")), QByteArray("\xff\xfeQ\0U", 5));
    // qint64(3) << 30 is 3 GiB and 25 << 20 is 25 MiB. resize makes each new file that long
    // without writing its data.
    for (const auto& [name, size] : {std::pair<const char*, qint64>("huge", qint64(3) << 30), {"large", 25 << 20}}) {
        // Qt reads nothing at all from a file of 2 GiB or more; that must not empty the box.
        QFile sparse(path(QString::fromLatin1(name)));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(size));
    }
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    QCOMPARE(::symlink("/dev/zero", QFile::encodeName(path(QStringLiteral("zero-link"))).constData()), 0);
    // The box holds "kept" so each row can check that the failed load left it alone.
    m_window->textEdit_9->setPlainText(QStringLiteral("kept"));

    // An empty answer stays empty and absolute paths such as /dev/zero pass through. Any other
    // answer is a name in the test folder.
    const QString file = answer.isEmpty() || QDir::isAbsolutePath(answer) ? answer : path(answer);
    {
        // The Watchdog object is scoped to the load alone; the notice checks run after it is gone.
        const Watchdog watchdog(60);
        load(file);
    }
    Notices expected;
    // "too large" maps to the box's notice, and any other non-empty reason goes into the
    // load-failure text. An empty reason expects no notice at all.
    if (why == QLatin1String("too large")) {
        expected << kTooLarge;
    } else if (!why.isEmpty()) {
        expected << NoticeRecorder::Notice {QStringLiteral("Error"),
            QStringLiteral("Cannot load the note from %1: %2. \n Nothing was loaded.").arg(file, why)};
    }
    QCOMPARE(flat(m_notices.take()), flat(expected));
    QCOMPARE(m_window->textEdit_9->toPlainText(), QStringLiteral("kept"));
}

void TestNotesTab::decryptFailures_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("text");

    const QString envelope = sealEnvelope(QStringLiteral("right"), QStringLiteral("the note")).value();
    // A blank password has its own text, and the other rows share the decrypt notice. 40 Base64
    // characters are only 30 bytes, too few for the IV and one full block.
    QTest::newRow("blank password") << QString() << envelope << QStringLiteral("Password cannot be blank");
    QTest::newRow("empty box") << QStringLiteral("right") << QString() << kCannotDecrypt.second;
    QTest::newRow("wrong password") << QStringLiteral("wrong") << envelope << kCannotDecrypt.second;
    QTest::newRow("damaged envelope") << QStringLiteral("right") << envelope.left(40) << kCannotDecrypt.second;
}

void TestNotesTab::decryptFailures()
{
    QFETCH(QString, password);
    QFETCH(QString, content);
    QFETCH(QString, text);

    typeNoteAndPassword(content, password);
    m_window->pushButton_13->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices({{QStringLiteral("Error"), text}})));
    // Every failure leaves the box exactly as it was.
    QCOMPARE(m_window->textEdit_9->toPlainText(), content);
}

// A note that begins with markup is shown as typed after Decrypt, and the next
// Encrypt & Save seals the markup, not a rendering of it.
void TestNotesTab::markupNoteRoundTrips()
{
    const QString note = QStringLiteral("<b>Passwords</b>\n<i>bank</i>: &lt;hunter2&gt;");
    // Makes sure the note really looks like rich text, so the round trip tests that case.
    QVERIFY(Qt::mightBeRichText(note));
    const QString file = path(QStringLiteral("markup"));
    typeNoteAndPassword(note, QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    // Decrypt after the save opens the envelope left in the box. Notices are not taken between the
    // saves, so both successes are expected together.
    m_window->pushButton_13->click();
    QCOMPARE(m_window->textEdit_9->toPlainText(), note);

    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices({kSaved, kSaved})));
    QCOMPARE(openEnvelope(QStringLiteral("pw"), QString::fromLatin1(readBytes(file))).value(), note);
}

void TestNotesTab::loadedEnvelopeSealedAgain()
{
    // The file holds an envelope. Loading shows it as text, and sealing that text again must give
    // back the inner envelope, not the note inside it.
    const QString inner = sealEnvelope(QStringLiteral("pw"), QStringLiteral("core")).value();
    const QString file = path(QStringLiteral("inner"));
    writeBytes(file, inner.toLatin1());
    load(file);

    m_window->lineEdit->setText(QStringLiteral("pw"));
    FileDialogs::queueAnswer(file);
    m_window->pushButton_14->click();
    QCOMPARE(flat(m_notices.take()), flat(Notices {kSaved}));
    QCOMPARE(openEnvelope(QStringLiteral("pw"), QString::fromLatin1(readBytes(file))).value(), inner);
}

void TestNotesTab::eyeButtonTogglesEcho()
{
    // From Password the eye button toggles to Normal and back. From PasswordEchoOnEdit it goes to
    // Password, not Normal.
    QCOMPARE(m_window->lineEdit->echoMode(), QLineEdit::Password);
    m_window->pushButton_15->click();
    QCOMPARE(m_window->lineEdit->echoMode(), QLineEdit::Normal);
    m_window->pushButton_15->click();
    QCOMPARE(m_window->lineEdit->echoMode(), QLineEdit::Password);
    m_window->lineEdit->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    m_window->pushButton_15->click();
    QCOMPARE(m_window->lineEdit->echoMode(), QLineEdit::Password);
}

// A note whose envelope, or a loaded file, is longer than the box can lay out
// (Qt never finishes one paragraph taller than about 8.4 million pixels) is
// refused with a notice; so is a note with no UTF-8 form. Nothing is saved
// and the box keeps what it held.
void TestNotesTab::textsTheBoxCannotTakeAreRefused_data()
{
    QTest::addColumn<bool>("loadIt");
    QTest::addColumn<QString>("text");
    QTest::addColumn<NoticeRecorder::Notice>("notice");

    // One character over kLargestBoxText is refused on load. For the save row, n = kLargestBoxText
    // / 4 * 3 bytes give an envelope of at least n + 16 bytes, whose Base64 is at least 4 * (n +
    // 16) / 3 characters, more than kLargestBoxText.
    QTest::newRow("load: one character more than the box takes")
        << true << QString(kLargestBoxText + 1, QLatin1Char('A')) << kTooLarge;
    QTest::newRow("save: a note whose envelope is too long")
        << false << QString(kLargestBoxText / 4 * 3, QLatin1Char('n')) << kTooLarge;
    QTest::newRow("save: a note with an unpaired surrogate")
        << false << QStringLiteral("note ") + QChar(0xDBFF) << kNoteNotEncodable;
}

void TestNotesTab::textsTheBoxCannotTakeAreRefused()
{
    QFETCH(bool, loadIt);
    QFETCH(QString, text);
    QFETCH(NoticeRecorder::Notice, notice);

    if (loadIt) {
        const QString file = path(QStringLiteral("big.txt"));
        writeBytes(file, text.toLatin1());
        typeNoteAndPassword(QStringLiteral("kept"), QStringLiteral("pw"));
        load(file);
        // The load is refused with the expected notice, and the box still shows the note typed
        // before it.
        QCOMPARE(m_notices.take(), Notices {notice});
        QCOMPARE(m_window->textEdit_9->toPlainText(), QStringLiteral("kept"));
        return;
    }
    typeNoteAndPassword(text, QStringLiteral("pw"));
    m_window->pushButton_14->click();
    QCOMPARE(m_notices.take(), Notices {notice});
    QVERIFY(FileDialogs::takeRequests().isEmpty()); // not even asked where to save
    QVERIFY(filesInDir().isEmpty());
    // Since the refusal comes before any envelope is made, the box still holds the typed text
    // rather than an envelope.
    QVERIFY(m_window->textEdit_9->toPlainText() == text);
}

QTEST_MAIN(TestNotesTab)
#include "tst_notes_tab.moc"
