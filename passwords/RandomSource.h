#pragma once

#include <QtGlobal>

#include <cstddef>
#include <functional>
#include <optional>

// Fills a buffer with random bytes and says whether it could. Generators take one, so that a test
// can hand them chosen bytes; the program uses OpenSSL's secure generator.
using RandomSource = std::function<bool(unsigned char* buffer, std::size_t size)>;

// OpenSSL's RAND_bytes.
RandomSource systemRandomSource();

// A number in [0, bound), every value equally likely: the fewest whole bytes that can hold bound - 1
// are drawn, masked to the bits it needs, and drawn again while the result is bound or more (so no
// value is favoured, as one taken modulo bound would be). Nothing when bound is 0 or the source fails.
std::optional<quint32> uniformBelow(quint32 bound, const RandomSource& random);
