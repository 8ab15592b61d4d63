#pragma once

#include <cstddef>
#include <functional>

// Fills a buffer with random bytes and says whether it could. What draws at
// random (the passphrase cipher's padding, the passphrase generators) takes
// one, so that a test can hand it chosen bytes or a failure; the program
// gives the system's secure generator.
using RandomSource = std::function<bool(unsigned char* buffer, std::size_t size)>;
