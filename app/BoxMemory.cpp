#include "app/BoxMemory.h"

#include <cstdlib>
#include <limits>

namespace {

// The memory that a box's document, its layout and the copies on the way in
// take for each character of a text, with room to spare: a paste of 8 million
// characters into the message box took 47 bytes a character at its peak, in
// one paragraph or in lines (Qt 5.15, offscreen).
constexpr qint64 kBytesPerCharacter = 64;

} // namespace

bool boxHasMemoryFor(qint64 characters)
{
    if (characters <= 0) {
        return true;
    }
    if (characters > std::numeric_limits<qint64>::max() / kBytesPerCharacter) {
        return false;
    }
    // Untouched, the block costs no memory, only address space, which is what
    // a limit counts; it is mapped and unmapped again at once.
    void* probe = std::malloc(size_t(characters * kBytesPerCharacter));
    if (!probe) {
        return false;
    }
    std::free(probe);
    return true;
}

QString notEnoughMemoryNotice()
{
    return QStringLiteral(
        "There is not enough memory for this text. \n Use the command-line program sealwise-cli for large texts.");
}
