// The one CPU check: the compiler's CPU model query, read on the first call into a function
// local (initialised once, thread-safe), so no path asks the processor at start-up or twice.
#include "core/cpu_features.h"

namespace {

struct Features {
  bool sse2, ssse3, avx2, bmi2, avx512_vbmi;
};

Features ask_processor() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_cpu_init();
  return {__builtin_cpu_supports("sse2") != 0, __builtin_cpu_supports("ssse3") != 0,
          __builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("bmi2") != 0,
          __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vbmi")};
#else
  return {false, false, false, false, false};
#endif
}

}  // namespace

bool cpu_has(CpuFeature feature) {
  static const Features features = ask_processor();
  switch (feature) {
    case CPU_SSE2: return features.sse2;
    case CPU_SSSE3: return features.ssse3;
    case CPU_AVX2: return features.avx2;
    case CPU_BMI2: return features.bmi2;
    case CPU_AVX512_VBMI: return features.avx512_vbmi;
  }
  return false;
}
