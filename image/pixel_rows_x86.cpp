// The x86 vector kernels of the row conversions: byte swaps with pshufb (SSSE3) and, with AVX2,
// eight pixels at a time. Functions carry their
// instruction set as a target attribute, so one build runs on every x86-64 processor and the
// CPU check picks what may be called. Vector stores may run past a pixel's bytes but never
// past the row: each loop stops while a whole vector's room is left, and the scalar reference
// finishes the row. Elsewhere this file gives no kernels.
#include "image/pixel_rows.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))

#include <immintrin.h>

#include <cstring>

#include "core/cpu_features.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the vector row kernels assume little-endian pixels");

#define ROWS_SSSE3 __attribute__((target("ssse3")))
#define ROWS_AVX2 __attribute__((target("avx2")))

namespace image_detail {
namespace {

// Within each 16 bytes: four 3-byte pixels reversed (the last four bytes are junk), and four
// 4-byte pixels with their first and third bytes swapped.
ROWS_SSSE3 inline __m128i swap3_mask() { return _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15); }
ROWS_SSSE3 inline __m128i swap4_mask() { return _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15); }

using RowFunction = void (*)(uint8_t* __restrict, const uint8_t* __restrict, size_t);

// n pixels of kBytes bytes (3 or 4), four a step through one shuffle: a 16-byte load and store
// covers ceil(16 / kBytes) pixels, so that much room keeps both inside the row; the scalar
// row `tail` finishes it.
template <size_t kBytes>
ROWS_SSSE3 inline void shuffle_rows_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n,
                                          __m128i mask, RowFunction tail) {
  constexpr size_t room = (16 + kBytes - 1) / kBytes;
  size_t i = 0;
  for (; i + room <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kBytes * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kBytes * i), _mm_shuffle_epi8(v, mask));
  }
  tail(dst + kBytes * i, src + kBytes * i, n - i);
}

ROWS_SSSE3 void bgr_to_rgb_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  shuffle_rows_ssse3<3>(dst, src, n, swap3_mask(), bgr_to_rgb_row_scalar);
}

ROWS_SSSE3 void bgra_to_rgba_ssse3(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  shuffle_rows_ssse3<4>(dst, src, n, swap4_mask(), bgra_to_rgba_row_scalar);
}

// 24 bytes of pixels spread to 12 in each 128-bit half, and back.
ROWS_AVX2 inline __m256i spread24(__m256i v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6)); }
ROWS_AVX2 inline __m256i gather24(__m256i v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)); }

ROWS_AVX2 void bgr_to_rgb_avx2(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const __m256i mask = _mm256_broadcastsi128_si256(swap3_mask());
  size_t i = 0;
  // Eight pixels a step, loaded and stored as 32 bytes: 11 pixels of room.
  for (; i + 11 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 3 * i));
    const __m256i rgb = gather24(_mm256_shuffle_epi8(spread24(v), mask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 3 * i), rgb);
  }
  bgr_to_rgb_ssse3(dst + 3 * i, src + 3 * i, n - i);
}

ROWS_AVX2 void bgra_to_rgba_avx2(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  const __m256i mask = _mm256_broadcastsi128_si256(swap4_mask());
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i), _mm256_shuffle_epi8(v, mask));
  }
  bgra_to_rgba_row_scalar(dst + 4 * i, src + 4 * i, n - i);
}

// Eight table entries joined into three 8-byte stores, the eight indices read as one word: a
// third of the stores of the scalar row, and no store that straddles the next pixel.
void palette_by_eight(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n, const uint32_t* table) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8, dst += 24) {
    uint64_t k;
    std::memcpy(&k, idx + i, 8);
    const uint64_t a = table[k & 255], b = table[(k >> 8) & 255], c = table[(k >> 16) & 255],
                   d = table[(k >> 24) & 255], e = table[(k >> 32) & 255], f = table[(k >> 40) & 255],
                   g = table[(k >> 48) & 255], h = table[k >> 56];
    const uint64_t w0 = a | b << 24 | c << 48;
    const uint64_t w1 = c >> 16 | d << 8 | e << 32 | f << 56;
    const uint64_t w2 = f >> 8 | g << 16 | h << 40;
    std::memcpy(dst, &w0, 8);
    std::memcpy(dst + 8, &w1, 8);
    std::memcpy(dst + 16, &w2, 8);
  }
  palette_row_scalar(dst, idx + i, n - i, table);
}

const RowKernels kSsse3 = {bgr_to_rgb_ssse3, bgra_to_rgba_ssse3, palette_by_eight};
// The colour table is looked up with scalar loads on every path: on the processors measured, a
// gather of eight entries took twice as long, and four lookups put together for one shuffle no
// less than palette_by_eight.
const RowKernels kAvx2 = {bgr_to_rgb_avx2, bgra_to_rgba_avx2, palette_by_eight};

}  // namespace

const RowKernels* ssse3_row_kernels() { return cpu_has(CPU_SSSE3) ? &kSsse3 : nullptr; }
const RowKernels* avx2_row_kernels() { return cpu_has(CPU_AVX2) ? &kAvx2 : nullptr; }

}  // namespace image_detail

#else

namespace image_detail {
const RowKernels* ssse3_row_kernels() { return nullptr; }
const RowKernels* avx2_row_kernels() { return nullptr; }
}  // namespace image_detail

#endif
