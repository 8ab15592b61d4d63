// The file-dialog seam shows Qt's own dialogs and lets them write nothing to
// the disk: no history, last folder or sidebar in QtProject.conf, no
// recent-file list. HOME and the XDG folders point into a fresh folder for the
// whole run, so anything written anywhere under them is seen.

#include "app/FileDialogs.h"
#include "support/FileChecks.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// Every file and folder under a folder with its size and time of change.
QStringList snapshot(const QString& folder)
{
    QStringList lines;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.isDir() ? -1 : info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    lines.sort();
    return lines;
}

// Answers modal file dialogs from inside their own event loop, as a user
// would: after they have shown a folder, so that they have a history to keep.
// Tries again while a dialog stays open (its folder may still be loading).
class DialogAnswerer
{
public:
    explicit DialogAnswerer(std::function<void(QFileDialog*)> answer)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [answer] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                answer(dialog);
            }
        });
        m_poll.start(50);
    }

private:
    QTimer m_poll;
};

} // namespace

class TestFileDialogs : public QObject
{
    Q_OBJECT

public:
    explicit TestFileDialogs(QString home)
        : m_home(std::move(home))
    { }

private:
    QString m_home;
    QString inHome(const QString& name) const { return m_home + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(inHome(QStringLiteral("notes/private"))));
        QFile note(inHome(QStringLiteral("notes/private/diary.note")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("envelope");
    }

    // Must come first: once the seam has run, the process keeps its settings
    // off the disk. Shows that this set-up sees what a plain Qt dialog writes.
    void aPlainDialogWritesItsHistory()
    {
        {
            QFileDialog dialog;
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setDirectory(inHome(QStringLiteral("notes/private")));
        }
        const QString written = inHome(QStringLiteral(".config/QtProject.conf"));
        QVERIFY2(QFileInfo::exists(written), qPrintable(snapshot(m_home).join(QLatin1Char('\n'))));
        QVERIFY(contentsOf(written).contains("notes/private"));
        QVERIFY(QDir(inHome(QStringLiteral(".config"))).removeRecursively());
    }

    void seamDialogsWriteNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("open a file") << int(FileDialogs::Kind::OpenFile)
                                     << inHome(QStringLiteral("notes/private/diary.note"));
        QTest::newRow("save a file") << int(FileDialogs::Kind::SaveFile)
                                     << inHome(QStringLiteral("notes/private/new.note"));
        QTest::newRow("choose a folder") << int(FileDialogs::Kind::Directory)
                                         << inHome(QStringLiteral("notes/private"));
    }
    void seamDialogsWriteNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, chosen);
        FileDialogs::enablePresets(false);
        const QStringList before = snapshot(m_home);

        bool ownDialog = false;
        const DialogAnswerer answerer([&](QFileDialog* dialog) {
            ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
            const bool folder = dialog->fileMode() == QFileDialog::Directory;
            dialog->setDirectory(inHome(QStringLiteral("notes")));
            dialog->setDirectory(folder ? chosen : QFileInfo(chosen).absolutePath());
            // Typed into the name field, as a user would.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(folder ? QString() : QFileInfo(chosen).fileName());
            static_cast<QDialog*>(dialog)->accept(); // as the Open or Save button does
        });
        const QString start = inHome(QStringLiteral("notes"));
        QString answer;
        switch (FileDialogs::Kind(kind)) {
        case FileDialogs::Kind::OpenFile:
            answer = FileDialogs::getOpenFileName(nullptr, QStringLiteral("Open File"), start);
            break;
        case FileDialogs::Kind::SaveFile:
            answer = FileDialogs::getSaveFileName(nullptr, QStringLiteral("Save File"), start);
            break;
        case FileDialogs::Kind::Directory:
            answer = FileDialogs::getExistingDirectory(nullptr, QString(), start);
            break;
        }
        QCoreApplication::processEvents();

        QCOMPARE(QFileInfo(answer).absoluteFilePath(), QFileInfo(chosen).absoluteFilePath());
        QVERIFY(ownDialog);
        QCOMPARE(snapshot(m_home), before);
    }
};

int main(int argc, char* argv[])
{
    // Before the application exists: Qt reads these folders once.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
    QApplication app(argc, argv);
    TestFileDialogs test(home.path());
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_dialogs.moc"
