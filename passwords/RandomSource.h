#pragma once

#include "base/RandomSource.h"

#include <QtGlobal>

#include <optional>

// OpenSSL's RAND_bytes, for the generators.
RandomSource systemRandomSource();

// A number in [0, bound), every value equally likely: the fewest whole bytes that can hold bound - 1
// are drawn, masked to the bits it needs, and drawn again while the result is bound or more (so no
// value is favoured, as one taken modulo bound would be). Nothing when bound is 0 or the source fails.
std::optional<quint32> uniformBelow(quint32 bound, const RandomSource& random);
