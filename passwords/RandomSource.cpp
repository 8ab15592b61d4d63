#include "passwords/RandomSource.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

RandomSource systemRandomSource()
{
    return [](unsigned char* buffer, std::size_t size) {
        if (size > static_cast<std::size_t>(INT_MAX)) {
            return false;
        }
        ERR_clear_error();
        return RAND_bytes(buffer, static_cast<int>(size)) == 1;
    };
}

std::optional<quint32> uniformBelow(quint32 bound, const RandomSource& random)
{
    if (bound == 0) {
        return std::nullopt;
    }
    const quint32 largest = bound - 1;
    int bits = 0;
    while (bits < 32 && (largest >> bits) != 0) {
        ++bits;
    }
    if (bits == 0) {
        return 0; // a single choice needs no randomness
    }
    const std::size_t bytes = (static_cast<std::size_t>(bits) + 7) / 8;
    const quint32 mask = bits == 32 ? 0xffffffffu : ((quint32(1) << bits) - 1);
    // At least half of the masked values are below bound, so this ends quickly unless the source is
    // broken; a source that never yields an acceptable value is treated as failed rather than spun on.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned char buffer[4] = {};
        if (!random(buffer, bytes)) {
            return std::nullopt;
        }
        quint32 value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            value = (value << 8) | buffer[i];
        }
        value &= mask;
        if (value <= largest) {
            return value;
        }
    }
    return std::nullopt;
}
