// Time taken by Generate's key pair, next to the openssl tool on the same machine.
//
// Generation runs on the user-interface thread, so these figures are how long
// both windows stay frozen. Each openssl run is a whole process: its start-up
// is measured separately (`openssl version`) so it can be told apart.
//
// Usage: bench_keygen [runs]   (at least 20; 25 by default)

#include "crypto/RsaKeyValue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

struct Figures
{
    double median = 0;
    double p90 = 0;
    double min = 0;
    double max = 0;
};

// Median, and the 90th percentile by the nearest-rank rule, in milliseconds.
Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    Figures figures;
    figures.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    figures.p90 = samples[static_cast<size_t>(std::ceil(0.9 * static_cast<double>(n))) - 1];
    figures.min = samples.front();
    figures.max = samples.back();
    return figures;
}

double timeOnce(const std::function<bool()>& run)
{
    QElapsedTimer timer;
    timer.start();
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

bool runOpenSsl(const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void print(const char* what, int runs, const Figures& figures)
{
    std::printf("%-40s runs %3d  median %8.1f ms  p90 %8.1f ms  min %8.1f ms  max %8.1f ms\n", what, runs,
        figures.median, figures.p90, figures.min, figures.max);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 25;
    if (argc > 1) {
        runs = std::max(20, QString::fromLocal8Bit(argv[1]).toInt());
    }

    // The three are interleaved, so that a change of load on a shared machine
    // falls on all of them alike.
    std::vector<double> ours, tool, startup;
    for (int i = 0; i < runs; ++i) {
        ours.push_back(timeOnce([] { return newRsaKeyPair(2048).has_value(); }));
        tool.push_back(timeOnce([] { return runOpenSsl({QStringLiteral("genrsa"), QStringLiteral("2048")}); }));
        startup.push_back(timeOnce([] { return runOpenSsl({QStringLiteral("version")}); }));
    }
    print("newRsaKeyPair(2048)", runs, summarise(ours));
    print("openssl genrsa 2048 (whole process)", runs, summarise(tool));
    print("openssl version (process start-up)", runs, summarise(startup));
    return 0;
}
