// What the processor reports of the vector registers' upper halves: XGETBV with ECX = 1 (the
// XINUSE bits) says which state components are not in their initial configuration. Bit 2 is
// the upper halves of YMM0-15, bit 6 those of ZMM0-15: set after AVX or AVX-512 code that did
// not end with vzeroupper, which makes ordinary SSE code after it slower. (Bit 7, ZMM16-31, is
// left alone by vzeroupper and costs SSE code nothing.)
#pragma once

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define VECTOR_STATE_X86 1
#endif

namespace vector_state {

constexpr uint64_t kUpperYmm = uint64_t(1) << 2;
constexpr uint64_t kUpperZmm = uint64_t(1) << 6;

// Whether the processor answers XGETBV with ECX = 1: the OS enabled XSAVE (CPUID.1:ECX bit 27)
// and CPUID.(EAX=0DH,ECX=1):EAX bit 2.
inline bool xinuse_available() {
#ifdef VECTOR_STATE_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27))) return false;
  if (__get_cpuid_max(0, nullptr) < 0xD) return false;
  __cpuid_count(0xD, 1, a, b, c, d);
  return (a & (1u << 2)) != 0;
#else
  return false;
#endif
}

// The XINUSE bits; 0 where xinuse_available() is false. Inlined, so that nothing runs between
// the call under test and the question.
__attribute__((always_inline)) inline uint64_t xinuse() {
#ifdef VECTOR_STATE_X86
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1));
  return uint64_t(hi) << 32 | lo;
#else
  return 0;
#endif
}

// The bits that slow SSE code down.
inline uint64_t dirty_upper_state(uint64_t bits) { return bits & (kUpperYmm | kUpperZmm); }

}  // namespace vector_state
