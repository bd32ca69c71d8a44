// What depends on the compiler and the processor, in one place: the processor macros, the
// attributes that steer inlining and code generation, the intrinsic headers, and the run-time
// check for AVX2. Everything else in morvel is standard C++ and uses these names only.
//
// Macros:
//   MORVEL_X86_64          defined on 64-bit x86 (every such processor has SSE2)
//   MORVEL_SSE2            defined where SSE2 intrinsics may be used (64-bit x86, or 32-bit x86
//                          built with SSE2 arithmetic)
//   MORVEL_ALWAYS_INLINE   on an inline function: always inline it (the hot reading paths
//                          are small pieces that must melt into one loop)
//   MORVEL_FLATTEN         on a function: inline every call inside it
//   MORVEL_NEVER_INLINE    on a function: never inline it, not even into a flattened one (for
//                          rare paths that would crowd the registers of a hot loop)
//   MORVEL_AVX2            defined where code for AVX2 processors is compiled beside the
//                          portable code (GCC and Clang on x86-64)
//   MORVEL_TARGET_AVX2     (with MORVEL_AVX2) on a function: compile it for x86-64 processors
//                          with AVX2, BMI1, BMI2 and POPCNT (made since 2013-2015); call it
//                          only if has_avx2()
//   MORVEL_PREFETCH(p)     a hint to bring the cache line at p into the caches (nothing
//                          where the compiler has no such hint)
//   MORVEL_PRINTF(f, a)    on a printf-like function whose format is parameter f and whose
//                          values start at parameter a: check its calls as printf's
//
// GCC and Clang (also MinGW-w64) are supported. Another compiler gets the portable fallbacks:
// plain inline functions, no AVX2 code and has_avx2() false, which read the same values.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define MORVEL_X86_64 1
#endif

#if defined(MORVEL_X86_64) || defined(__SSE2__)
#define MORVEL_SSE2 1
#include <emmintrin.h>
#endif

#if defined(__GNUC__)

#define MORVEL_ALWAYS_INLINE [[gnu::always_inline]] inline
#define MORVEL_FLATTEN [[gnu::flatten]]
#define MORVEL_NEVER_INLINE [[gnu::noinline]]
#define MORVEL_PREFETCH(p) __builtin_prefetch(p)
// MinGW's C++ runtime formats with its own C99 printf (%zu, %a), not the system's.
#if defined(__MINGW32__)
#define MORVEL_PRINTF(f, a) [[gnu::format(gnu_printf, f, a)]]
#else
#define MORVEL_PRINTF(f, a) [[gnu::format(printf, f, a)]]
#endif
#if defined(MORVEL_X86_64)
#include <immintrin.h>
#define MORVEL_TARGET_AVX2 [[gnu::target("avx2,bmi,bmi2,popcnt")]]
#define MORVEL_AVX2 1
#endif

#else

#define MORVEL_ALWAYS_INLINE inline
#define MORVEL_FLATTEN
#define MORVEL_NEVER_INLINE
#define MORVEL_PREFETCH(p) ((void)(p))
#define MORVEL_PRINTF(f, a)

#endif

namespace morvel {

// The instructions a piece of reading code is compiled for: those of any processor the build
// targets, or (only where MORVEL_AVX2 is defined) those of processors with AVX2.
enum class Isa : std::uint8_t { portable, avx2 };

// Whether this processor runs the code marked MORVEL_TARGET_AVX2.
inline bool has_avx2() noexcept {
#if defined(MORVEL_AVX2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

}  // namespace morvel
