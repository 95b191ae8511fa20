// Kernels that gain from wide vector registers are compiled for AVX-512, AVX2 and the base
// instruction set, and the loader picks the widest the machine has. Floating-point
// contraction is off for the whole project, so every clone computes the same values.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KOVRA_WIDE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#define KOVRA_ALWAYS_INLINE __attribute__((always_inline)) inline
#define KOVRA_ALWAYS_INLINE_LAMBDA __attribute__((always_inline))
#else
#define KOVRA_WIDE_CLONES
#define KOVRA_ALWAYS_INLINE inline
#define KOVRA_ALWAYS_INLINE_LAMBDA
#endif
