// The CPU check against what the instruction sets imply of each other.
#include "core/cpu_features.h"

#include <gtest/gtest.h>

TEST(CpuFeatures, LaterSetsImplyEarlierOnes) {
#if defined(__x86_64__)
  EXPECT_TRUE(cpu_has(CPU_SSE2));  // part of x86-64 itself
#endif
  EXPECT_TRUE(!cpu_has(CPU_AVX512_VBMI) || cpu_has(CPU_AVX2));
  EXPECT_TRUE(!cpu_has(CPU_AVX2) || cpu_has(CPU_SSSE3));
  EXPECT_TRUE(!cpu_has(CPU_SSSE3) || cpu_has(CPU_SSE2));
}
