#include "screens/GenKeys.h"
#include "support/FileChecks.h"
#include "support/FileSizeLimit.h"

#include "crypto/KeyExport.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Notice = NoticeRecorder::Notice;

const Notice freezeWarning {
    QStringLiteral("Warning"), QStringLiteral("This will cause the program to freeze \n for a couple of minutes")};
const Notice filesCreated {QStringLiteral("Files Created"), QStringLiteral("Successfully wrote files")};

const QString privateName = QStringLiteral("alice_private_key.PEM");
const QString publicName = QStringLiteral("alice_public_key.PEM");
const QString sshName = QStringLiteral("alice_pub_id_rsa.pub");

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

void typeInto(QLineEdit* field, const QString& text)
{
    QVERIFY(field->isEnabled());
    field->clear();
    QTest::keyClicks(field, text);
    QCOMPARE(field->text(), text);
}

QString errorNotice(const QString& path, const QString& reason)
{
    return QStringLiteral("Could not write the key file %1:\n%2 \n No key file was written or replaced.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString errorNotice(const QString& path, int error)
{
    return errorNotice(path, qt_error_string(error));
}

// The question before files at the set's names are replaced, naming them.
Notice replaceQuestion(const QStringList& paths)
{
    QStringList shown;
    for (const QString& path : paths) {
        shown << QDir::toNativeSeparators(path);
    }
    return {QStringLiteral("Replace Key Files?"),
        QStringLiteral("These files exist already: \n\n %1 \n\n Replace them with the new key pair? \n A private key "
                       "that is replaced is lost, unless you have a copy of it.")
            .arg(shown.join(QStringLiteral(" \n ")))};
}

// The device and inode of a file, and its bytes: the very file, unchanged.
QString identityOf(const QString& path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return QStringLiteral("nothing");
    }
    return QStringLiteral("%1:%2 mode %3 ").arg(info.st_dev).arg(info.st_ino).arg(info.st_mode & 07777, 0, 8)
        + QString::fromLatin1(contentsOf(path).toHex());
}

// Lets windows that closed themselves be deleted.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct DesignRect
{
    const char* name;
    QRect rect;
};

// The placed widgets of the key generation window in the order of its table.
const DesignRect designRects[] = {
    {"lineEditFileLocation", {20, 60, 251, 20}},
    {"pushButtonBrowse", {290, 60, 75, 23}},
    {"pushButtonGenerate", {160, 300, 75, 23}},
    {"label", {20, 40, 331, 21}},
    {"checkBox", {20, 20, 21, 17}},
    {"label_2", {50, 20, 271, 21}},
    {"checkBox_2", {20, 200, 16, 17}},
    {"label_3", {60, 200, 311, 21}},
    {"checkBox_3", {20, 260, 16, 17}},
    {"label_4", {60, 250, 361, 31}},
    {"label_5", {20, 90, 331, 21}},
    {"filenamePrefix", {20, 110, 251, 20}},
    {"label_6", {130, 330, 221, 21}},
    {"checkBox_4", {60, 140, 21, 17}},
    {"label_7", {80, 130, 331, 61}},
    {"menubar", {0, 0, 440, 21}},
};

} // namespace

class TestGenKeys : public QObject
{
    Q_OBJECT

private:
    NoticeRecorder m_notices;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<QTemporaryDir> m_dir;

    // One real pair for the whole program; the window is handed it instead of
    // generating a fresh one in every case.
    std::optional<RsaKeyValue> m_pair;
    QByteArray m_privatePem;
    QByteArray m_publicPem;
    QByteArray m_sshLine;
    int m_generations = 0;

    QString folder() const { return m_dir->path(); }
    QString inFolder(const QString& name) const { return m_dir->filePath(name); }

    genKeys* openWindow()
    {
        m_window->pushButton_11->click();
        genKeys* window = m_window->dialog.data();
        if (!window) {
            qWarning("Generate New Key Pair opened no window");
        }
        return window;
    }

    // Ticks "save" with the test folder and prefix filled in; ticks the OpenSSH copy if asked.
    void prepareSaving(genKeys* window, const QString& folderText, const QString& prefix, bool sshCopy)
    {
        window->checkBox->click();
        QVERIFY(window->checkBox->isChecked());
        typeInto(window->lineEditFileLocation, folderText);
        typeInto(window->filenamePrefix, prefix);
        if (sshCopy) {
            window->checkBox_4->click();
            QVERIFY(window->checkBox_4->isChecked());
        }
    }

    // Presses Generate and checks that the window is done with afterwards.
    void generate(genKeys* window)
    {
        QPointer<genKeys> watched(window);
        window->pushButtonGenerate->click();
        QVERIFY(!window->isVisible());
        QCOMPARE(m_window->keyPairWindowOpen, false);
        flushDeletes();
        QVERIFY(watched.isNull());
        QVERIFY(m_window->dialog.isNull());
    }

private slots:
    void initTestCase()
    {
        m_pair = newRsaKeyPair(2048);
        QVERIFY(m_pair);
        m_privatePem = toPemText(*m_pair);
        m_publicPem = toPemText(publicPart(*m_pair));
        m_sshLine = toOpenSshLine(publicPart(*m_pair));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_generations = 0;
        genKeys::setKeyPairSource([this]() {
            ++m_generations;
            return m_pair;
        });
        m_window = makeWindow();
        m_notices.take();
        FileDialogs::takeRequests();
    }

    void cleanup()
    {
        m_window.reset();
        genKeys::setKeyPairSource({});
        QCOMPARE(m_notices.takeUnusedAnswers(), 0); // every answer queued was asked for
        // No temporary and no kept copy of an old file is ever left.
        for (const QString& name : QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
            QVERIFY2(!name.startsWith(QLatin1String(".sealwise-")), qPrintable(name));
        }
        m_dir.reset();
    }

    void formHasItsWidgetsTextsAndStates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("words"); // the text as shown, blanks collapsed

        const QString none;
        QTest::newRow("lineEditFileLocation") << "lineEditFileLocation"
                                              << "QLineEdit" << false << none;
        QTest::newRow("pushButtonBrowse") << "pushButtonBrowse"
                                          << "QPushButton" << false << "Browse";
        QTest::newRow("pushButtonGenerate") << "pushButtonGenerate"
                                            << "QPushButton" << true << "Generate";
        QTest::newRow("label") << "label"
                               << "QLabel" << false << "Where would you like to save your key files?";
        QTest::newRow("checkBox") << "checkBox"
                                  << "QCheckBox" << true << none;
        QTest::newRow("label_2") << "label_2"
                                 << "QLabel" << true << "Save my Keys as files on my hard drive";
        QTest::newRow("checkBox_2") << "checkBox_2"
                                    << "QCheckBox" << true << none;
        QTest::newRow("label_3") << "label_3"
                                 << "QLabel" << true << "Load Private Key into Sealwise Session";
        QTest::newRow("checkBox_3") << "checkBox_3"
                                    << "QCheckBox" << true << none;
        QTest::newRow("label_4") << "label_4"
                                 << "QLabel" << true << "Load Public Key into Sealwise Session";
        QTest::newRow("label_5") << "label_5"
                                 << "QLabel" << false << "What name to prefix the file with?";
        QTest::newRow("filenamePrefix") << "filenamePrefix"
                                        << "QLineEdit" << false << none;
        QTest::newRow("label_6") << "label_6"
                                 << "QLabel" << true << "** Be patient. This takes a sec.";
        QTest::newRow("checkBox_4") << "checkBox_4"
                                    << "QCheckBox" << false << none;
        QTest::newRow("label_7") << "label_7"
                                 << "QLabel" << false
                                 << "Save an SSH Format Copy ** This will create SSH format version of the public key "
                                    "in addition to PEM format";
        QTest::newRow("menubar") << "menubar"
                                 << "QMenuBar" << true << none;
    }
    void formHasItsWidgetsTextsAndStates()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(bool, enabled);
        QFETCH(QString, words);

        genKeys* window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("GenKeysWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Generate Keys"));
        QCOMPARE(window->size(), QSize(440, 409));

        auto* widget = window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->isEnabled(), enabled);
        const auto designIt = std::find_if(std::begin(designRects), std::end(designRects),
            [&](const DesignRect& entry) { return name == QLatin1String(entry.name); });
        QVERIFY(designIt != std::end(designRects));
        QCOMPARE(widget->geometry(), designIt->rect);

        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QTextDocument shown;
            if (name == QLatin1String("label_6")) {
                QCOMPARE(label->textFormat(), Qt::PlainText);
                shown.setPlainText(label->text());
            } else {
                // Rich text whose words are set at 10 pt.
                QVERIFY(Qt::mightBeRichText(label->text()));
                shown.setHtml(label->text());
                QTextCursor inside(&shown);
                inside.movePosition(QTextCursor::NextCharacter);
                QCOMPARE(inside.charFormat().fontPointSize(), 10.0);
            }
            QCOMPARE(shown.toPlainText().simplified(), words);
            if (name == QLatin1String("label") || name == QLatin1String("label_5")) {
                QCOMPARE(label->font().pointSize(), 12);
                QVERIFY(!label->font().bold());
            }
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QCOMPARE(button->text(), words);
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            QVERIFY(box->text().isEmpty());
            QVERIFY(!box->isChecked());
        } else if (auto* menu = qobject_cast<QMenuBar*>(widget)) {
            QVERIFY(menu->actions().isEmpty());
        }
    }

    void opensWithDefaults()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->lineEditFileLocation->text(), QDir::toNativeSeparators(QDir::homePath()));
        QCOMPARE(window->save_folder, QDir::homePath());
        QVERIFY(window->save_folder_not_set);
        QVERIFY(window->filenamePrefix->text().isEmpty());
        QCOMPARE(window->parenty, m_window.get());
        QCOMPARE(window->widgetDict.size(), 16);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(window->widgetDict.at(i).first->objectName(), QString::fromLatin1(designRects[i].name));
            QCOMPARE(window->widgetDict.at(i).second, designRects[i].rect);
        }
    }

    void oneWindowAtATime()
    {
        genKeys* first = openWindow();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QVERIFY(first->isWindow());
        QCOMPARE(first->parentWidget(), m_window.get());
        QCOMPARE(first->windowModality(), Qt::NonModal);
        QVERIFY(m_window->keyPairWindowOpen);

        first->checkBox_2->click();
        m_window->pushButton_11->click();
        QCOMPARE(m_window->dialog.data(), first);
        QCOMPARE(m_window->findChildren<genKeys*>().size(), 1);
        QVERIFY(first->checkBox_2->isChecked());
        QVERIFY(m_notices.notices().isEmpty());

        // Closed by hand: the flag clears and the window goes.
        QPointer<genKeys> watched(first);
        QVERIFY(first->close());
        QCOMPARE(m_window->keyPairWindowOpen, false);
        flushDeletes();
        QVERIFY(watched.isNull());
        QVERIFY(m_window->findChildren<genKeys*>().isEmpty());

        // The next press opens a fresh window with the defaults.
        genKeys* second = openWindow();
        QVERIFY(second);
        QVERIFY(second->isVisible());
        QVERIFY(m_window->keyPairWindowOpen);
        QVERIFY(!second->checkBox_2->isChecked());
        QVERIFY(second->save_folder_not_set);
        QVERIFY(!second->filenamePrefix->isEnabled());
        QCOMPARE(m_window->findChildren<genKeys*>().size(), 1);
        QVERIFY(m_notices.notices().isEmpty());
        QCOMPARE(m_generations, 0);
    }

    void saveTickEnablesTheSevenSaveOptions()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        const QList<QWidget*> saveOptions {window->pushButtonBrowse, window->label, window->lineEditFileLocation,
            window->label_5, window->filenamePrefix, window->checkBox_4, window->label_7};
        const QList<QWidget*> others {window->pushButtonGenerate, window->checkBox, window->label_2, window->checkBox_2,
            window->label_3, window->checkBox_3, window->label_4, window->label_6};

        // Clicking a caption does not tick its box.
        QTest::mouseClick(window->label_2, Qt::LeftButton);
        QVERIFY(!window->checkBox->isChecked());

        window->checkBox->click();
        for (QWidget* widget : saveOptions) {
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        }
        window->checkBox_4->click();
        QVERIFY(window->checkBox_4->isChecked());

        window->checkBox->click();
        for (QWidget* widget : saveOptions) {
            QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
        }
        QVERIFY(window->checkBox_4->isChecked()); // keeps its tick while disabled
        for (QWidget* widget : others) {
            QVERIFY2(widget->isEnabled(), qPrintable(widget->objectName()));
        }
    }

    void everyCombinationOfTicks_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("loadPrivate");
        QTest::addColumn<bool>("loadPublic");
        QTest::addColumn<bool>("sshCopy");
        for (int bits = 0; bits < 16; ++bits) {
            const bool save = bits & 1;
            const bool loadPrivate = bits & 2;
            const bool loadPublic = bits & 4;
            const bool sshCopy = bits & 8;
            QStringList name;
            if (save) {
                name << QStringLiteral("save");
            }
            if (loadPrivate) {
                name << QStringLiteral("private");
            }
            if (loadPublic) {
                name << QStringLiteral("public");
            }
            if (sshCopy) {
                name << QStringLiteral("ssh");
            }
            QTest::newRow(name.isEmpty() ? "nothing" : qPrintable(name.join(QLatin1Char('+'))))
                << save << loadPrivate << loadPublic << sshCopy;
        }
    }
    void everyCombinationOfTicks()
    {
        QFETCH(bool, save);
        QFETCH(bool, loadPrivate);
        QFETCH(bool, loadPublic);
        QFETCH(bool, sshCopy);

        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), sshCopy);
        if (!save) {
            window->checkBox->click(); // the OpenSSH tick stays, disabled
            QVERIFY(!window->checkBox->isChecked());
        }
        if (loadPrivate) {
            window->checkBox_2->click();
        }
        if (loadPublic) {
            window->checkBox_3->click();
        }
        generate(window);
        QCOMPARE(m_generations, 1);

        QStringList expectedFiles;
        if (save) {
            expectedFiles << privateName << publicName;
            if (sshCopy) {
                expectedFiles << sshName;
            }
        }
        QCOMPARE(entries(folder()), sorted(expectedFiles));
        if (save) {
            QCOMPARE(contentsOf(inFolder(privateName)), m_privatePem);
            QCOMPARE(modeOf(inFolder(privateName)), 0600);
            QCOMPARE(contentsOf(inFolder(publicName)), m_publicPem);
            QCOMPARE(modeOf(inFolder(publicName)), 0644);
        }
        if (save && sshCopy) {
            QCOMPARE(contentsOf(inFolder(sshName)), m_sshLine);
            QCOMPARE(modeOf(inFolder(sshName)), 0644);
        }

        QCOMPARE(m_window->textEdit->toPlainText(), loadPrivate ? QString::fromLatin1(m_privatePem) : QString());
        QCOMPARE(m_window->textEdit_3->toPlainText(), loadPublic ? QString::fromLatin1(m_publicPem) : QString());

        // This window's own notices come first; loading the keys adds its own after them.
        QVector<Notice> expected {freezeWarning};
        if (save) {
            expected << filesCreated;
        }
        const QVector<Notice> notices = m_notices.take();
        if (loadPrivate || loadPublic) {
            QCOMPARE(notices.mid(0, expected.size()), expected);
            QVERIFY(!notices.mid(expected.size()).contains(filesCreated));
        } else {
            QCOMPARE(notices, expected);
        }
    }

    // The warning comes before the work, the work runs on the user-interface
    // thread, the files are all on disk before "Files Created", and the boxes
    // fill after it.
    void orderOfTheSteps()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_2->click();

        QVector<Notice> seenAtGeneration;
        QThread* generationThread = nullptr;
        QStringList filesAtGeneration {QStringLiteral("unset")};
        genKeys::setKeyPairSource([&]() {
            seenAtGeneration = m_notices.notices();
            generationThread = QThread::currentThread();
            filesAtGeneration = entries(folder());
            return m_pair;
        });
        QStringList filesAtNotice;
        QString boxAtNotice = QStringLiteral("unset");
        m_notices.onNotice([&](const QString& title, const QString&) {
            if (title == QLatin1String("Files Created")) {
                filesAtNotice = entries(folder());
                boxAtNotice = m_window->textEdit->toPlainText();
            }
        });
        generate(window);
        m_notices.onNotice({});

        QCOMPARE(seenAtGeneration, QVector<Notice> {freezeWarning});
        QCOMPARE(generationThread, qApp->thread());
        QVERIFY(filesAtGeneration.isEmpty());
        QCOMPARE(filesAtNotice, sorted({privateName, publicName, sshName}));
        QCOMPARE(boxAtNotice, QString());
        QCOMPARE(m_window->textEdit->toPlainText(), QString::fromLatin1(m_privatePem));
    }

    void prefixNamesTheFiles_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("stem"); // the names as they appear in the folder, less their endings
        QTest::newRow("empty prefix: names start with the underscore") << QString() << QString();
        QTest::newRow("blanks and dots kept") << " my.keys "
                                              << " my.keys ";
        // The prefix is joined to the folder, never taken as a path of its own.
        QTest::newRow("a leading slash stays inside the folder") << "/bob"
                                                                 << "bob";
        // The longest ending, "_private_key.PEM", has 16 bytes: a prefix of up
        // to 239 bytes fits the system's 255-byte limit for a name.
        QTest::newRow("235-byte prefix (251-byte private key name)")
            << QString(235, QLatin1Char('k')) << QString(235, QLatin1Char('k'));
        QTest::newRow("239-byte prefix (255-byte private key name)")
            << QString(239, QLatin1Char('k')) << QString(239, QLatin1Char('k'));
    }
    void prefixNamesTheFiles()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, stem);
        genKeys* window = openWindow();
        QVERIFY(window);
        window->checkBox->click();
        typeInto(window->lineEditFileLocation, folder());
        if (!prefix.isEmpty()) {
            typeInto(window->filenamePrefix, prefix);
        }
        window->checkBox_4->click();
        generate(window);

        const QString privateFile = stem + QStringLiteral("_private_key.PEM");
        QCOMPARE(entries(folder()),
            sorted({privateFile, stem + QStringLiteral("_public_key.PEM"), stem + QStringLiteral("_pub_id_rsa.pub")}));
        QCOMPARE(contentsOf(inFolder(privateFile)), m_privatePem);
        QCOMPARE(m_notices.take(), (QVector<Notice> {freezeWarning, filesCreated}));
    }

    // One byte more and the private key's name is too long: one notice with
    // the system's reason, and no file at all.
    void prefixTooLongForTheSystemWritesNothing()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        const QString prefix(240, QLatin1Char('k'));
        prepareSaving(window, folder(), prefix, true);
        generate(window);

        QVERIFY(entries(folder()).isEmpty());
        const QString privatePath = inFolder(prefix + QStringLiteral("_private_key.PEM"));
        QCOMPARE(m_notices.take(),
            (QVector<Notice> {freezeWarning, {QStringLiteral("Error"), errorNotice(privatePath, ENAMETOOLONG)}}));
    }

    // Links planted at the three names (one to someone's file, two dangling)
    // are replaced by the key files; nothing is written where they point.
    void linksAtTheKeyNamesAreReplacedNotFollowed()
    {
        const QString victim = inFolder(QStringLiteral("victim"));
        const QString keys = inFolder(QStringLiteral("keys"));
        QVERIFY(QDir().mkpath(victim));
        QVERIFY(QDir().mkpath(keys));
        QFile important(victim + QStringLiteral("/important.txt"));
        QVERIFY(important.open(QIODevice::WriteOnly));
        important.write("the victim's data");
        important.close();
        const std::pair<QString, QString> links[] = {
            {privateName, QStringLiteral("important.txt")},
            {publicName, QStringLiteral("planted-public")},
            {sshName, QStringLiteral("planted-ssh")},
        };
        for (const auto& [name, target] : links) {
            QCOMPARE(::symlink(QFile::encodeName(victim + QLatin1Char('/') + target).constData(),
                         QFile::encodeName(keys + QLatin1Char('/') + name).constData()),
                0);
        }

        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, keys, QStringLiteral("alice"), true);
        m_notices.answer(true);
        generate(window);

        const QString inKeys = keys + QLatin1Char('/');
        QCOMPARE(m_notices.take(),
            (QVector<Notice> {replaceQuestion({inKeys + privateName, inKeys + publicName, inKeys + sshName}),
                freezeWarning, filesCreated}));
        QCOMPARE(entries(victim), QStringList {QStringLiteral("important.txt")});
        QCOMPARE(contentsOf(victim + QStringLiteral("/important.txt")), QByteArray("the victim's data"));
        const QString privateFile = keys + QLatin1Char('/') + privateName;
        QVERIFY(!QFileInfo(privateFile).isSymLink());
        QCOMPARE(contentsOf(privateFile), m_privatePem);
        QCOMPARE(modeOf(privateFile), 0600);
        QVERIFY(!QFileInfo(keys + QLatin1Char('/') + publicName).isSymLink());
        QCOMPARE(contentsOf(keys + QLatin1Char('/') + publicName), m_publicPem);
        QVERIFY(!QFileInfo(keys + QLatin1Char('/') + sshName).isSymLink());
        QCOMPARE(contentsOf(keys + QLatin1Char('/') + sshName), m_sshLine);
    }

    // Over the file size limit (ulimit -f) the private key file fails with the
    // system's reason; no part of it is left, and nothing after it is written.
    void fileSizeLimitGivesOneErrorAndNoPartialFile()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        QVERIFY(m_privatePem.size() > 1000);
        {
            FileSizeLimit limit(1000);
            QVERIFY(limit.ok());
            generate(window);
        }
        QVERIFY(entries(folder()).isEmpty());
        QCOMPARE(m_notices.take(),
            (QVector<Notice> {freezeWarning, {QStringLiteral("Error"), errorNotice(inFolder(privateName), EFBIG)}}));
    }

    // A missing folder is not created; one notice tells why, and the keys are
    // still loaded and the window still closes.
    void missingFolderGivesOneErrorThenLoadsAndCloses()
    {
        const QString missing = inFolder(QStringLiteral("missing"));
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, missing, QStringLiteral("alice"), true);
        window->checkBox_2->click();
        generate(window);

        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(entries(folder()).isEmpty());
        const QVector<Notice> notices = m_notices.take();
        const QVector<Notice> expected {
            freezeWarning, {QStringLiteral("Error"), errorNotice(missing + QStringLiteral("/") + privateName, ENOENT)}};
        QCOMPARE(notices.mid(0, 2), expected);
        QVERIFY(!notices.contains(filesCreated));
        QCOMPARE(m_window->textEdit->toPlainText(), QString::fromLatin1(m_privatePem));
    }

    // A directory of the public key file's name stops the set (for the
    // superuser too, whom a read-only file would not stop): the private key
    // file, whole on the disk, never takes its name, no temporary is left, and
    // the keys are still loaded. A folder is nothing to replace: no question.
    void aFolderAtALaterNameWritesNoFile()
    {
        QVERIFY(QDir().mkdir(inFolder(publicName)));
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_3->click();
        generate(window);

        QCOMPARE(entries(folder()), QStringList {publicName});
        QVERIFY(QFileInfo(inFolder(publicName)).isDir());
        QVERIFY(entries(inFolder(publicName)).isEmpty());

        const QVector<Notice> notices = m_notices.take();
        const QVector<Notice> expected {
            freezeWarning, {QStringLiteral("Error"), errorNotice(inFolder(publicName), EISDIR)}};
        QCOMPARE(notices.mid(0, 2), expected);
        QVERIFY(!notices.contains(filesCreated));
        QCOMPARE(m_window->textEdit_3->toPlainText(), QString::fromLatin1(m_publicPem));
    }

    // A key file's name that leads to a device or a FIFO is refused with the
    // usual notice, and the device or FIFO stays: no key is written into it
    // and nothing is renamed over it. Nothing after the refused file is written.
    void deviceOrFifoAtAKeyNameIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fifo"); // else a link to /dev/null
        QTest::newRow("private key name is a link to /dev/null") << privateName << false;
        QTest::newRow("public key name is a FIFO") << publicName << true;
    }
    void deviceOrFifoAtAKeyNameIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, fifo);
        const QByteArray target = QFile::encodeName(inFolder(name));
        QCOMPARE(fifo ? ::mkfifo(target.constData(), 0600) : ::symlink("/dev/null", target.constData()), 0);
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        generate(window);

        // Nothing to replace there, so no question; nothing is written.
        const QVector<Notice> notices = m_notices.take();
        const QVector<Notice> expected {freezeWarning,
            {QStringLiteral("Error"), errorNotice(inFolder(name), QStringLiteral("Not a regular file"))}};
        QCOMPARE(notices.mid(0, 2), expected);
        QVERIFY(!notices.contains(filesCreated));
        struct stat info
        {
        };
        QCOMPARE(::lstat(target.constData(), &info), 0);
        QVERIFY(fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
        QCOMPARE(::stat("/dev/null", &info), 0);
        QVERIFY(S_ISCHR(info.st_mode));
        QCOMPARE(entries(folder()), QStringList {name});
    }

    // Files at the set's names are replaced only when the user says so. Yes:
    // the whole set is replaced, the private key readable by its owner alone
    // again. No: nothing is made or written, and the window stays open for
    // another name, which then saves without a question.
    void existingFilesAreReplacedOnlyAfterYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void existingFilesAreReplacedOnlyAfterYes()
    {
        QFETCH(bool, yes);
        for (const QString& name : {privateName, publicName, sshName}) {
            QFile old(inFolder(name));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(10000, 'o'));
            old.close();
            QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther));
        }
        const QStringList before {
            identityOf(inFolder(privateName)), identityOf(inFolder(publicName)), identityOf(inFolder(sshName))};
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_2->click();
        m_notices.answer(yes);
        const Notice question = replaceQuestion({inFolder(privateName), inFolder(publicName), inFolder(sshName)});
        if (yes) {
            generate(window);
            QCOMPARE(entries(folder()), sorted({privateName, publicName, sshName}));
            QCOMPARE(contentsOf(inFolder(privateName)), m_privatePem);
            QCOMPARE(contentsOf(inFolder(publicName)), m_publicPem);
            QCOMPARE(contentsOf(inFolder(sshName)), m_sshLine);
            QCOMPARE(modeOf(inFolder(privateName)), 0600); // no longer readable by others
            const QVector<Notice> notices = m_notices.take();
            QCOMPARE(notices.mid(0, 3), (QVector<Notice> {question, freezeWarning, filesCreated}));
            QCOMPARE(m_window->textEdit->toPlainText(), QString::fromLatin1(m_privatePem));
            return;
        }
        window->pushButtonGenerate->click();
        QCOMPARE(m_notices.take(), QVector<Notice> {question});
        QCOMPARE(m_generations, 0);
        QVERIFY(window->isVisible());
        QVERIFY(m_window->keyPairWindowOpen);
        QCOMPARE((QStringList {identityOf(inFolder(privateName)), identityOf(inFolder(publicName)),
                     identityOf(inFolder(sshName))}),
            before);
        QVERIFY(m_window->textEdit->toPlainText().isEmpty());

        typeInto(window->filenamePrefix, QStringLiteral("alice-2"));
        generate(window);
        QCOMPARE(m_generations, 1);
        const QVector<Notice> notices = m_notices.take();
        QCOMPARE(notices.mid(0, 2), (QVector<Notice> {freezeWarning, filesCreated}));
        QCOMPARE(contentsOf(inFolder(QStringLiteral("alice-2_private_key.PEM"))), m_privatePem);
        QCOMPARE(identityOf(inFolder(privateName)), before.at(0));
    }

    // The old set with a FIFO where its OpenSSH copy would go: the question
    // names the two files, and after Yes the FIFO stops the set before any
    // name changes. The old files are the very same, unchanged; one notice
    // says why; the new keys are still loaded; no temporary is left.
    void laterFileThatCannotBeWrittenTouchesNoOldFile()
    {
        QVERIFY(writeFileBytes(inFolder(privateName), "my only private key"));
        QVERIFY(writeFileBytes(inFolder(publicName), "my public key"));
        QCOMPARE(::mkfifo(QFile::encodeName(inFolder(sshName)).constData(), 0600), 0);
        const QStringList before {identityOf(inFolder(privateName)), identityOf(inFolder(publicName))};
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_2->click();
        window->checkBox_3->click();
        m_notices.answer(true);
        generate(window);

        QCOMPARE(m_notices.take().mid(0, 3),
            (QVector<Notice> {replaceQuestion({inFolder(privateName), inFolder(publicName)}), freezeWarning,
                {QStringLiteral("Error"), errorNotice(inFolder(sshName), QStringLiteral("Not a regular file"))}}));
        QCOMPARE(entries(folder()), sorted({privateName, publicName, sshName}));
        QCOMPARE((QStringList {identityOf(inFolder(privateName)), identityOf(inFolder(publicName))}), before);
        struct stat fifo
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(inFolder(sshName)).constData(), &fifo), 0);
        QVERIFY(S_ISFIFO(fifo.st_mode));
        QCOMPARE(m_window->textEdit->toPlainText(), QString::fromLatin1(m_privatePem));
        QCOMPARE(m_window->textEdit_3->toPlainText(), QString::fromLatin1(m_publicPem));
        QVERIFY(m_window->private_key_loaded);
    }

    // A file that appears at one of the names while the pair is made (after
    // the question, or where there was none) is never replaced: the set stops
    // with one notice, and neither that file nor an old one changes.
    void fileAppearingMeanwhileIsNeverReplaced_data()
    {
        QTest::addColumn<bool>("oldPrivateKey"); // asked about, and answered Yes
        QTest::newRow("in an empty folder") << false;
        QTest::newRow("beside an old private key") << true;
    }
    void fileAppearingMeanwhileIsNeverReplaced()
    {
        QFETCH(bool, oldPrivateKey);
        if (oldPrivateKey) {
            QVERIFY(writeFileBytes(inFolder(privateName), "my only private key"));
            m_notices.answer(true);
        }
        const QString oldPrivate = identityOf(inFolder(privateName));
        genKeys::setKeyPairSource([this]() {
            ++m_generations;
            writeFileBytes(inFolder(publicName), "someone else's file");
            return m_pair;
        });
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), false);
        generate(window);

        QVector<Notice> expected {freezeWarning, {QStringLiteral("Error"), errorNotice(inFolder(publicName), EEXIST)}};
        if (oldPrivateKey) {
            expected.prepend(replaceQuestion({inFolder(privateName)}));
        }
        QCOMPARE(m_notices.take(), expected);
        QCOMPARE(contentsOf(inFolder(publicName)), QByteArray("someone else's file"));
        QCOMPARE(identityOf(inFolder(privateName)), oldPrivate);
        QCOMPARE(entries(folder()), oldPrivateKey ? sorted({privateName, publicName}) : QStringList {publicName});
    }

    void folderFieldRules_data()
    {
        QTest::addColumn<QString>("subfolder"); // where the files must land, under the test folder
        QTest::addColumn<bool>("backslashes");
        QTest::newRow("slashes") << "keys" << false;
        QTest::newRow("backslashes become slashes") << "keys" << true;
        QTest::newRow("empty text is the working folder") << QString() << false;
    }
    void folderFieldRules()
    {
        QFETCH(QString, subfolder);
        QFETCH(bool, backslashes);
        const QString target = subfolder.isEmpty() ? folder() : inFolder(subfolder);
        QVERIFY(QDir().mkpath(target));
        QString text = subfolder.isEmpty() ? QString() : target;
        if (backslashes) {
            text.replace(QLatin1Char('/'), QLatin1Char('\\'));
        }
        const QString previousWorkingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder()));

        genKeys* window = openWindow();
        QVERIFY(window);
        window->checkBox->click();
        window->lineEditFileLocation->setText(text);
        typeInto(window->filenamePrefix, QStringLiteral("alice"));
        generate(window);
        QVERIFY(QDir::setCurrent(previousWorkingFolder));

        QCOMPARE(entries(target), sorted({privateName, publicName}));
        QCOMPARE(contentsOf(QDir(target).filePath(privateName)), m_privatePem);
    }

    // Browse, whether accepted or cancelled, fixes the folder at what the field
    // then shows; later typing in the field does not move it.
    void browseFixesTheFolder_data()
    {
        QTest::addColumn<QString>("typed"); // relative to the test folder
        QTest::addColumn<QString>("chosen"); // empty: the dialog is cancelled
        QTest::addColumn<QString>("fixed"); // the folder the files go to
        QTest::newRow("chosen, with doubled and dot parts") << "a"
                                                            << "b//./c/"
                                                            << "b/c";
        QTest::newRow("cancelled keeps the typed folder") << "a//" << QString() << "a";
    }
    void browseFixesTheFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(QString, fixed);
        for (const char* sub : {"a", "b/c", "elsewhere"}) {
            QVERIFY(QDir().mkpath(inFolder(QString::fromLatin1(sub))));
        }
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder() + QLatin1Char('/') + typed, QStringLiteral("alice"), false);

        FileDialogs::queueAnswer(chosen.isEmpty() ? QString() : folder() + QLatin1Char('/') + chosen);
        window->pushButtonBrowse->click();
        const auto requests = FileDialogs::takeRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).kind, FileDialogs::Kind::Directory);
        QVERIFY(requests.at(0).caption.isEmpty());
        QVERIFY(requests.at(0).startDirectory.isEmpty());

        QCOMPARE(window->lineEditFileLocation->text(), QDir::toNativeSeparators(inFolder(fixed)));
        QVERIFY(!window->save_folder_not_set);
        typeInto(window->lineEditFileLocation, inFolder(QStringLiteral("elsewhere")));
        generate(window);

        QCOMPARE(entries(inFolder(fixed)), sorted({privateName, publicName}));
        QVERIFY(entries(inFolder(QStringLiteral("elsewhere"))).isEmpty());
        QCOMPARE(m_notices.take(), (QVector<Notice> {freezeWarning, filesCreated}));
    }

    void browseCancelledWithAnEmptyFieldChangesNothing()
    {
        genKeys* window = openWindow();
        QVERIFY(window);
        window->checkBox->click();
        window->lineEditFileLocation->clear();
        FileDialogs::queueAnswer(std::nullopt);
        window->pushButtonBrowse->click();
        QCOMPARE(FileDialogs::takeRequests().size(), 1);
        QVERIFY(window->lineEditFileLocation->text().isEmpty());
        QVERIFY(window->save_folder_not_set);
        QCOMPARE(window->save_folder, QDir::homePath());
    }

    // No pair (OpenSSL failed): one notice, nothing saved or loaded, and the
    // window closes as usual.
    void failedGenerationSavesAndLoadsNothing()
    {
        genKeys::setKeyPairSource([this]() {
            ++m_generations;
            return std::optional<RsaKeyValue>();
        });
        m_window->textEdit->setPlainText(QStringLiteral("private box as it was"));
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_2->click();
        window->checkBox_3->click();
        generate(window);

        QCOMPARE(m_generations, 1);
        QVERIFY(entries(folder()).isEmpty());
        QCOMPARE(m_window->textEdit->toPlainText(), QStringLiteral("private box as it was"));
        QVERIFY(m_window->textEdit_3->toPlainText().isEmpty());
        QCOMPARE(m_notices.take(),
            (QVector<Notice> {freezeWarning,
                {QStringLiteral("Error"),
                    QStringLiteral(
                        "The key pair could not be generated. \n No files were written and no keys were loaded.")}}));
    }

    void resizeScalesEveryPlacedWidget_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("generate"); // pushButtonGenerate
        QTest::addColumn<QRect>("menubar");
        QTest::addColumn<int>("factor"); // every rectangle multiplied by this, or 0
        QTest::newRow("twice") << QSize(880, 818) << QRect(320, 600, 150, 46) << QRect(0, 0, 880, 42) << 2;
        // 300 * (306 / 409.0) = 224.45, 23 * (306 / 409.0) = 17.2, 21 * (306 / 409.0) = 15.7: truncated.
        QTest::newRow("smaller") << QSize(330, 306) << QRect(120, 224, 56, 17) << QRect(0, 0, 330, 15) << 0;
        QTest::newRow("back to the design size")
            << QSize(440, 409) << QRect(160, 300, 75, 23) << QRect(0, 0, 440, 21) << 1;
    }
    void resizeScalesEveryPlacedWidget()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, generate);
        QFETCH(QRect, menubar);
        QFETCH(int, factor);
        genKeys* window = openWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), QSize(440, 409));
        QCoreApplication::processEvents();
        // Shown at the design size, every widget sits at its design rectangle.
        for (const DesignRect& entry : designRects) {
            auto* widget = window->findChild<QWidget*>(QString::fromLatin1(entry.name));
            QVERIFY2(widget->geometry() == entry.rect, entry.name);
        }
        if (size == window->size()) {
            window->resize(500, 500); // so that going back is a resize
        }

        window->resize(size);
        QCOMPARE(window->size(), size);
        QCOMPARE(window->menubar->geometry(), menubar);
        // The window's own layout runs again afterwards; the empty menu bar
        // keeps its scaled height through that too.
        QCoreApplication::processEvents();
        QCOMPARE(window->menubar->geometry(), menubar);
        QCOMPARE(window->pushButtonGenerate->geometry(), generate);
        if (factor > 0) {
            for (const DesignRect& entry : designRects) {
                auto* widget = window->findChild<QWidget*>(QString::fromLatin1(entry.name));
                const QRect expected(entry.rect.topLeft() * factor, entry.rect.size() * factor);
                QVERIFY2(widget->geometry() == expected, entry.name);
            }
        }
        // Texts keep their point sizes.
        QCOMPARE(window->label->font().pointSize(), 12);
    }

    // The real generator, end to end, checked with tools we did not write.
    void writtenFilesReadWithOpenSslAndSshKeygen()
    {
        genKeys::setKeyPairSource({});
        genKeys* window = openWindow();
        QVERIFY(window);
        prepareSaving(window, folder(), QStringLiteral("alice"), true);
        window->checkBox_2->click();
        window->checkBox_3->click();
        generate(window);
        QCOMPARE(m_notices.notices().mid(0, 2), (QVector<Notice> {freezeWarning, filesCreated}));

        const QString privatePath = inFolder(privateName);
        const QString publicPath = inFolder(publicName);
        const QString sshPath = inFolder(sshName);
        const QByteArray privatePem = contentsOf(privatePath);
        QVERIFY(privatePem != m_privatePem); // a fresh pair, not the fixture's
        QVERIFY(privatePem.startsWith("-----BEGIN RSA PRIVATE KEY-----\n"));
        QVERIFY(privatePem.endsWith("-----END RSA PRIVATE KEY-----\n"));
        QVERIFY(!privatePem.contains('\r'));
        QCOMPARE(modeOf(privatePath), 0600);
        QCOMPARE(m_window->textEdit->toPlainText(), QString::fromLatin1(privatePem));
        QCOMPARE(m_window->textEdit_3->toPlainText(), QString::fromLatin1(contentsOf(publicPath)));

        ToolResult check = runTool(QStringLiteral("openssl"),
            {QStringLiteral("rsa"), QStringLiteral("-check"), QStringLiteral("-noout"), QStringLiteral("-text"),
                QStringLiteral("-in"), privatePath});
        QCOMPARE(check.exitCode, 0);
        QVERIFY(check.out.contains("RSA key ok"));
        QVERIFY(check.out.contains("Private-Key: (2048 bit, 2 primes)"));
        QVERIFY(check.out.contains("publicExponent: 65537 (0x10001)"));

        ToolResult pub = runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), publicPath});
        QCOMPARE(pub.exitCode, 0);
        QCOMPARE(pub.out, contentsOf(publicPath)); // OpenSSL writes the same SubjectPublicKeyInfo PEM back

        ToolResult derived = runTool(QStringLiteral("openssl"),
            {QStringLiteral("pkey"), QStringLiteral("-pubout"), QStringLiteral("-in"), privatePath});
        QCOMPARE(derived.exitCode, 0);
        QCOMPARE(derived.out, contentsOf(publicPath)); // the public file belongs to the private one

        ToolResult fingerprint
            = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-f"), sshPath});
        QCOMPARE(fingerprint.exitCode, 0);
        QVERIFY(fingerprint.out.startsWith("2048 SHA256:"));
        QVERIFY(fingerprint.out.trimmed().endsWith("(RSA)"));

        // ssh-keygen refuses private key files that others can read, so this
        // also confirms the file's permissions.
        ToolResult sshPublic
            = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), privatePath});
        QCOMPARE(sshPublic.exitCode, 0);
        const QList<QByteArray> fields = sshPublic.out.trimmed().split(' ');
        QVERIFY(fields.size() >= 2);
        QCOMPARE(fields.at(0) + ' ' + fields.at(1), contentsOf(sshPath));
        QVERIFY(!contentsOf(sshPath).contains('\n'));
    }

    // Needs Window::loadKeys: the window hands its boxes over to the Load Key
    // Pairs tab's loading, with all of that operation's notices.
    void loadNoticesAfterLoadKeys_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("loadPrivate");
        QTest::addColumn<bool>("loadPublic");
        QTest::addColumn<QString>("publicBoxBefore");
        QTest::addColumn<QVector<Notice>>("expected");
        QTest::addColumn<bool>("privateLoaded");
        QTest::addColumn<bool>("publicLoaded");

        const Notice privateOk {
            QStringLiteral("Private Key Loaded"), QStringLiteral("Private Key loaded successfully")};
        const Notice publicOk {QStringLiteral("Public Key Loaded"), QStringLiteral("Public Key loaded successfully")};
        QTest::newRow("private only") << false << true << false << QString()
                                      << QVector<Notice> {freezeWarning,
                                             {QStringLiteral("Warning"),
                                                 QStringLiteral("Warning: No Public Key Selected")},
                                             privateOk}
                                      << true << false;
        QTest::newRow("public only") << false << false << true << QString()
                                     << QVector<Notice> {freezeWarning,
                                            {QStringLiteral("Warning"),
                                                QStringLiteral("Warning: No Private Key Selected")},
                                            publicOk}
                                     << false << true;
        QTest::newRow("both, after saving")
            << true << true << true << QString() << QVector<Notice> {freezeWarning, filesCreated, publicOk, privateOk}
            << true << true;
        QTest::newRow("private only, the public box holds no key")
            << false << true << false << QStringLiteral("not a key")
            << QVector<Notice> {freezeWarning,
                   {QStringLiteral("Error"),
                       QStringLiteral(
                           "The public key you entered \n is not the correct format. \n No public key loaded")},
                   privateOk}
            << true << false;
    }
    void loadNoticesAfterLoadKeys()
    {
        QFETCH(bool, save);
        QFETCH(bool, loadPrivate);
        QFETCH(bool, loadPublic);
        QFETCH(QString, publicBoxBefore);
        QFETCH(QVector<Notice>, expected);
        QFETCH(bool, privateLoaded);
        QFETCH(bool, publicLoaded);

        m_window->textEdit_3->setPlainText(publicBoxBefore);
        genKeys* window = openWindow();
        QVERIFY(window);
        if (save) {
            prepareSaving(window, folder(), QStringLiteral("alice"), false);
        }
        if (loadPrivate) {
            window->checkBox_2->click();
        }
        if (loadPublic) {
            window->checkBox_3->click();
        }
        generate(window);

        QCOMPARE(m_notices.take(), expected);
        QCOMPARE(m_window->private_key_loaded, privateLoaded);
        QCOMPARE(m_window->public_key_loaded, publicLoaded);
        if (privateLoaded) {
            QVERIFY(m_window->private_key);
            QVERIFY(hasPrivatePart(*m_window->private_key));
            QCOMPARE(m_window->private_key->modulus(), m_pair->modulus());
        }
        if (publicLoaded) {
            QVERIFY(m_window->public_key);
            QCOMPARE(m_window->public_key->modulus(), m_pair->modulus());
        }
    }
};

QTEST_MAIN(TestGenKeys)
#include "tst_gen_keys.moc"
