// The window as the program starts it, driven from standard input, for the
// tests that read a real desktop's clipboard from outside: one command a line,
// one answer a line on standard output.
//
//   sealwise_clipboard_probe [--clear-after MS] [--other] [--script "COMMAND;..."]
//
// secret          copies a revealed password out of the Messages tab's field (Ctrl+C)
// key             copies the whole private key box
// ordinary        copies an envelope out of the message box
// save-keys DIR   generates a key pair and saves its files in DIR (me_...)
// save-note PATH  seals a note and saves it as PATH
// platform        names the platform the window runs on
// quit            closes the window: the program ends as after a user's close
//
// With --other it shows a plain window of its own instead, which takes the
// focus as the window the user turns to. With --script it runs the commands
// given, then ends as after a close.
//
// With SEALWISE_PROBE_SIGNAL_IN_SAVE=N in its environment, the program raises
// signal N on itself when a save flushes its temporary to the disk: as a
// signal that comes while a slow disk writes a key set. The signal is raised
// on the thread that saves.
//
// With SEALWISE_PROBE_SIGNAL_AFTER_FIRST_NAME=N, signal N is sent to the
// process, as `kill` sends it, once the first file of a save has taken its
// name (when the folder is flushed after the rename), and the save goes on
// once another thread has taken the signal: the program then has a thread that
// takes signals as Qt's own threads (its D-Bus and X connections) do, since
// the saving thread may hold them back.

#include "app/Clipboard.h"
#include "app/EndingSignals.h"
#include "screens/GenKeys.h"
#include "storage/ProcessGuards.h"
#include "support/NoticeRecorder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Stands in front of the C library's fsync for the storage layer linked in
// here: see SEALWISE_PROBE_SIGNAL_IN_SAVE above.
extern "C" int fsync(int fd)
{
    static const int signal = qEnvironmentVariableIntValue("SEALWISE_PROBE_SIGNAL_IN_SAVE");
    static const int afterFirstName = qEnvironmentVariableIntValue("SEALWISE_PROBE_SIGNAL_AFTER_FIRST_NAME");
    if (signal > 0) {
        char link[64];
        char target[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t length = ::readlink(link, target, sizeof target - 1);
        if (length > 0 && std::strstr(target, "/.sealwise-")) {
            ::raise(signal); // the handler runs before this returns, unless this thread holds it back
        }
    }
    struct stat info
    {
    };
    static bool sent = false;
    if (afterFirstName > 0 && !sent && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        sent = true;
        ::kill(::getpid(), afterFirstName);
        // Until a thread that does not hold it back has taken it.
        for (int waited = 0; waited < 2000; ++waited) {
            sigset_t pending;
            if (::sigpending(&pending) != 0 || !sigismember(&pending, afterFirstName)) {
                break;
            }
            ::usleep(1000);
        }
        ::usleep(50 * 1000); // and its handler is at work
    }
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

const QString kSecret = QStringLiteral("correct horse battery staple");
const QString kKey = QStringLiteral("-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----");
const QString kEnvelope = QStringLiteral("U2FsdGVkX1+an ordinary envelope");

void answer(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void pressCopy(QWidget* widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_C, Qt::ControlModifier);
    QCoreApplication::sendEvent(widget, &release);
}

QByteArray run(Window& window, const QByteArray& command)
{
    if (command == "secret") {
        window.tabWidget->setCurrentWidget(window.lineEdit_2->parentWidget());
        window.lineEdit_2->setText(kSecret);
        window.lineEdit_2->setEchoMode(QLineEdit::Normal);
        window.lineEdit_2->setFocus();
        window.lineEdit_2->selectAll();
        pressCopy(window.lineEdit_2);
    } else if (command == "key") {
        window.tabWidget->setCurrentWidget(window.textEdit->parentWidget());
        window.textEdit->setPlainText(kKey);
        window.textEdit->setFocus();
        window.textEdit->selectAll();
        pressCopy(window.textEdit);
    } else if (command == "ordinary") {
        window.tabWidget->setCurrentWidget(window.textEdit_7->parentWidget());
        window.textEdit_7->setPlainText(kEnvelope);
        window.textEdit_7->setFocus();
        window.textEdit_7->selectAll();
        pressCopy(window.textEdit_7);
    } else if (command.startsWith("save-keys ")) {
        window.pushButton_11->click();
        genKeys* keys = window.dialog.data();
        if (!keys) {
            return "no key window";
        }
        keys->checkBox->click(); // save the files
        keys->lineEditFileLocation->setText(QString::fromLocal8Bit(command.mid(10)));
        keys->filenamePrefix->setText(QStringLiteral("me"));
        keys->pushButtonGenerate->click();
        return "saved";
    } else if (command.startsWith("save-note ")) {
        window.tabWidget->setCurrentWidget(window.textEdit_9->parentWidget());
        window.lineEdit->setText(kSecret);
        window.textEdit_9->setPlainText(QStringLiteral("a note"));
        FileDialogs::queueAnswer(QString::fromLocal8Bit(command.mid(10)));
        window.pushButton_14->click(); // Encrypt and Save
        return "saved";
    } else if (command == "platform") {
        return QGuiApplication::platformName().toUtf8();
    } else if (command == "quit") {
        window.close();
        return "closing";
    } else {
        return "unknown command";
    }
    return "copied " + QGuiApplication::clipboard()->text().toUtf8().toPercentEncoding();
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsSet("SEALWISE_PROBE_SIGNAL_AFTER_FIRST_NAME")) {
        std::thread([] {
            for (;;) {
                ::pause();
            }
        }).detach();
    }
    // As the program's own main() starts.
    applyProcessGuards();
    Clipboard::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    endingSignals::install();

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--other"))) {
        QTextEdit other;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(400, 300);
        other.show();
        answer("ready " + QGuiApplication::platformName().toUtf8());
        return app.exec();
    }
    const int delay = arguments.indexOf(QStringLiteral("--clear-after"));
    if (delay > 0 && delay + 1 < arguments.size()) {
        Clipboard::instance().setClearDelay(std::chrono::milliseconds(arguments.at(delay + 1).toInt()));
    }

    NoticeRecorder notices;
    notices.onNotice(
        [](const QString& title, const QString& text) { answer("notice " + title.toUtf8() + ": " + text.toUtf8()); });
    const std::unique_ptr<Window> window = makeWindow();
    window->show();
    const int script = arguments.indexOf(QStringLiteral("--script"));
    if (script > 0 && script + 1 < arguments.size()) {
        for (const QString& command : arguments.at(script + 1).split(QLatin1Char(';'))) {
            answer(run(*window, command.toLocal8Bit()));
        }
        QTimer::singleShot(0, window.get(), &QWidget::close);
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(got));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            answer(run(*window, command));
        }
    });
    answer("ready " + QGuiApplication::platformName().toUtf8());
    const int status = app.exec();
    answer("ended");
    return status;
}
