// Time taken by Generate's key pair, next to the openssl tool on the same machine.
//
// Generation runs on the user-interface thread, so these figures are how long
// both windows stay frozen. Each openssl run is a whole process: its start-up
// is measured separately (`openssl version`) so it can be told apart.
//
// Usage: bench_keygen [runs]   (at least 20; 25 by default)

#include "BenchSupport.h"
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

using namespace bench;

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
