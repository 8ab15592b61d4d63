// The strength estimate runs on every keystroke in a password field: its time for passwords of
// 64, 1,000 and 32,767 characters (the most a field holds), random, made of list words, and one
// unit typed over and over. The first estimate, which loads the word list, is timed apart.
//
// With a file of reference figures it also compares the estimate with another estimator: one
// password a line, after the reference's log10 of its guesses and a tab (as Dropbox's zxcvbn
// gives them in guesses_log10). It prints the rank correlation (Spearman's) of the two, how many
// passwords ours rates higher than the reference by more than 3 bits, and how often the ratings
// agree when the reference's guesses are rated by our thresholds. The passwords are never printed.
//
// Usage: bench_strength [runs [reference.tsv]]   (25 runs by default)

#include "BenchSupport.h"
#include "passwords/Strength.h"
#include "passwords/WordList.h"

#include <QCoreApplication>
#include <QFile>

using namespace bench;

namespace {

// The same texts on every run: a fixed linear congruential sequence.
QString randomPrintable(int length)
{
    quint32 state = 12345;
    QString text;
    for (int i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        text += QChar(0x21 + static_cast<int>((state >> 16) % 94));
    }
    return text;
}

QString listWords(int length)
{
    const QStringList& words = effLargeWordList();
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        text += words.at((i * 2654435761u) % static_cast<quint32>(words.size())) + QLatin1Char(' ');
    }
    return text.left(length);
}

QString repeated(const QString& unit, int length)
{
    QString text;
    while (text.size() < length) {
        text += unit;
    }
    return text.left(length);
}

// Ranks from 1, ties sharing the mean of their ranks.
std::vector<double> ranks(const std::vector<double>& values)
{
    std::vector<size_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> result(values.size());
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) {
            ++j;
        }
        for (size_t k = i; k <= j; ++k) {
            result[order[k]] = (static_cast<double>(i + j) / 2) + 1;
        }
        i = j + 1;
    }
    return result;
}

double spearman(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::vector<double> x = ranks(a);
    const std::vector<double> y = ranks(b);
    const double n = static_cast<double>(x.size());
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        meanX += x[i] / n;
        meanY += y[i] / n;
    }
    double covariance = 0, varianceX = 0, varianceY = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        covariance += (x[i] - meanX) * (y[i] - meanY);
        varianceX += (x[i] - meanX) * (x[i] - meanX);
        varianceY += (y[i] - meanY) * (y[i] - meanY);
    }
    return covariance / std::sqrt(varianceX * varianceY);
}

int compare(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    std::vector<double> reference, ours;
    int higher = 0, sameRating = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const int tab = line.indexOf('\t');
        if (tab < 0) {
            continue;
        }
        const double referenceBits = line.left(tab).toDouble() * std::log2(10.0);
        const StrengthEstimate estimate = estimateStrength(QString::fromUtf8(line.mid(tab + 1)));
        reference.push_back(referenceBits);
        ours.push_back(estimate.bits);
        higher += estimate.bits > referenceBits + 3 ? 1 : 0;
        sameRating += strengthFromEntropy(referenceBits).rating == estimate.rating ? 1 : 0;
    }
    std::printf("%zu passwords: rank correlation %.3f; ours above the reference by more than 3 bits: %d; "
                "same rating: %d\n",
        ours.size(), spearman(reference, ours), higher, sameRating);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 25;

    std::vector<double> first {timeOnce([] { return estimateStrength(QStringLiteral("first")).bits >= 0; })};
    print("the first estimate", 1, summarise(first));
    for (const int length : {64, 1000, 32767}) {
        const struct
        {
            const char* what;
            QString text;
        } cases[] = {
            {"random printable", randomPrintable(length)},
            {"list words and blanks", listWords(length)},
            {"one unit over and over", repeated(QStringLiteral("Tr0ub4dour&3"), length)},
        };
        for (const auto& test : cases) {
            std::vector<double> times;
            double bits = 0;
            for (int i = 0; i < runs; ++i) {
                times.push_back(timeOnce([&] {
                    bits = estimateStrength(test.text).bits;
                    return true;
                }));
            }
            const QByteArray label = QStringLiteral("%1, %2 characters (%3 bits)")
                                         .arg(QLatin1String(test.what))
                                         .arg(length)
                                         .arg(bits, 0, 'f', 0)
                                         .toLocal8Bit();
            print(label.constData(), runs, summarise(times));
        }
    }
    return argc > 2 ? compare(QString::fromLocal8Bit(argv[2])) : 0;
}
