// The CPU check against what the instruction sets imply of each other, the one choice of CPU
// path, the path tables every module reads it through, and the clearing of the vector
// registers' upper halves.
#include "core/cpu_features.h"

#include <gtest/gtest.h>

#include "core/cpu_paths.h"
#include "support/vector_state.h"

TEST(CpuFeatures, LaterSetsImplyEarlierOnes) {
#if defined(__x86_64__)
  EXPECT_TRUE(cpu_has(CPU_SSE2));  // part of x86-64 itself
#endif
  EXPECT_TRUE(!cpu_has(CPU_AVX512_VBMI) || cpu_has(CPU_AVX2));
  EXPECT_TRUE(!cpu_has(CPU_AVX2) || cpu_has(CPU_AVX));
  EXPECT_TRUE(!cpu_has(CPU_AVX) || cpu_has(CPU_SSSE3));
  EXPECT_TRUE(!cpu_has(CPU_SSSE3) || cpu_has(CPU_SSE2));
}

TEST(CpuPaths, TheRunnablePathsAreTheFastestAndAllBelowIt) {
  const int fastest = fastest_cpu_path();
  EXPECT_EQ(cpu_path(), fastest) << "unless told otherwise, the fastest path runs";
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path)
    EXPECT_EQ(cpu_path_runs(path), path <= fastest) << cpu_path_name(path);
  EXPECT_FALSE(cpu_path_runs(-1));
  EXPECT_FALSE(cpu_path_runs(CPU_PATH_COUNT));
  EXPECT_EQ(cpu_path_runs(CPU_PATH_AVX2), cpu_has(CPU_AVX2) && cpu_has(CPU_BMI2) && cpu_has(CPU_SSSE3));
  EXPECT_EQ(cpu_path_runs(CPU_PATH_AVX512_VBMI), cpu_path_runs(CPU_PATH_AVX2) && cpu_has(CPU_AVX512_VBMI));
#if defined(__x86_64__)
  EXPECT_GE(fastest, CPU_PATH_SSE2);
#endif
  EXPECT_STREQ(cpu_path_name(CPU_PATH_SCALAR), "scalar");
  EXPECT_STREQ(cpu_path_name(CPU_PATH_AVX512_VBMI), "avx512vbmi");
  EXPECT_STREQ(cpu_path_name(CPU_PATH_COUNT), "unknown");
}

TEST(CpuPaths, SelectingAPathChangesWhatRunsUntilTheScopeEnds) {
  const int before = cpu_path();
  {
    const CpuPathScope scalar(CPU_PATH_SCALAR);
    EXPECT_TRUE(scalar.ok);
    EXPECT_EQ(cpu_path(), CPU_PATH_SCALAR);
    // Refusals change nothing.
    EXPECT_FALSE(select_cpu_path(-1));
    EXPECT_FALSE(select_cpu_path(CPU_PATH_COUNT));
    if (fastest_cpu_path() < CPU_PATH_COUNT - 1) {
      EXPECT_FALSE(select_cpu_path(CPU_PATH_COUNT - 1));
    }
    EXPECT_EQ(cpu_path(), CPU_PATH_SCALAR);
  }
  EXPECT_EQ(cpu_path(), before);
}

// A table with entries at some paths: each path runs its own entry or the nearest below it.
TEST(CpuPaths, ATableRunsTheNearestEntryAtOrBelowThePathInUse) {
  static const int scalar = 0, ssse3 = 2, vbmi = 4;
  const PathTable<const int*> table = {{&scalar, nullptr, &ssse3, nullptr, &vbmi}};
  const int expected_in_use[CPU_PATH_COUNT] = {0, 0, 2, 2, 4};
  unsigned available = 0;
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
    const CpuPathScope scope(path);
    if (!scope.ok) {
      EXPECT_EQ(table.of(path), nullptr);
      continue;
    }
    EXPECT_EQ(table.path_in_use(), expected_in_use[path]) << cpu_path_name(path);
    EXPECT_EQ(*table.in_use(), expected_in_use[path]) << cpu_path_name(path);
    EXPECT_EQ(table.of(path) != nullptr, path % 2 == 0) << cpu_path_name(path);
    if (path % 2 == 0) available |= 1u << path;
  }
  EXPECT_EQ(table.paths_available(), available);
}

// The helper for code that calls other vector code: after AVX code that left the upper halves
// dirty, they are clean again.
TEST(VectorState, ClearUpperVectorStateCleansWhatAvxLeft) {
  if (!vector_state::xinuse_available()) GTEST_SKIP() << "the processor does not report XINUSE";
#if CPU_PATHS_X86
  if (!cpu_has(CPU_AVX)) GTEST_SKIP() << "no AVX";
  // A 256-bit instruction the compiler does not see, so it adds no vzeroupper after it.
  __asm__ volatile("vpcmpeqd %%ymm15, %%ymm15, %%ymm15" ::: "xmm15");
  const uint64_t dirty = vector_state::xinuse();
  clear_upper_vector_state();
  const uint64_t clean = vector_state::xinuse();
  EXPECT_NE(vector_state::dirty_upper_state(dirty), 0u) << "the test's AVX code should have left the state dirty";
  EXPECT_EQ(vector_state::dirty_upper_state(clean), 0u) << std::hex << clean;
#endif
}
