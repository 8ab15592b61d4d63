#pragma once

// Internal to crypto/ and to the tests: which vector instructions the Base64
// and UTF-8 loops use. Chosen once from what the processor and the system
// offer; the scalar loops are the reference that the vector ones must match
// byte for byte, and a test can ask for any level up to what is there.

namespace envelope_internal {

enum class SimdLevel
{
    Scalar, // portable C++, on every processor
    Ssse3, // 16 bytes a step (x86-64 with SSSE3: every such processor since about 2008)
    Avx2, // 32 bytes a step
};

// The best level this processor and system support.
SimdLevel supportedSimdLevel();

// The level the loops use now: the supported one, unless lowered.
SimdLevel activeSimdLevel();

// Lowers (or restores) the level the loops use, never above the supported
// one; returns the level now in use. For tests and benchmarks that compare
// the levels with each other; not meant to be changed while a loop runs.
SimdLevel useSimdLevel(SimdLevel wanted);

const char* simdLevelName(SimdLevel level);

} // namespace envelope_internal
