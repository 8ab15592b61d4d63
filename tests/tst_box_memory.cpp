// The boxes under a limit on the process's memory (ulimit -v): a paste or a
// load that the memory left cannot take is refused with a notice before it is
// laid out or decoded whole, and an allocation that fails in a handler is told
// instead of ending the window; the window, and what its boxes held, go on.
// Each case runs in a child process of this program, since the limit is the
// whole process's and cannot be raised again.

#include "app/TextBox.h"
#include "support/FileChecks.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"
#include "support/Watchdog.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/resource.h>

namespace {

using Notices = QVector<NoticeRecorder::Notice>;

const NoticeRecorder::Notice kNoMemory {QStringLiteral("Error"),
    QStringLiteral("There is not enough memory for this text. \n Use the command-line program sealwise-cli for large "
                   "texts.")};
const NoticeRecorder::Notice kTooLarge {QStringLiteral("Error"),
    QStringLiteral(
        "This text is too large for this window. \n Use the command-line program sealwise-cli for texts over 6 MB.")};

const char* const kChildVariable = "SEALWISE_MEMORY_LIMIT_CHILD";

// The address space the process holds now, in bytes (VmSize).
qint64 addressSpaceInUse()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) {
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

// Lets the process take this much more address space than it holds, and no more.
bool limitAddressSpaceTo(qint64 moreBytes)
{
    const qint64 inUse = addressSpaceInUse();
    const rlimit limit {rlim_t(inUse + moreBytes), rlim_t(inUse + moreBytes)};
    return inUse > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// AddressSanitizer reserves terabytes of address space for its shadow memory:
// under it, no limit on the address space can be set that the program runs in.
constexpr bool kAddressSpaceIsReal =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

} // namespace

class TestBoxMemory : public QObject
{
    Q_OBJECT

private slots:
    void handlersSurviveAMemoryLimit_data();
    void handlersSurviveAMemoryLimit();

private:
    void runUnderTheLimit(const QString& handler);
};

void TestBoxMemory::handlersSurviveAMemoryLimit_data()
{
    QTest::addColumn<QString>("handler");
    // A paste of 8 million characters ended the window under ulimit -v 800000:
    // Qt's layout crashed midway, or an allocation threw through the event loop.
    QTest::newRow("a paste of 8 million characters") << QStringLiteral("paste");
    // The note loader read a 200 MiB file and decoded it whole (645 MB) before
    // the box's limit refused it.
    QTest::newRow("a note file of 200 MiB") << QStringLiteral("huge note");
    QTest::newRow("a note file of 8 million characters") << QStringLiteral("note");
    QTest::newRow("a paste of 100 MB of HTML alone") << QStringLiteral("html");
    QTest::newRow("a file of 8 million characters dropped") << QStringLiteral("drop");
}

void TestBoxMemory::handlersSurviveAMemoryLimit()
{
    if (!kAddressSpaceIsReal) {
        QSKIP("under AddressSanitizer the address space cannot be limited");
    }
    QFETCH(QString, handler);
    if (qEnvironmentVariableIsSet(kChildVariable)) {
        runUnderTheLimit(handler);
        return;
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("handlersSurviveAMemoryLimit:") + QString::fromLatin1(QTest::currentDataTag())});
    QVERIFY(child.waitForFinished(300000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : TestBoxMemory::handlersSurviveAMemoryLimit("), output.constData());
}

void TestBoxMemory::runUnderTheLimit(const QString& handler)
{
    const Watchdog watchdog(240);
    NoticeRecorder notices;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<Window> window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->textEdit->setPlainText(QStringLiteral("the private key box"));
    window->textEdit_3->setPlainText(QStringLiteral("the public key box"));
    window->textEdit_7->setPlainText(QStringLiteral("the message box"));
    window->textEdit_9->setPlainText(QStringLiteral("the note box"));
    window->lineEdit_2->setText(QStringLiteral("pw"));

    // Everything the case needs is made before the limit.
    QTextEdit* box = window->textEdit_7;
    QString kept = QStringLiteral("the message box");
    Notices expected {kNoMemory};
    const QString eightMillion(8 * 1000 * 1000, QLatin1Char('A'));
    const QString file = dir.filePath(QStringLiteral("file"));
    if (handler == QLatin1String("paste")) {
        QApplication::clipboard()->setText(eightMillion);
    } else if (handler == QLatin1String("html")) {
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/html"), QByteArray("<b></b>").repeated(100 * 1000 * 1000 / 7));
        QApplication::clipboard()->setMimeData(data);
    } else if (handler == QLatin1String("huge note")) {
        QFile huge(file); // sparse: 200 MiB of zero bytes, which are text in UTF-8
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(200) << 20));
        expected = {kTooLarge};
    } else if (handler == QLatin1String("note") || handler == QLatin1String("drop")) {
        QVERIFY(writeFileBytes(file, eightMillion.toLatin1()));
    }
    if (handler.contains(QLatin1String("note"))) {
        box = window->textEdit_9;
        kept = QStringLiteral("the note box");
    }

    // Far less than the 8 million characters' layout takes, far more than
    // the window needs to go on.
    QVERIFY(limitAddressSpaceTo(qint64(160) << 20));
    if (handler == QLatin1String("paste") || handler == QLatin1String("html")) {
        box->moveCursor(QTextCursor::End);
        box->paste();
    } else if (handler.contains(QLatin1String("note"))) {
        FileDialogs::queueAnswer(file);
        window->pushButton_10->click();
    } else if (handler == QLatin1String("drop")) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box->viewport(), &drop);
    }
    window->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(notices.take(), expected);
    QVERIFY(box->toPlainText() == kept);

    // The window goes on, with every box as it was.
    QCOMPARE(window->textEdit->toPlainText(), QStringLiteral("the private key box"));
    QCOMPARE(window->textEdit_3->toPlainText(), QStringLiteral("the public key box"));
    if (box != window->textEdit_7) {
        QCOMPARE(window->textEdit_7->toPlainText(), QStringLiteral("the message box"));
    }
    if (box != window->textEdit_9) {
        QCOMPARE(window->textEdit_9->toPlainText(), QStringLiteral("the note box"));
    }
    window->textEdit_7->setPlainText(QStringLiteral("a short message"));
    window->pushButton_8->click();
    window->pushButton_9->click();
    QCOMPARE(window->textEdit_7->toPlainText(), QStringLiteral("a short message"));
    QApplication::clipboard()->setText(QStringLiteral(" pasted"));
    window->textEdit_7->moveCursor(QTextCursor::End);
    window->textEdit_7->paste();
    QCOMPARE(window->textEdit_7->toPlainText(), QStringLiteral("a short message pasted"));
    QCOMPARE(notices.take(), Notices {});
}

QTEST_MAIN(TestBoxMemory)
#include "tst_box_memory.moc"
