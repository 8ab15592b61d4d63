// Opens arbitrary texts as envelopes, and checks that whatever is sealed opens again.
#include "crypto/Envelope.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t passwordLength = data[0] % 16 < size - 1 ? data[0] % 16 : size - 1;
    const QString password = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(passwordLength));
    const char* rest = reinterpret_cast<const char*>(data + 1 + passwordLength);
    const int restLength = int(size - 1 - passwordLength);

    // As Latin-1 every byte is one character; as UTF-8 characters above U+00FF appear.
    (void)openEnvelope(password, QString::fromLatin1(rest, restLength));
    (void)openEnvelope(password, QString::fromUtf8(rest, restLength));

    const QString plaintext = QString::fromUtf8(rest, restLength);
    // Texts decoded by Qt hold no unpaired surrogate, so sealing them succeeds.
    const auto sealed = sealEnvelope(password, plaintext);
    if (!sealed.ok()) {
        abort();
    }
    const auto opened = openEnvelope(password, sealed.value());
    if (!opened.ok() || opened.value() != plaintext) {
        abort();
    }
    return 0;
}
