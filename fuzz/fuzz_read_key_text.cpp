// Reads arbitrary texts as keys; whatever reads must write and read back to the same key.
#include "crypto/KeyExport.h"
#include "crypto/KeyText.h"
#include "crypto/RsaKeyValue.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {
void checkRoundTrip(const QString& text)
{
    const auto key = readKeyText(text);
    if (!key.ok()) {
        return;
    }
    const auto again = readKeyText(QString::fromLatin1(toPemText(key.value())));
    if (!again.ok() || again.value().modulus() != key.value().modulus()
        || again.value().publicExponent() != key.value().publicExponent()
        || hasPrivatePart(again.value()) != hasPrivatePart(key.value())) {
        abort();
    }
    const auto fromSsh = readKeyText(QString::fromLatin1(toOpenSshLine(key.value())));
    if (!fromSsh.ok() || fromSsh.value().modulus() != key.value().modulus()) {
        abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    checkRoundTrip(QString::fromLatin1(bytes, int(size)));
    checkRoundTrip(QString::fromUtf8(bytes, int(size)));
    return 0;
}
