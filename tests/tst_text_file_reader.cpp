// The reader of text files for the window's boxes: the encodings editors save
// (UTF-16 files made by iconv), line ends, and a limit that is kept from the
// file's size and while decoding, never after.

#include "storage/TextFileReader.h"
#include "support/Tools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Returns true only when the file opens and every byte is written; a failed write returns -1 and
// so also gives false. WriteOnly truncates, so each row replaces the previous row's file of the
// same name.
bool makeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Decoded a mebibyte at a time: texts that cross that boundary.
constexpr int kPiece = 1 << 20;

} // namespace

// Lets Qt's meta-type system hold the reader's error kind as a value.
Q_DECLARE_METATYPE(TextFileError::Kind)

class TestTextFileReader : public QObject
{
    Q_OBJECT

private slots:
    // Every test writes into this folder, so a folder that failed to be created stops the run
    // before any row.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsText_data();
    void readsText();
    void refusesWhatIsNoText_data();
    void refusesWhatIsNoText();
    void keepsToTheLimit_data();
    void keepsToTheLimit();
    void unreadableFiles_data();
    void unreadableFiles();

private:
    // Joins a name onto the run's temporary folder; rows that reuse a name overwrite one file
    // there.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestTextFileReader::readsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("encoding"); // of a file without a byte-order mark
    QTest::addColumn<QString>("text");

    // Holds characters of two, three and four UTF-8 bytes, the last a surrogate pair in the
    // QString.
    const QString mixed = QStringLiteral("Grüße, 東京 🙂\nzweite Zeile");
    const QByteArray utf8 = mixed.toUtf8();
    QTest::newRow("UTF-8") << utf8 << QByteArray("UTF-8") << mixed;
    // The UTF-8 mark is dropped, so the text equals the one without it.
    QTest::newRow("UTF-8 after its byte-order mark") << "\xEF\xBB\xBF" + utf8 << QByteArray("UTF-8") << mixed;
    QTest::newRow("UTF-16 little-endian after its mark") << iconvUtf16(utf8, true) << QByteArray("UTF-8") << mixed;
    QTest::newRow("UTF-16 big-endian after its mark") << iconvUtf16(utf8, false) << QByteArray("UTF-8") << mixed;
    // The mark wins over the given encoding: with ISO-8859-1 as the fallback, the file still
    // decodes as UTF-16.
    QTest::newRow("UTF-16 in a Latin-1 locale") << iconvUtf16(utf8, true) << QByteArray("ISO-8859-1") << mixed;
    // Without a mark the given encoding decides: the single byte E9 becomes é.
    QTest::newRow("Latin-1 in a Latin-1 locale")
        << QByteArray("caf\xe9") << QByteArray("ISO-8859-1") << QStringLiteral("café");
    // Only the first mark is consumed; the encoded U+FEFF after it stays as the text's first
    // character.
    QTest::newRow("a U+FEFF after the mark is text")
        << iconvUtf16("\xEF\xBB\xBFx", true) << QByteArray("UTF-8") << QString(QChar(0xFEFF)) + QLatin1Char('x');
    // Each CR LF and each lone CR becomes one LF, and a lone LF stays: "c\n\r\n" gives two line
    // ends.
    QTest::newRow("CR LF and lone CR") << QByteArray("a\r\nb\rc\n\r\nd\r") << QByteArray("UTF-8")
                                       << QStringLiteral("a\nb\nc\n\nd\n");
    QTest::newRow("CR LF in UTF-16") << iconvUtf16("a\r\nb\r", false) << QByteArray("UTF-8")
                                     << QStringLiteral("a\nb\n");
    // An empty file is read as an empty text, not as an error.
    QTest::newRow("empty") << QByteArray() << QByteArray("UTF-8") << QString();
    // A file holding only a mark is also an empty text.
    QTest::newRow("only a byte-order mark") << QByteArray("\xFF\xFE") << QByteArray("UTF-8") << QString();

    // A CR at the end of one piece and its LF at the start of the next, and a
    // character whose bytes two pieces share.
    const QByteArray run(kPiece - 1, 'a');
    // With kPiece - 1 letters first, the CR is the last byte of the first piece and the LF the
    // first of the second, and the pair must still give one LF.
    QTest::newRow("CR LF across two pieces")
        << run + "\r\nb" << QByteArray("UTF-8") << QString::fromLatin1(run) + QStringLiteral("\nb");
    // The lead byte C3 ends the first piece and A9 starts the second.
    QTest::newRow("a character across two pieces")
        << run + "\xC3\xA9" << QByteArray("UTF-8") << QString::fromLatin1(run) + QStringLiteral("é");
    QTest::newRow("a UTF-16 character across two pieces")
        << iconvUtf16(QByteArray(kPiece / 2 - 1, 'a') + "\xF0\x9F\x99\x82", true) << QByteArray("UTF-8")
        << QString(kPiece / 2 - 1, QLatin1Char('a')) + QStringLiteral("🙂");
}

// Writes the row's bytes, reads them back and compares the whole text.
void TestTextFileReader::readsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QVERIFY(makeFile(path(QStringLiteral("text")), bytes));
    // The limit of eight pieces is above every row, and the codec is used only for files without a
    // mark.
    const Result<QString, TextFileError> read
        = readTextFile(path(QStringLiteral("text")), 8 * kPiece, QTextCodec::codecForName(encoding));
    // On failure the message names the error kind by its number.
    QVERIFY2(read.ok(), read.ok() ? "" : qPrintable(QString::number(int(read.error().kind))));
    QVERIFY(read.value() == text); // QCOMPARE would print a mebibyte
}

// Rows pair some bytes with whether NUL counts as text, and whether the file must be refused.
void TestTextFileReader::refusesWhatIsNoText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("nulIsText");
    QTest::addColumn<bool>("refused");

    // FF FE here is not at the start, so it is no mark; the explicit size gives all 13 bytes.
    QTest::newRow("not UTF-8") << QByteArray("envelope?\xff\xfe\xc0\x80", 13) << true << true;
    // C1 81 would carry 'A' (0x41) in two bytes, where one is enough.
    QTest::newRow("an overlong form") << QByteArray("\xC1\x81") << true << true;
    // ED A0 80 would carry U+D800, which has no UTF-8 form.
    QTest::newRow("an encoded surrogate") << QByteArray("\xED\xA0\x80") << true << true;
    // E6 starts a three-byte character but only two bytes follow.
    QTest::newRow("ends inside a character") << QByteArray("ab\xE6\x9D") << true << true;
    // After the mark, "Q\0" is one unit and a lone "U" is left over, half a unit.
    QTest::newRow("UTF-16 ends inside a character") << QByteArray("\xFF\xFEQ\0U", 5) << true << true;
    QTest::newRow("NUL where text holds none") << QByteArray("a\0b", 3) << false << true;
    // After the big-endian mark, 00 61 is 'a' and 00 00 is U+0000.
    QTest::newRow("NUL in UTF-16 where text holds none") << QByteArray("\xFE\xFF\0a\0\0", 6) << false << true;
    // When NUL is allowed it stays in the text, so the row's decoded bytes are the expected text.
    QTest::newRow("NUL where it is taken") << QByteArray("a\0b", 3) << true << false;
    // With no mark, the zero bytes of UTF-16 are NULs.
    QTest::newRow("UTF-16 without its mark, where NUL is no text") << iconvUtf16("QUJD", true, false) << false << true;
}

// The limit of 1000 is above every row, so only NotText can refuse one.
void TestTextFileReader::refusesWhatIsNoText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, nulIsText);
    QFETCH(bool, refused);
    QVERIFY(makeFile(path(QStringLiteral("bytes")), bytes));
    const Result<QString, TextFileError> read
        = readTextFile(path(QStringLiteral("bytes")), 1000, QTextCodec::codecForName("UTF-8"), nulIsText);
    QCOMPARE(!read.ok(), refused);
    if (refused) {
        QCOMPARE(read.error().kind, TextFileError::Kind::NotText);
    } else {
        // Only the accepted row gets here; its text must keep the NUL.
        QCOMPARE(read.value(), QString::fromUtf8(bytes.constData(), bytes.size()));
    }
}

// The maximum counts the text as the box gets it, after the line ends; a file
// that could not be shorter is refused from its size before a byte is decoded.
void TestTextFileReader::keepsToTheLimit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<bool>("tooLarge");

    // The maximum itself is allowed: 100 letters against 100 pass.
    QTest::newRow("exactly the maximum") << QByteArray(100, 'a') << 100 << false;
    QTest::newRow("one more") << QByteArray(101, 'a') << 100 << true;
    // 200 bytes give 100 LFs, so the size check cannot refuse a file merely for having more bytes
    // than the maximum.
    QTest::newRow("CR LF counts one") << QByteArray("\r\n").repeated(100) << 100 << false;
    // 300 bytes of U+6771 decode to 100 characters and pass.
    QTest::newRow("three bytes a character, exactly the maximum")
        << QByteArray("\xE6\x9D\xB1").repeated(100) << 100 << false;
    QTest::newRow("UTF-16, exactly the maximum") << iconvUtf16(QByteArray(100, 'a'), false) << 100 << false;
    QTest::newRow("UTF-16, one more") << iconvUtf16(QByteArray(101, 'a'), false) << 100 << true;
    // Not UTF-8 from its first byte: only the size can have refused it.
    QTest::newRow("more bytes than any text of the maximum has") << "\xFF" + QByteArray(303, 'a') << 100 << true;
    // At 303 bytes, the 3-byte mark plus 300 letters, it is not over the size the row above
    // crosses with 304, so its refusal is left to counting 300 decoded letters against 100.
    QTest::newRow("as many bytes as such a text can have") << "\xEF\xBB\xBF" + QByteArray(300, 'a') << 100 << true;
}

void TestTextFileReader::keepsToTheLimit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, maximum);
    QFETCH(bool, tooLarge);
    QVERIFY(makeFile(path(QStringLiteral("long")), bytes));
    const Result<QString, TextFileError> read
        = readTextFile(path(QStringLiteral("long")), maximum, QTextCodec::codecForName("UTF-8"));
    // A refusal for any other reason than size would make the next comparison fail.
    QCOMPARE(!read.ok(), tooLarge);
    if (tooLarge) {
        QCOMPARE(read.error().kind, TextFileError::Kind::TooLarge);
    } else {
        // The text's length, in UTF-16 units, stays within the maximum.
        QVERIFY(read.value().size() <= maximum);
    }
}

void TestTextFileReader::unreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    // The folder and the FIFO are made here, before the rows name them.
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder")));
    // mkfifo returns 0 on success; the FIFO is readable and writable by its owner only.
    QCOMPARE(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    // The description is the system's text for the same errno, as the reader reports it.
    QTest::newRow("missing") << path(QStringLiteral("missing")) << ENOENT << qt_error_string(ENOENT);
    QTest::newRow("a folder") << path(QStringLiteral("folder")) << EISDIR << qt_error_string(EISDIR);
    // Opened without waiting for a writer.
    QTest::newRow("a FIFO") << path(QStringLiteral("fifo")) << 0 << QStringLiteral("Not a regular file");
    // A device that never ends: refused as not regular, with no system error code, so code 0.
    QTest::newRow("/dev/zero") << QStringLiteral("/dev/zero") << 0 << QStringLiteral("Not a regular file");
}

void TestTextFileReader::unreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(int, code);
    QFETCH(QString, description);
    // A limit of 1000 with UTF-8; these files fail before any byte is decoded.
    const Result<QString, TextFileError> read = readTextFile(file, 1000, QTextCodec::codecForName("UTF-8"));
    QVERIFY(!read.ok());
    QCOMPARE(read.error().kind, TextFileError::Kind::Unreadable);
    // The system error code of the failed open, or 0 when the file opened but is not regular.
    QCOMPARE(read.error().file.code, code);
    QCOMPARE(read.error().file.description, description);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTextFileReader)
#include "tst_text_file_reader.moc"
