// The kernels of each CPU path, and what every vector kernel follows. A module lists its
// kernels in one PathTable, indexed by CpuPath (core/cpu_features.h), with its scalar twin at
// CPU_PATH_SCALAR and empty entries where it has nothing of that path's own; it runs the
// entry of the path in use, or of the fastest path below it that has one. Kernels carry their
// instruction sets as CPU_TARGET attributes, so one build runs on every x86-64 processor and
// the path decides what may be called.
//
// Kernels that use 256- or 512-bit registers leave them with their upper halves zeroed
// (UpperStateClear) whatever the compiler makes of their ends: ordinary SSE code that the host
// runs next would otherwise run a third slower on processors that track those halves.
#pragma once

#include "core/cpu_features.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define CPU_PATHS_X86 1
#include <immintrin.h>
// The instruction sets a function may use, as the compiler's names: "ssse3", "avx2",
// "avx512f,avx512bw,avx512vbmi".
#define CPU_TARGET(sets) __attribute__((target(sets)))
#else
#define CPU_PATHS_X86 0
#define CPU_TARGET(sets)
#endif

// One module's kernels by path: Entry is a pointer (to a set of kernels or a function), null
// where the module has no kernels of that path.
template <typename Entry>
struct PathTable {
  Entry entry[CPU_PATH_COUNT];

  // The entry of exactly this path; null where there is none or the processor does not run it.
  Entry of(int path) const {
    return path >= 0 && path < CPU_PATH_COUNT && cpu_path_runs(path) ? entry[path] : Entry();
  }
  // The path whose entry runs now: the path in use, or the fastest below it with an entry.
  int path_in_use() const {
    int path = cpu_path();
    while (path > CPU_PATH_SCALAR && !entry[path]) --path;
    return path;
  }
  Entry in_use() const { return entry[path_in_use()]; }
  // Bit (1 << path) for each path with an entry of its own that this processor runs.
  unsigned paths_available() const {
    unsigned paths = 0;
    for (int path = 0; path < CPU_PATH_COUNT; ++path)
      if (of(path)) paths |= 1u << path;
    return paths;
  }
};

#if CPU_PATHS_X86
// Declared first in an AVX or AVX-512 kernel: zeroes the upper halves of the vector registers
// when the kernel returns, after any call it ends with (which is then no tail call).
struct UpperStateClear {
  UpperStateClear() = default;
  UpperStateClear(const UpperStateClear&) = delete;
  UpperStateClear& operator=(const UpperStateClear&) = delete;
  CPU_TARGET("avx") __attribute__((always_inline)) ~UpperStateClear() { _mm256_zeroupper(); }
};

CPU_TARGET("avx") inline void zero_upper_halves() { _mm256_zeroupper(); }
#endif

// For code outside the kernels that calls into other vector code (a library's AVX routines):
// zeroes the upper halves of the vector registers where the processor has them, so that the
// host's SSE code after it runs at full speed. Does nothing elsewhere.
inline void clear_upper_vector_state() {
#if CPU_PATHS_X86
  if (cpu_has(CPU_AVX)) zero_upper_halves();
#endif
}

// For tests and benchmarks: selects a path for a scope (ok says whether the processor runs it)
// and puts back the path in use before.
class CpuPathScope {
 public:
  explicit CpuPathScope(int path) : before_(cpu_path()), ok(select_cpu_path(path)) {}
  CpuPathScope(const CpuPathScope&) = delete;
  CpuPathScope& operator=(const CpuPathScope&) = delete;
  ~CpuPathScope() { select_cpu_path(before_); }

 private:
  int before_;

 public:
  const bool ok;
};
