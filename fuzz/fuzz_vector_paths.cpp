// The vector loops against the scalar loops they stand in for, on arbitrary
// bytes cut into pieces of arbitrary sizes: the lenient Base64 decoder, the
// UTF-8 check and the UTF-8 decoder must give the same bytes and the same
// answers at every level this processor has. Any difference stops the run.
#include "crypto/Base64Stream.h"
#include "crypto/SimdLevel.h"
#include "crypto/Utf8Simd.h"
#include "crypto/Utf8Stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace envelope_internal;

namespace {

struct Answers
{
    std::basic_string<unsigned char> base64;
    bool base64EndsWhole = false;
    std::vector<qint64> checked; // each piece's answer, the end's, the error's place
    std::u16string decoded;
    std::vector<qint64> decodedAnswers;
    bool operator==(const Answers& other) const
    {
        return base64 == other.base64 && base64EndsWhole == other.base64EndsWhole && checked == other.checked
            && decoded == other.decoded && decodedAnswers == other.decodedAnswers;
    }
};

Answers run(SimdLevel level, const unsigned char* text, size_t size, size_t piece)
{
    useSimdLevel(level);
    Answers answers;
    LenientBase64Decoder base64;
    Utf8StreamChecker checker;
    Utf8ToUtf16Decoder decoder;
    for (size_t at = 0; at < size; at += piece) {
        const size_t length = std::min(piece, size - at);
        // Exactly the promised room, on the heap, so that a write past it is reported.
        const std::unique_ptr<unsigned char[]> bytes(
            new unsigned char[LenientBase64Decoder::maxOutput(qint64(length))]);
        const qint64 written = base64.decode(reinterpret_cast<const char*>(text + at), qint64(length), bytes.get());
        answers.base64.append(bytes.get(), size_t(written));
        answers.checked.push_back(checker.feed(text + at, qint64(length)));
        const std::unique_ptr<char16_t[]> units(new char16_t[Utf8ToUtf16Decoder::maxOutput(qint64(length))]);
        const qint64 decoded = decoder.decode(text + at, qint64(length), units.get());
        answers.decodedAnswers.push_back(decoded);
        if (decoded > 0) {
            answers.decoded.append(units.get(), size_t(decoded));
        }
    }
    answers.base64EndsWhole = base64.endsWhole();
    answers.checked.push_back(checker.finish());
    answers.checked.push_back(checker.errorOffset());
    answers.decodedAnswers.push_back(decoder.finish());
    // The vector check alone, over the whole input.
    answers.checked.push_back(level == SimdLevel::Scalar ? answers.checked[answers.checked.size() - 2]
                                                         : utf8_simd::isWholeUtf8(level, text, qint64(size)));
    return answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t piece = 1 + data[0] % 64 * (data[0] >= 128 ? 97 : 1); // 1..64, or up to a few KiB
    const unsigned char* const text = data + 1;
    const size_t length = size - 1;
    const Answers scalar = run(SimdLevel::Scalar, text, length, piece);
    for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
        if (static_cast<int>(level) <= static_cast<int>(supportedSimdLevel())
            && !(run(level, text, length, piece) == scalar)) {
            std::abort();
        }
    }
    return 0;
}
