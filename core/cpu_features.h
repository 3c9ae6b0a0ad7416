// The processor's vector instruction sets, for every SIMD path of the system (DXT decoding,
// normal maps, the image readers' row conversions, GIF and PCX decoding): asked once, on the
// first question (never during static initialisation), and kept. Also the one choice of CPU
// path that all of them follow, and its override for tests and benchmarks; core/cpu_paths.h
// has the tables that turn the path into each module's kernels.
#pragma once

enum CpuFeature {
  CPU_SSE2,
  CPU_SSSE3,
  CPU_AVX,          // 256-bit registers; also what vzeroupper needs
  CPU_AVX2,
  CPU_BMI2,         // shifts and bit-field extracts that take their count from any register
  CPU_AVX512_VBMI,  // AVX-512 F, BW and VBMI: byte permutes across a whole 512-bit register
};

// Whether the processor runs the instruction set; false on processors that are not x86 and
// with compilers that cannot ask.
bool cpu_has(CpuFeature feature);

// The CPU paths, slowest first. Each needs the instruction sets of the ones before it and its
// own: SSE2; SSSE3; AVX2 with BMI2 (what every AVX2 processor has); AVX-512 F, BW and VBMI. A
// module builds kernels for some of them; on any path it runs the kernels of the fastest path
// it has at or below it. Every path gives the same bytes as the scalar one.
enum CpuPath : int {
  CPU_PATH_SCALAR = 0,
  CPU_PATH_SSE2 = 1,
  CPU_PATH_SSSE3 = 2,
  CPU_PATH_AVX2 = 3,
  CPU_PATH_AVX512_VBMI = 4,
  CPU_PATH_COUNT = 5,
};

// Whether this processor runs the path (the scalar path always; an unknown one never).
bool cpu_path_runs(int path);
// The fastest path this processor runs.
int fastest_cpu_path();
// The path in use for the whole process: fastest_cpu_path(), chosen on the first call, until
// select_cpu_path changes it.
int cpu_path();
// Makes a path the one in use from now on, for tests and benchmarks that run every path in one
// process; false (nothing changed) when the processor does not run it. Calls racing a change
// see the old path or the new, which give the same bytes.
bool select_cpu_path(int path);
// "scalar", "sse2", "ssse3", "avx2", "avx512vbmi"; "unknown" for anything else.
const char* cpu_path_name(int path);
