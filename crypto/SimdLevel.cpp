#include "crypto/SimdLevel.h"

#include <QtGlobal>

#include <atomic>

namespace envelope_internal {
namespace {

SimdLevel detect()
{
#if defined(Q_PROCESSOR_X86_64)
    // GCC's and clang's test also ask the system whether it saves the vector
    // registers (XGETBV), so AVX2 is only used where it works.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return SimdLevel::Avx2;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return SimdLevel::Ssse3;
    }
#endif
    return SimdLevel::Scalar;
}

std::atomic<int>& active()
{
    static std::atomic<int> level {static_cast<int>(supportedSimdLevel())};
    return level;
}

} // namespace

SimdLevel supportedSimdLevel()
{
    static const SimdLevel level = detect();
    return level;
}

SimdLevel activeSimdLevel()
{
    return static_cast<SimdLevel>(active().load(std::memory_order_relaxed));
}

SimdLevel useSimdLevel(SimdLevel wanted)
{
    const SimdLevel level
        = static_cast<int>(wanted) <= static_cast<int>(supportedSimdLevel()) ? wanted : supportedSimdLevel();
    active().store(static_cast<int>(level), std::memory_order_relaxed);
    return level;
}

const char* simdLevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Scalar:
        return "scalar";
    case SimdLevel::Ssse3:
        return "SSSE3";
    case SimdLevel::Avx2:
        return "AVX2";
    }
    return "scalar";
}

} // namespace envelope_internal
