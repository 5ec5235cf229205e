// The x86 vector intrinsics for the engine's hot loops. TOLVI_X86_VECTORS is 1 where the SSE, AVX and
// AVX-512 intrinsics can be used (each behind a target attribute and a check of the SimdLevel in use).
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// GCC 12 warns inside its own AVX-512 intrinsics, which start from an undefined vector on purpose.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define TOLVI_X86_VECTORS 1
#endif
