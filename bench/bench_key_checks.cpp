// What reading a public key costs, and how much of it goes to the checks of its
// modulus (no odd prime factor below 2^16; not prime, by Fermat's test to base
// 2), on keys made by OpenSSL of the sizes people use, and on an 8184-bit
// modulus, the largest that is checked.
//
// Usage: bench_key_checks [runs]   (25 by default)

#include "BenchSupport.h"
#include "crypto/KeyExport.h"
#include "crypto/KeyText.h"
#include "crypto/KeyTextInternal.h"
#include "crypto/OpenSslInternal.h"
#include "crypto/PassphraseCipher.h"
#include "crypto/RsaKeyValue.h"

#include <QCoreApplication>

using namespace bench;

namespace {

BignumPtr modulusOf(const RsaKeyValue& key)
{
    const QByteArray n = key.modulus();
    return BignumPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), n.size(), nullptr));
}

// A random odd number of the given size with no odd prime factor below 2^16:
// as costly to check as a real modulus (a small factor ends the check early).
BignumPtr oddNumberWithoutSmallFactors(int bits)
{
    BignumPtr n(BN_new());
    for (;;) {
        if (!n || !BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD)) {
            return nullptr;
        }
        bool small = false;
        for (BN_ULONG divisor = 3; divisor < 65536 && !small; divisor += 2) {
            small = BN_mod_word(n.get(), divisor) == 0;
        }
        if (!small) {
            return n;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : 25;

    for (int bits : {2048, 4096}) {
        const std::optional<RsaKeyValue> key = newRsaKeyPair(bits);
        if (!key) {
            std::fprintf(stderr, "no key of %d bits\n", bits);
            return 1;
        }
        const QString publicPem = QString::fromLatin1(toPemText(publicPart(*key)));
        const BignumPtr n = modulusOf(*key);
        std::vector<double> reads, checks;
        for (int i = 0; i < runs; ++i) {
            reads.push_back(timeOnce([&] { return readKeyText(publicPem).ok(); }));
            checks.push_back(timeOnce([&] { return !key_text_internal::hasWeakModulus(n.get()); }));
        }
        const QByteArray what = QByteArray::number(bits) + "-bit key";
        print(("readKeyText, public PEM, " + what).constData(), runs, summarise(reads));
        print(("  of which the modulus checks, " + what).constData(), runs, summarise(checks));
    }

    const BignumPtr largest = oddNumberWithoutSmallFactors(maximumPassphraseKeyBits);
    if (!largest) {
        std::fprintf(stderr, "no random number\n");
        return 1;
    }
    std::vector<double> checks;
    for (int i = 0; i < std::max(5, runs / 5); ++i) {
        // (Timed whatever it answers: the number may, rarely, be prime.)
        checks.push_back(timeOnce([&] {
            static_cast<void>(key_text_internal::hasWeakModulus(largest.get()));
            return true;
        }));
    }
    print("modulus checks, 8184-bit odd number", static_cast<int>(checks.size()), summarise(checks));
    return 0;
}
