#pragma once
// The 256-bit variants of the pixel loops: compiled for processors that have them (functions
// marked WIDE) and chosen at run time with wideVectorsAvailable(); every caller keeps its 128-bit
// path as the fallback. Private to the display library's pixel code.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VELUNA_WIDE 1
#define WIDE __attribute__((target("avx2")))
#endif

namespace veluna::pixel {

// Whether this processor runs the WIDE functions.
inline bool wideVectorsAvailable() {
#if defined(VELUNA_WIDE)
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

} // namespace veluna::pixel
