// Messages tab end to end: press Encrypt, then Decrypt, on messages of 1, 4
// and 16 MB, in a shown window (offscreen platform unless a display is given),
// from the press until the box holds its new text, for messages in lines and
// for one unbroken line of hex digits. Beside it, what the box's
// plain setPlainText costs for the same envelope (the path before the box
// was laid out once with its scroll bar in place). Usage: bench_messages_tab
// [sizes in MB...]; the default is 1 4 16.

#include "app/Notice.h"
#include "app/ScreenMetrics.h"
#include "app/TextBox.h"
#include "app/Theme.h"
#include "app/Window.h"
#include "crypto/Envelope.h"
#include "tests/support/BigTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

double timed(const std::function<void()>& run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QStringList notices;
    notice::setHandler([&](const QString& title, const QString&) { notices << title; });
    overridePrimaryScreenSize(QSize(1920, 1080));
    applyDarkTheme(app);

    QList<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes << QString::fromLatin1(argv[i]).toInt();
    }
    if (sizes.isEmpty()) {
        sizes = {1, 4, 16};
    }

    std::printf("Messages tab, end to end (ms); the box accepts results up to %d characters\n", kLargestBoxText);
    // `plainReference`: also time the plain setPlainText calls. Not for an
    // unbroken text, where word wrapping takes hours (quadratic in the run).
    const auto measure = [&](int megabytes, const QString& text, bool plainReference) -> bool {
        Window window;
        window.tabWidget->setCurrentWidget(window.tab_2);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            std::fprintf(stderr, "the window was not shown\n");
            return false;
        }
        window.lineEdit_2->setText(QStringLiteral("pw"));
        if (fitsInTextBox(text)) {
            showInTextBox(window.textEdit_7, text);
        } else {
            // Such a text cannot be pasted either; put in without a layout, so
            // that Encrypt refuses it.
            window.textEdit_7->hide();
            window.textEdit_7->setPlainText(text);
        }
        QApplication::processEvents();
        notices.clear();

        const double encrypt = timed([&] { window.pushButton_8->click(); });
        const bool sealed = notices.isEmpty();
        const QString envelope = window.textEdit_7->toPlainText();
        const double decrypt = sealed ? timed([&] { window.pushButton_9->click(); }) : 0;
        const bool back = sealed && notices.isEmpty() && window.textEdit_7->toPlainText() == text;

        // The plain calls on the same texts, in the emptied box: what showing
        // the envelope and the message cost before.
        QString plain = QStringLiteral("-");
        if (sealed && plainReference) {
            window.textEdit_7->clear();
            QApplication::processEvents();
            const double showEnvelope = timed([&] { window.textEdit_7->setPlainText(envelope); });
            window.textEdit_7->clear();
            QApplication::processEvents();
            const double showMessage = timed([&] { window.textEdit_7->setPlainText(text); });
            plain = QStringLiteral("%1 / %2").arg(showEnvelope, 0, 'f', 0).arg(showMessage, 0, 'f', 0);
        }
        std::printf("%6d %12.0f %12.0f %20s %s\n", megabytes, encrypt, decrypt, qPrintable(plain),
            sealed ? (back ? "round trip" : "TEXT DIFFERS") : "refused with a notice");
        return true;
    };
    std::printf("Lines of 97 characters:\n");
    std::printf("%6s %12s %12s %20s %s\n", "MB", "Encrypt", "Decrypt", "plain env./message", "outcome");
    for (int megabytes : sizes) {
        if (!measure(megabytes, linesOfText(megabytes * 1000 * 1000), true)) {
            return 1;
        }
    }
    std::printf("One unbroken line of hex digits (plain setPlainText: 0.8 MB alone takes over a minute):\n");
    std::printf("%6s %12s %12s %20s %s\n", "MB", "Encrypt", "Decrypt", "", "outcome");
    for (int megabytes : sizes) {
        if (megabytes * 1000 * 1000 > kLargestBoxText) {
            // Refused as above; and such a run cannot even be put in a hidden
            // box to be refused without a layout of hours.
            std::printf("%6d %12s %12s %20s %s\n", megabytes, "-", "-", "", "not tried: too large for the box");
            continue;
        }
        if (!measure(megabytes, unbrokenHex(megabytes * 1000 * 1000), false)) {
            return 1;
        }
    }
    notice::setHandler({});
    return 0;
}
