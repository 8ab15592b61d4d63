/*
 * Each measurement is taken one run at a time with timeOnce, its milliseconds gathered in a vector
 * and reduced by summarise, then printed as one line by print. runOpenSsl starts the openssl tool
 * as a whole process, its output thrown away, so that a run of the program's own code can be set
 * beside the tool's.
 */
#pragma once

// Timing helpers shared by the benchmark programs.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace bench {

struct Figures
{
    double median = 0;
    double p90 = 0;
    double min = 0;
    double max = 0;
};

// Median, and the 90th percentile by the nearest-rank rule, in milliseconds.
inline Figures summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const size_t n = samples.size();
    Figures figures;
    // An even count takes the mean of the two middle samples: sorted {1, 2, 3, 4} gives 2.5; an
    // odd count takes the middle one.
    figures.median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // Nearest rank: 25 samples give ceil(22.5) = 23, index 22; 5 samples give ceil(4.5) = 5, index
    // 4, the largest.
    figures.p90 = samples[static_cast<size_t>(std::ceil(0.9 * static_cast<double>(n))) - 1];
    figures.min = samples.front();
    figures.max = samples.back();
    return figures;
}

inline double timeOnce(const std::function<bool()>& run)
{
    QElapsedTimer timer;
    timer.start();
    // A failed run ends the whole program with status 1, so no failed run's time ever enters the
    // figures.
    if (!run()) {
        std::fprintf(stderr, "a run failed\n");
        std::exit(1);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

inline bool runOpenSsl(const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("openssl"), arguments);
    // A run that takes over two minutes, crashes or exits non-zero counts as failed.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline void print(const char* what, int runs, const Figures& figures)
{
    std::printf("%-40s runs %3d  median %8.2f ms  p90 %8.2f ms  min %8.2f ms  max %8.2f ms\n", what, runs,
        figures.median, figures.p90, figures.min, figures.max);
}

} // namespace bench
