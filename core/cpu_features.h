// The processor's vector instruction sets, for every SIMD path of the system (DXT decoding,
// normal maps, the image readers' row conversions): asked once, on the first question (never
// during static initialisation), and kept.
#pragma once

enum CpuFeature {
  CPU_SSE2,
  CPU_SSSE3,
  CPU_AVX2,
  CPU_BMI2,         // shifts and bit-field extracts that take their count from any register
  CPU_AVX512_VBMI,  // AVX-512 F, BW and VBMI: byte permutes across a whole 512-bit register
};

// Whether the processor runs the instruction set; false on processors that are not x86 and
// with compilers that cannot ask.
bool cpu_has(CpuFeature feature);
