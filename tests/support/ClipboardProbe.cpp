// The window as the program starts it, driven from standard input, for the
// tests that read a real desktop's clipboard from outside: one command a line,
// one answer a line on standard output.
//
//   sealwise_clipboard_probe [--clear-after MS] [--other]
//
// secret    copies a revealed password out of the Messages tab's field (Ctrl+C)
// key       copies the whole private key box
// ordinary  copies an envelope out of the message box
// platform  names the platform the window runs on
// quit      closes the window: the program ends as after a user's close
//
// With --other it shows a plain window of its own instead, which takes the
// focus as the window the user turns to.

#include "app/Clipboard.h"
#include "app/EndingSignals.h"
#include "storage/ProcessGuards.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QTextEdit>

#include <chrono>
#include <cstdio>
#include <unistd.h>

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

    const std::unique_ptr<Window> window = makeWindow();
    window->show();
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
