// The x86 vector kernels of the row conversions: byte swaps with pshufb (SSSE3) and, with AVX2,
// eight pixels at a time; with AVX-512 VBMI the colour table held in registers, 64 pixels at a
// time. With AVX2 there is also a streaming set for pictures too large to stay in the caches:
// the same conversions written with non-temporal stores, as libc's memcpy writes large copies.
// Each kernel is named for its conversion and the instruction set it needs, and is listed by
// its path in image/pixel_rows.cpp beside the scalar twin it must match. Vector stores may run
// past a pixel's bytes but never past the row: each loop stops while a whole vector's room is
// left, and a narrower kernel finishes the row: the scalar twin after the SSSE3 kernels, the
// AVX2 swap of 4-byte pixels and the AVX2 table lookups; the SSSE3 kernel after the AVX2 swap
// of 3-byte pixels and the AVX2 planes; the AVX2 kernel after the AVX-512 table lookup and
// around the streamed lines. Kernels that use 256- or 512-bit registers clear their upper
// halves on the way out (core/cpu_paths.h). Elsewhere than x86 this file gives no kernels.
#include "image/pixel_rows.h"

#include "core/cpu_paths.h"

#if CPU_PATHS_X86

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the vector row kernels assume little-endian pixels");

namespace image_detail {
namespace {

// Within each 16 bytes: four 3-byte pixels reversed (the last four bytes are junk), and four
// 4-byte pixels with their first and third bytes swapped.
CPU_TARGET("ssse3") inline __m128i swap3_mask() { return _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15); }
CPU_TARGET("ssse3") inline __m128i swap4_mask() { return _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15); }

using RowFunction = void (*)(uint8_t* __restrict, const uint8_t* __restrict, size_t);

// n pixels of kBytes bytes (3 or 4), four a step through one shuffle: a 16-byte load and store
// covers ceil(16 / kBytes) pixels, so that much room keeps both inside the row; the scalar
// row `tail` finishes it.
template <size_t kBytes>
CPU_TARGET("ssse3") inline void shuffle_rows_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n,
                                          __m128i mask, RowFunction tail) {
  constexpr size_t room = (16 + kBytes - 1) / kBytes;
  size_t i = 0;
  for (; i + room <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kBytes * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kBytes * i), _mm_shuffle_epi8(v, mask));
  }
  tail(dst + kBytes * i, src + kBytes * i, n - i);
}

CPU_TARGET("ssse3") void bgr_to_rgb_row_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  shuffle_rows_ssse3<3>(dst, src, n, swap3_mask(), bgr_to_rgb_row_scalar);
}

CPU_TARGET("ssse3") void bgra_to_rgba_row_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  shuffle_rows_ssse3<4>(dst, src, n, swap4_mask(), bgra_to_rgba_row_scalar);
}

// Pixels from three planes: output byte j of 16-byte piece k (of 48 for 16 pixels) is sample
// (16k + j) % 3 of pixel (16k + j) / 3. With AVX2 each 32-byte piece k (of 96 for 32 pixels) is
// shuffled from a 16-sample window of each plane held in both lanes, as pshufb reads within a
// lane: the piece's pixels, 32k / 3 to (32k + 31) / 3, lie in samples 8k to 8k + 15. A byte of
// a plane's mask is the sample's place in its window, or 0x80 (zero) where the byte is another
// plane's.
struct PlaneShuffles {
  uint8_t ssse3[3][3][16];  // [piece][plane][byte]
  uint8_t avx2[3][3][32];
};

constexpr PlaneShuffles make_plane_shuffles() {
  PlaneShuffles t{};
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 16; ++j) {
        const int q = 16 * k + j;
        t.ssse3[k][c][j] = uint8_t(q % 3 == c ? q / 3 : 0x80);
      }
      for (int j = 0; j < 32; ++j) {
        const int q = 32 * k + j;
        t.avx2[k][c][j] = uint8_t(q % 3 == c ? q / 3 - 8 * k : 0x80);
      }
    }
  return t;
}
constexpr PlaneShuffles kPlaneShuffles = make_plane_shuffles();

CPU_TARGET("ssse3") void planes_to_rgb_row_ssse3(uint8_t* __restrict dst, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                    size_t n) {
  __m128i mask[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) mask[k][c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPlaneShuffles.ssse3[k][c]));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vr, mask[k][0]), _mm_shuffle_epi8(vg, mask[k][1])),
                                     _mm_shuffle_epi8(vb, mask[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16 * k), v);
    }
  }
  planes_to_rgb_row_scalar(dst + 3 * i, r + i, g + i, b + i, n - i);
}

CPU_TARGET("avx2") void planes_to_rgb_row_avx2(uint8_t* __restrict dst, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                  size_t n) {
  const UpperStateClear clear;
  __m256i mask[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) mask[k][c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kPlaneShuffles.avx2[k][c]));
  const uint8_t* const plane[3] = {r, g, b};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 3; ++k) {
      __m256i v = _mm256_setzero_si256();
      for (int c = 0; c < 3; ++c) {
        const __m256i window =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane[c] + i + 8 * k)));
        v = _mm256_or_si256(v, _mm256_shuffle_epi8(window, mask[k][c]));
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * i + 32 * k), v);
    }
  }
  planes_to_rgb_row_ssse3(dst + 3 * i, r + i, g + i, b + i, n - i);
}

// 24 bytes of pixels spread to 12 in each 128-bit half, and back.
CPU_TARGET("avx2") inline __m256i spread24(__m256i v) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6));
}
CPU_TARGET("avx2") inline __m256i gather24(__m256i v) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

CPU_TARGET("avx2") void bgr_to_rgb_row_avx2(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const UpperStateClear clear;
  const __m256i mask = _mm256_broadcastsi128_si256(swap3_mask());
  size_t i = 0;
  // Eight pixels a step, loaded and stored as 32 bytes: 11 pixels of room.
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i));
    const __m256i rgb = gather24(_mm256_shuffle_epi8(spread24(v), mask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * i), rgb);
  }
  bgr_to_rgb_row_ssse3(dst + 3 * i, src + 3 * i, n - i);
}

CPU_TARGET("avx2") void bgra_to_rgba_row_avx2(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const UpperStateClear clear;
  const __m256i mask = _mm256_broadcastsi128_si256(swap4_mask());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(v, mask));
  }
  bgra_to_rgba_row_scalar(dst + 4 * i, src + 4 * i, n - i);
}

// The colour-table rows: eight indices read as two 32-bit words, each entry loaded as a 32-bit
// word into a vector lane, four lanes packed to 12 bytes by one shuffle and stored as 16 (the
// next four overwrite the spare bytes). Compilers turn the plain loop into wide code that runs
// three times slower, so the lanes are spelt out. A step stores 4 bytes past its 8 pixels:
// 2 pixels of room. The loop is one, over how a path gathers four entries into the lanes.
inline __m128i pack12_mask() { return _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1); }

// SSSE3: lanes joined by unpacks.
struct UnpackLookup {
  CPU_TARGET("ssse3") static inline __m128i entries4(const uint32_t* table, uint32_t k) {
    const __m128i a = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(table[k & 255])), _mm_cvtsi32_si128(int(table[(k >> 8) & 255])));
    const __m128i b = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(table[(k >> 16) & 255])), _mm_cvtsi32_si128(int(table[k >> 24])));
    return _mm_unpacklo_epi64(a, b);
  }
  // The four entries of the indices in k, packed to their 12 bytes (the last four zero).
  CPU_TARGET("ssse3") static inline __m128i packed4(const uint32_t* table, uint32_t k, __m128i pack) {
    return _mm_shuffle_epi8(entries4(table, k), pack);
  }
};

// SSE4.1's inserts, which every AVX2 processor has: a lane loaded straight into place.
struct InsertLookup {
  CPU_TARGET("avx2") static inline __m128i entries4(const uint32_t* table, uint32_t k) {
    __m128i v = _mm_cvtsi32_si128(int(table[k & 255]));
    v = _mm_insert_epi32(v, int(table[(k >> 8) & 255]), 1);
    v = _mm_insert_epi32(v, int(table[(k >> 16) & 255]), 2);
    return _mm_insert_epi32(v, int(table[k >> 24]), 3);
  }
  CPU_TARGET("avx2") static inline __m128i packed4(const uint32_t* table, uint32_t k, __m128i pack) {
    return _mm_shuffle_epi8(entries4(table, k), pack);
  }
};

// The loop itself, inlined into each path's kernel, which gives it the instruction set.
template <typename Lookup>
__attribute__((always_inline)) inline void palette_rows(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n,
                                                        const uint32_t* table) {
  const __m128i pack = pack12_mask();
  size_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const uint32_t lo = load32(idx + i), hi = load32(idx + i + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), Lookup::packed4(table, lo, pack));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 12), Lookup::packed4(table, hi, pack));
  }
  if (i + 8 <= n) {  // a last whole eight, its second half stored as exactly 12 bytes
    const __m128i b = Lookup::packed4(table, load32(idx + i + 4), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), Lookup::packed4(table, load32(idx + i), pack));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 3 * i + 12), b);
    store32(dst + 3 * i + 20, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(b, 8))));
    i += 8;
  }
  palette_row_scalar(dst + 3 * i, idx + i, n - i, table);
}

CPU_TARGET("ssse3") void palette_row_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n,
                                           const uint32_t* table) {
  palette_rows<UnpackLookup>(dst, idx, n, table);
}

CPU_TARGET("avx2") void palette_row_avx2(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n,
                                         const uint32_t* table) {
  const UpperStateClear clear;
  palette_rows<InsertLookup>(dst, idx, n, table);
}

// The streaming kernels. Non-temporal stores must be whole aligned vectors, and a cache line
// written partly by them and partly by ordinary stores costs more than the stores save (half
// the gain went with it). So each row starts with the ordinary kernel up to the first pixel
// whose output starts a 64-byte line (pixels of 3 bytes reach every alignment, as 3 * 43 is
// 1 modulo 64), streams whole lines, and leaves the rest to the ordinary kernel. Rows too
// short to reach a stretch of lines are written the ordinary way. The set's fence, once after
// the last row, orders the streamed bytes before the picture is handed on.

// Pixels of 3 bytes from dst to the first one whose output starts a 64-byte line.
inline size_t pixels_to_line(const uint8_t* dst) { return ((64 - (uintptr_t(dst) & 63)) * 43) & 63; }

// Whether the output lies just ahead of the input within a 4 KiB page (by less than 256 bytes):
// the loads then wait on the streamed stores, whose addresses they match modulo 4096, and the
// row took half again as long as written the ordinary way. Rows that go on at the same pace as
// their input (the byte swaps) check it.
inline bool trails_aliasing_stores(const uint8_t* dst, const uint8_t* src) {
  return ((uintptr_t(dst) - uintptr_t(src)) & 4095) < 256;
}

// 32 pixels a step: four 8-pixel swaps of 24 bytes joined into three aligned 32-byte stores;
// steps go in pairs, three lines.
CPU_TARGET("avx2") void bgr_to_rgb_row_avx2_stream(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const UpperStateClear clear;
  const size_t head = pixels_to_line(dst);
  if (n < head + 64 || trails_aliasing_stores(dst, src)) {
    bgr_to_rgb_row_avx2(dst, src, n);
    return;
  }
  bgr_to_rgb_row_avx2(dst, src, head);
  const __m256i mask = _mm256_broadcastsi128_si256(swap3_mask());
  const __m256i first = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1), second_low = _mm256_setr_epi32(2, 3, 4, 5, 0, 0, 0, 0),
                second_high = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 3), third_low = _mm256_setr_epi32(4, 5, 0, 0, 0, 0, 0, 0),
                third_high = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 4, 5);
  // The last eight pixels of a step are loaded from byte 64, so that a step reads its own 96
  // bytes only and every whole step of the row streams.
  const __m256i spread_last = _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
  size_t i = head;
  for (const size_t lines_end = head + (n - head) / 64 * 64; i < lines_end; i += 32) {
    const uint8_t* s = src + 3 * i;
    __m256i p[4];
    for (int q = 0; q < 3; ++q)
      p[q] = gather24(_mm256_shuffle_epi8(spread24(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 24 * q))), mask));
    const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64));
    p[3] = gather24(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(last, spread_last), mask));
    __m256i* d = reinterpret_cast<__m256i*>(dst + 3 * i);
    _mm256_stream_si256(d, _mm256_blend_epi32(p[0], _mm256_permutevar8x32_epi32(p[1], first), 0xC0));
    _mm256_stream_si256(d + 1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(p[1], second_low),
                                                  _mm256_permutevar8x32_epi32(p[2], second_high), 0xF0));
    _mm256_stream_si256(d + 2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(p[2], third_low),
                                                  _mm256_permutevar8x32_epi32(p[3], third_high), 0xFC));
  }
  bgr_to_rgb_row_avx2(dst + 3 * i, src + 3 * i, n - i);
}

// 8 pixels a step, one aligned store each, two steps a line; rows whose pixels do not fall on
// 4-byte boundaries never align and go the ordinary way.
CPU_TARGET("avx2") void bgra_to_rgba_row_avx2_stream(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const UpperStateClear clear;
  const size_t head = ((64 - (uintptr_t(dst) & 63)) & 63) / 4;
  if ((uintptr_t(dst) & 3) || n < head + 64 || trails_aliasing_stores(dst, src)) {
    bgra_to_rgba_row_avx2(dst, src, n);
    return;
  }
  bgra_to_rgba_row_avx2(dst, src, head);
  const __m256i mask = _mm256_broadcastsi128_si256(swap4_mask());
  size_t i = head;
  for (const size_t lines_end = head + (n - head) / 16 * 16; i < lines_end; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(v, mask));
  }
  bgra_to_rgba_row_avx2(dst + 4 * i, src + 4 * i, n - i);
}

// 16 pixels a step: four packed 12-byte groups joined into three aligned 16-byte stores; steps
// go in fours, three lines.
CPU_TARGET("avx2") void palette_row_avx2_stream(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n,
                                                const uint32_t* table) {
  const UpperStateClear clear;
  const size_t head = pixels_to_line(dst);
  if (n < head + 64) {
    palette_row_avx2(dst, idx, n, table);
    return;
  }
  palette_row_avx2(dst, idx, head, table);
  const __m128i pack = pack12_mask();
  size_t i = head;
  for (const size_t lines_end = head + (n - head) / 64 * 64; i < lines_end; i += 16) {
    const __m128i a = InsertLookup::packed4(table, load32(idx + i), pack);
    const __m128i b = InsertLookup::packed4(table, load32(idx + i + 4), pack);
    const __m128i c = InsertLookup::packed4(table, load32(idx + i + 8), pack);
    const __m128i d = InsertLookup::packed4(table, load32(idx + i + 12), pack);
    __m128i* o = reinterpret_cast<__m128i*>(dst + 3 * i);
    _mm_stream_si128(o, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_stream_si128(o + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_stream_si128(o + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  palette_row_avx2(dst + 3 * i, idx + i, n - i, table);
}

void stream_fence() { _mm_sfence(); }

// Byte permutes that lay three planes of 64 samples (R, G, B) out as 192 bytes of pixels: for
// output byte j of 64-byte piece k, byte 64k + j is sample (64k + j) % 3 of pixel (64k + j) / 3.
// `from_rg` takes it from R (0-63) or G (64-127); where the sample is blue, `blue` has its mask
// bit and `from_b` its place in B.
struct Interleave {
  uint8_t from_rg[3][64];
  uint8_t from_b[3][64];
  uint64_t blue[3];
};

constexpr Interleave make_interleave() {
  Interleave t{};
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 64; ++j) {
      const int q = 64 * k + j, pixel = q / 3, sample = q % 3;
      t.from_rg[k][j] = uint8_t(sample == 1 ? 64 + pixel : pixel);
      t.from_b[k][j] = uint8_t(pixel);
      if (sample == 2) t.blue[k] |= uint64_t(1) << j;
    }
  return t;
}
constexpr Interleave kInterleave = make_interleave();

// 64 indices at a time, each sample's 256-entry plane held in four registers: two 128-byte
// permutes and a blend on the index's top bit look up a plane, two more permutes per 64 bytes
// interleave the three. Rows shorter than 128 pixels do not repay splitting the table.
CPU_TARGET("avx512f,avx512bw,avx512vbmi") void palette_row_avx512vbmi(uint8_t* __restrict dst, const uint8_t* __restrict idx,
                                                                      size_t n, const uint32_t* table) {
  const UpperStateClear clear;
  if (n < 128) {
    palette_row_avx2(dst, idx, n, table);
    return;
  }
  alignas(64) uint8_t planes[3][256];
  for (int e = 0; e < 256; ++e) {
    planes[0][e] = uint8_t(table[e]);
    planes[1][e] = uint8_t(table[e] >> 8);
    planes[2][e] = uint8_t(table[e] >> 16);
  }
  __m512i plane[3][4];
  for (int c = 0; c < 3; ++c)
    for (int q = 0; q < 4; ++q) plane[c][q] = _mm512_load_si512(planes[c] + 64 * q);
  __m512i from_rg[3], from_b[3];
  for (int k = 0; k < 3; ++k) {
    from_rg[k] = _mm512_loadu_si512(kInterleave.from_rg[k]);
    from_b[k] = _mm512_loadu_si512(kInterleave.from_b[k]);
  }
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i k = _mm512_loadu_si512(idx + i);
    const __mmask64 upper = _mm512_movepi8_mask(k);
    __m512i sample[3];
    for (int c = 0; c < 3; ++c)
      sample[c] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(plane[c][0], k, plane[c][1]),
                                         _mm512_permutex2var_epi8(plane[c][2], k, plane[c][3]));
    for (int q = 0; q < 3; ++q) {
      const __m512i rg = _mm512_permutex2var_epi8(sample[0], from_rg[q], sample[1]);
      const __m512i rgb = _mm512_mask_permutexvar_epi8(rg, __mmask64(kInterleave.blue[q]), from_b[q], sample[2]);
      _mm512_storeu_si512(dst + 3 * i + 64 * q, rgb);
    }
  }
  palette_row_avx2(dst + 3 * i, idx + i, n - i, table);
}

}  // namespace

// The sets of the paths, for image/pixel_rows.cpp's table.
extern const RowKernels kSsse3Rows, kAvx2Rows, kAvx2StreamingRows, kAvx512VbmiRows, kAvx512VbmiStreamingRows;

const RowKernels kSsse3Rows = {bgr_to_rgb_row_ssse3, bgra_to_rgba_row_ssse3, palette_row_ssse3, planes_to_rgb_row_ssse3,
                               no_fence};
// The colour table is looked up with scalar loads on every path: on the processors measured, a
// gather of eight entries took twice as long.
const RowKernels kAvx2Rows = {bgr_to_rgb_row_avx2, bgra_to_rgba_row_avx2, palette_row_avx2, planes_to_rgb_row_avx2,
                              no_fence};
const RowKernels kAvx2StreamingRows = {bgr_to_rgb_row_avx2_stream, bgra_to_rgba_row_avx2_stream,
                                       palette_row_avx2_stream, planes_to_rgb_row_avx2, stream_fence};
// The byte swaps stay AVX2's: they are bound by memory, not by the width of a shuffle. The
// table lookups keep up with a memcpy as they are, so the streaming set streams the swaps only.
const RowKernels kAvx512VbmiRows = {bgr_to_rgb_row_avx2, bgra_to_rgba_row_avx2, palette_row_avx512vbmi,
                                    planes_to_rgb_row_avx2, no_fence};
const RowKernels kAvx512VbmiStreamingRows = {bgr_to_rgb_row_avx2_stream, bgra_to_rgba_row_avx2_stream,
                                             palette_row_avx512vbmi, planes_to_rgb_row_avx2, stream_fence};

}  // namespace image_detail

#endif
