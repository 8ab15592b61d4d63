// Start-up to the main window shown, on the offscreen platform: ours next to an
// empty QMainWindow (the toolkit's own floor), median of repeated runs.
#include "app/ScreenMetrics.h"
#include "app/Theme.h"
#include "app/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
// Sorted times of each run; the first (cold) run is also given back on its own.
template<typename MakeWindow> std::vector<double> timeShows(int runs, MakeWindow makeWindow, double* firstRun = nullptr)
{
    std::vector<double> milliseconds;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto window = makeWindow();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            std::fprintf(stderr, "window never shown\n");
        }
        milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (firstRun) {
        *firstRun = milliseconds.front();
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    return milliseconds;
}

double percentile(const std::vector<double>& sorted, double fraction)
{
    return sorted[static_cast<size_t>(fraction * (sorted.size() - 1))];
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer processTimer;
    processTimer.start();
    QApplication app(argc, argv);
    applyDarkTheme(app);
    const double applicationMs = processTimer.nsecsElapsed() / 1e6;
    overridePrimaryScreenSize(QSize(1920, 1080));

    // The windows' own console notice and the platform's warnings are not figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);

    const int runs = 30;
    double firstMs = 0;
    const auto ours = timeShows(
        runs, [] { return std::make_unique<Window>(); }, &firstMs);
    const auto floor = timeShows(runs, [] { return std::make_unique<QMainWindow>(); });
    // The same form with no texts rendered, handlers or fonts applied: what the
    // toolkit needs for our widgets alone.
    struct FormOnly : QMainWindow, Ui_MainWindow
    {
        FormOnly() { setupUi(this); }
    };
    const auto formOnly = timeShows(runs, [] { return std::make_unique<FormOnly>(); });

    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(devNull);
    close(savedStdout);

    std::printf("application object and theme: %.1f ms (once)\n", applicationMs);
    std::printf("main window built and shown (%d runs): median %.1f ms, p90 %.1f ms (first %.1f ms)\n", runs,
        percentile(ours, 0.5), percentile(ours, 0.9), firstMs);
    std::printf("reference, the bare form shown:          median %.1f ms, p90 %.1f ms\n", percentile(formOnly, 0.5),
        percentile(formOnly, 0.9));
    std::printf("reference, empty QMainWindow shown:      median %.1f ms, p90 %.1f ms\n", percentile(floor, 0.5),
        percentile(floor, 0.9));
    return 0;
}
