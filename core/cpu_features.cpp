// The one CPU check: the compiler's CPU model query, read on the first call into a function
// local (initialised once, thread-safe), so no path asks the processor at start-up or twice.
#include "core/cpu_features.h"

#include <atomic>

namespace {

struct Features {
  bool sse2, ssse3, avx, avx2, bmi2, avx512_vbmi;
};

Features ask_processor() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  return {__builtin_cpu_supports("sse2") != 0,
          __builtin_cpu_supports("ssse3") != 0,
          __builtin_cpu_supports("avx") != 0,
          __builtin_cpu_supports("avx2") != 0,
          __builtin_cpu_supports("bmi2") != 0,
          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vbmi")};
#else
  return {false, false, false, false, false, false};
#endif
}

// The path in use, -1 until the first question. Relaxed: every path gives the same bytes.
std::atomic<int> g_path{-1};

}  // namespace

bool cpu_has(CpuFeature feature) {
  static const Features features = ask_processor();
  switch (feature) {
    case CPU_SSE2: return features.sse2;
    case CPU_SSSE3: return features.ssse3;
    case CPU_AVX: return features.avx;
    case CPU_AVX2: return features.avx2;
    case CPU_BMI2: return features.bmi2;
    case CPU_AVX512_VBMI: return features.avx512_vbmi;
  }
  return false;
}

bool cpu_path_runs(int path) {
  switch (path) {
    case CPU_PATH_AVX512_VBMI:
      if (!cpu_has(CPU_AVX512_VBMI)) return false;
      [[fallthrough]];
    case CPU_PATH_AVX2:
      if (!cpu_has(CPU_AVX) || !cpu_has(CPU_AVX2) || !cpu_has(CPU_BMI2)) return false;
      [[fallthrough]];
    case CPU_PATH_SSSE3:
      if (!cpu_has(CPU_SSSE3)) return false;
      [[fallthrough]];
    case CPU_PATH_SSE2:
      if (!cpu_has(CPU_SSE2)) return false;
      [[fallthrough]];
    case CPU_PATH_SCALAR: return true;
    default: return false;
  }
}

int fastest_cpu_path() {
  static const int fastest = [] {
    int path = CPU_PATH_COUNT - 1;
    while (path > CPU_PATH_SCALAR && !cpu_path_runs(path)) --path;
    return path;
  }();
  return fastest;
}

int cpu_path() {
  int path = g_path.load(std::memory_order_relaxed);
  if (path < 0) {
    int unset = -1;
    path = fastest_cpu_path();
    if (!g_path.compare_exchange_strong(unset, path, std::memory_order_relaxed)) path = unset;
  }
  return path;
}

bool select_cpu_path(int path) {
  if (!cpu_path_runs(path)) return false;
  g_path.store(path, std::memory_order_relaxed);
  return true;
}

const char* cpu_path_name(int path) {
  static const char* const names[CPU_PATH_COUNT] = {"scalar", "sse2", "ssse3", "avx2", "avx512vbmi"};
  return path >= 0 && path < CPU_PATH_COUNT ? names[path] : "unknown";
}
