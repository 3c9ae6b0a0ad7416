// Height map to normal map: grey conversion, the window-gathering filter and the Sobel normal.
#include "texture/normal_map.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/cpu_paths.h"
#include "texture/texture.h"

namespace {

// A position outside 0..side-1 moved back inside: clamped, or wrapped by one side length (and
// then clamped, for windows reaching further than the image is wide).
inline int64_t border_position(int64_t p, uint32_t side, int border) {
  const int64_t n = side;
  if (border == BORDER_WRAP) {
    if (p < 0) p += n;
    else if (p >= n) p -= n;
  }
  return p < 0 ? 0 : (p >= n ? n - 1 : p);
}

// 255 x 4096 over the length of (gx, gy, 256), truncated: the normal scaled to 255 in 12-bit fixed
// point. Double precision, whose sqrt and division round exactly, is what fixes the result.
inline int32_t normal_scale(int32_t gx, int32_t gy) {
  return static_cast<int32_t>(1044480.0 / std::sqrt(double(gx) * gx + double(gy) * gy + 65536.0));
}

// normal_scale for n texels, two at a time where SSE2 is there (the same IEEE operations).
void normal_scales(const int32_t* gx, const int32_t* gy, int32_t* k, uint32_t n) {
  uint32_t x = 0;
#if defined(__SSE2__)
  const __m128d top = _mm_set1_pd(1044480.0), z2 = _mm_set1_pd(65536.0);
  for (; x + 4 <= n; x += 4) {
    const __m128i gx4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + x));
    const __m128i gy4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + x));
    const __m128d ax = _mm_cvtepi32_pd(gx4), bx = _mm_cvtepi32_pd(_mm_srli_si128(gx4, 8));
    const __m128d ay = _mm_cvtepi32_pd(gy4), by = _mm_cvtepi32_pd(_mm_srli_si128(gy4, 8));
    const __m128d la = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, ax), _mm_mul_pd(ay, ay)), z2));
    const __m128d lb = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(bx, bx), _mm_mul_pd(by, by)), z2));
    const __m128i ka = _mm_cvttpd_epi32(_mm_div_pd(top, la)), kb = _mm_cvttpd_epi32(_mm_div_pd(top, lb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k + x), _mm_unpacklo_epi64(ka, kb));
  }
#endif
  for (; x < n; ++x) k[x] = normal_scale(gx[x], gy[x]);
}

}  // namespace

int convert_to_grey(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components) {
  if (components < 3) return GREY_ERR_COMPONENTS;
  const size_t count = static_cast<size_t>(width) * height;
  uint8_t* grey = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  if (!grey) return GREY_ERR_MEMORY;
  const uint8_t* s = pixels;
  for (size_t i = 0; i < count; ++i, s += components)
    grey[i] = static_cast<uint8_t>((77 * s[0] + 151 * s[1] + 28 * s[2] + 128) >> 8);
  std::free(pixels);
  pixels = grey;
  components = 1;
  return GREY_OK;
}

uint32_t filter_neighbourhood(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                              NeighbourhoodCallback callback, uint32_t left, uint32_t up, uint32_t right,
                              uint32_t down, int border, uint32_t outWidth, uint32_t outHeight,
                              uint32_t outComponents, void* userData) {
  if (!pixels || !callback || !width || !height || !components || !outWidth || !outHeight || !outComponents)
    return 0;
  const size_t out_texels = static_cast<size_t>(outWidth) * outHeight;
  const size_t window_w = static_cast<size_t>(left) + right + 1, window_h = static_cast<size_t>(up) + down + 1;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(out_texels * outComponents));
  uint8_t* window = static_cast<uint8_t*>(std::malloc(window_w * window_h * components));
  if (!out || !window) {
    std::free(out);
    std::free(window);
    return 0;
  }
  std::memset(out, 0, out_texels * outComponents);
  const size_t c = components;
  size_t written = 0;
  for (uint32_t y = 0; y < height && written < out_texels; ++y) {
    for (uint32_t x = 0; x < width && written < out_texels; ++x) {
      uint8_t* w = window;
      for (int64_t row = int64_t(y) - up; row <= int64_t(y) + down; ++row) {
        const uint8_t* src_row = pixels + static_cast<size_t>(border_position(row, height, border)) * width * c;
        for (int64_t col = int64_t(x) - left; col <= int64_t(x) + right; ++col, w += c)
          std::memcpy(w, src_row + static_cast<size_t>(border_position(col, width, border)) * c, c);
      }
      written += callback(out + written * outComponents, window, userData);
    }
  }
  std::free(window);
  std::free(pixels);
  pixels = out;
  width = outWidth;
  height = outHeight;
  components = outComponents;
  return outComponents;
}

uint32_t sobel_normal(uint8_t* out, const uint8_t* w, void*) {
  const int32_t gx = (w[0] + 2 * w[3] + w[6]) - (w[2] + 2 * w[5] + w[8]);
  const int32_t gy = (w[0] + 2 * w[1] + w[2]) - (w[6] + 2 * w[7] + w[8]);
  const int32_t k = normal_scale(gx, gy);
  out[0] = static_cast<uint8_t>((k * gx + 1044480) >> 13);
  out[1] = static_cast<uint8_t>((k * gy + 1044480) >> 13);
  out[2] = static_cast<uint8_t>((k + 4080) >> 5);
  return 1;
}

namespace {

// One texel of the map from rows with a clamped column on each side (index 0 is column -1).
inline void normal_texel(const uint8_t* p, const uint8_t* c, const uint8_t* n, uint32_t x, uint8_t* out) {
  const int32_t gx = (p[x] + 2 * c[x] + n[x]) - (p[x + 2] + 2 * c[x + 2] + n[x + 2]);
  const int32_t gy = (p[x] - n[x]) + 2 * (p[x + 1] - n[x + 1]) + (p[x + 2] - n[x + 2]);
  const int32_t k = normal_scale(gx, gy);
  out[0] = static_cast<uint8_t>((k * gx + 1044480) >> 13);
  out[1] = static_cast<uint8_t>((k * gy + 1044480) >> 13);
  out[2] = static_cast<uint8_t>((k + 4080) >> 5);
}

// A row of the map, the scalar twin of the vector rows: column sums and differences once per
// column, then the gradients, the scales and the texels, each stage over the whole row.
void normal_row_scalar(const uint8_t* p, const uint8_t* c, const uint8_t* n, uint32_t w, int32_t* scratch,
                       uint8_t* out) {
  int32_t* __restrict sums = scratch;
  int32_t* __restrict diffs = sums + w + 2;
  int32_t* __restrict gx = diffs + w + 2;
  int32_t* __restrict gy = gx + w;
  int32_t* __restrict k = gy + w;
  for (uint32_t x = 0; x < w + 2; ++x) {
    sums[x] = p[x] + 2 * c[x] + n[x];
    diffs[x] = p[x] - n[x];
  }
  for (uint32_t x = 0; x < w; ++x) {
    gx[x] = sums[x] - sums[x + 2];
    gy[x] = diffs[x] + 2 * diffs[x + 1] + diffs[x + 2];
  }
  normal_scales(gx, gy, k, w);
  for (uint32_t x = 0; x < w; ++x, out += 3) {
    out[0] = static_cast<uint8_t>((k[x] * gx[x] + 1044480) >> 13);
    out[1] = static_cast<uint8_t>((k[x] * gy[x] + 1044480) >> 13);
    out[2] = static_cast<uint8_t>((k[x] + 4080) >> 5);
  }
}

#if CPU_PATHS_X86 && defined(__x86_64__)
// Eight heights as 32-bit lanes.
CPU_TARGET("avx2") inline __m256i load8(const uint8_t* q) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
}

// A row of the map with AVX2, eight texels at a time in 32-bit lanes, the scales in double
// precision as normal_scale has them. Texels are stored as 16-byte halves that run 4 bytes past
// their 12, so the vector loop stops with two texels or more left for the last store to run into.
CPU_TARGET("avx2") void normal_row_avx2(const uint8_t* p, const uint8_t* c, const uint8_t* n, uint32_t w, int32_t*,
                                        uint8_t* out) {
  const UpperStateClear clear;
  const __m256d top = _mm256_set1_pd(1044480.0);
  const __m256i bias = _mm256_set1_epi32(1044480), blue_bias = _mm256_set1_epi32(4080);
  const __m256i pack_rgb = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                            0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; x + 10 <= w; x += 8, out += 24) {
    const __m256i p0 = load8(p + x), p1 = load8(p + x + 1), p2 = load8(p + x + 2);
    const __m256i c0 = load8(c + x), c2 = load8(c + x + 2);
    const __m256i n0 = load8(n + x), n1 = load8(n + x + 1), n2 = load8(n + x + 2);
    const __m256i left = _mm256_add_epi32(_mm256_add_epi32(p0, n0), _mm256_add_epi32(c0, c0));
    const __m256i right = _mm256_add_epi32(_mm256_add_epi32(p2, n2), _mm256_add_epi32(c2, c2));
    const __m256i gx = _mm256_sub_epi32(left, right);
    const __m256i d1 = _mm256_sub_epi32(p1, n1);
    const __m256i gy = _mm256_add_epi32(_mm256_add_epi32(_mm256_sub_epi32(p0, n0), _mm256_sub_epi32(p2, n2)),
                                        _mm256_add_epi32(d1, d1));
    const __m256i sq = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(gx, gx), _mm256_mullo_epi32(gy, gy)),
                                        _mm256_set1_epi32(65536));
    const __m256d lo = _mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(sq)));
    const __m256d hi = _mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(sq, 1)));
    const __m256i k = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_div_pd(top, hi)),
                                       _mm256_cvttpd_epi32(_mm256_div_pd(top, lo)));
    const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(k, gx), bias), 13);
    const __m256i g = _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(k, gy), bias), 13);
    const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(k, blue_bias), 5);
    const __m256i rgb = _mm256_shuffle_epi8(
        _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(b, 16))), pack_rgb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(rgb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(rgb, 1));
  }
  for (; x < w; ++x, out += 3) normal_texel(p, c, n, x, out);
}
#endif

#if defined(__SSE2__)
// Four heights as 32-bit lanes.
inline __m128i load4(const uint8_t* q) {
  uint32_t v;
  std::memcpy(&v, q, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), zero), zero);
}

// a x b for 32-bit lanes whose values fit in 16 bits (SSE2 has no 32-bit multiply).
inline __m128i mul16(__m128i a, __m128i b) {
  const __m128i a16 = _mm_packs_epi32(a, a), b16 = _mm_packs_epi32(b, b);
  return _mm_unpacklo_epi16(_mm_mullo_epi16(a16, b16), _mm_mulhi_epi16(a16, b16));
}

// A row of the map with SSE2, four texels at a time; texels are stored as little-endian 32-bit
// words (x86), 3 bytes apart, so the vector loop stops with two texels or more left for the last
// store to run into.
void normal_row_sse2(const uint8_t* p, const uint8_t* c, const uint8_t* n, uint32_t w, int32_t*, uint8_t* out) {
  const __m128d top = _mm_set1_pd(1044480.0), z2 = _mm_set1_pd(65536.0);
  const __m128i bias = _mm_set1_epi32(1044480), blue_bias = _mm_set1_epi32(4080);
  uint32_t x = 0;
  for (; x + 6 <= w; x += 4, out += 12) {
    const __m128i p0 = load4(p + x), p1 = load4(p + x + 1), p2 = load4(p + x + 2);
    const __m128i c0 = load4(c + x), c2 = load4(c + x + 2);
    const __m128i n0 = load4(n + x), n1 = load4(n + x + 1), n2 = load4(n + x + 2);
    const __m128i gx = _mm_sub_epi32(_mm_add_epi32(_mm_add_epi32(p0, n0), _mm_add_epi32(c0, c0)),
                                     _mm_add_epi32(_mm_add_epi32(p2, n2), _mm_add_epi32(c2, c2)));
    const __m128i d1 = _mm_sub_epi32(p1, n1);
    const __m128i gy =
        _mm_add_epi32(_mm_add_epi32(_mm_sub_epi32(p0, n0), _mm_sub_epi32(p2, n2)), _mm_add_epi32(d1, d1));
    const __m128d ax = _mm_cvtepi32_pd(gx), bx = _mm_cvtepi32_pd(_mm_srli_si128(gx, 8));
    const __m128d ay = _mm_cvtepi32_pd(gy), by = _mm_cvtepi32_pd(_mm_srli_si128(gy, 8));
    const __m128d la = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(ax, ax), _mm_mul_pd(ay, ay)), z2));
    const __m128d lb = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(bx, bx), _mm_mul_pd(by, by)), z2));
    const __m128i k = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_div_pd(top, la)), _mm_cvttpd_epi32(_mm_div_pd(top, lb)));
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(mul16(k, gx), bias), 13);
    const __m128i g = _mm_srai_epi32(_mm_add_epi32(mul16(k, gy), bias), 13);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(k, blue_bias), 5);
    alignas(16) uint32_t texels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(texels),
                    _mm_or_si128(r, _mm_or_si128(_mm_slli_epi32(g, 8), _mm_slli_epi32(b, 16))));
    for (int i = 0; i < 4; ++i) std::memcpy(out + 3 * i, &texels[i], 4);
  }
  for (; x < w; ++x, out += 3) normal_texel(p, c, n, x, out);
}
#endif

using RowFunction = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int32_t*, uint8_t*);

#if CPU_PATHS_X86 && defined(__x86_64__)
const PathTable<RowFunction> kNormalRowPaths = {{normal_row_scalar, normal_row_sse2, nullptr, normal_row_avx2, nullptr}};
#elif defined(__SSE2__)
const PathTable<RowFunction> kNormalRowPaths = {{normal_row_scalar, normal_row_sse2}};
#else
const PathTable<RowFunction> kNormalRowPaths = {{normal_row_scalar}};
#endif

// A source row with its edge texels repeated on both sides.
inline void clamped_row(const uint8_t* row, uint32_t w, uint8_t* padded) {
  padded[0] = row[0];
  std::memcpy(padded + 1, row, w);
  padded[w + 1] = row[w - 1];
}

}  // namespace

uint32_t normal_map_paths_available() { return kNormalRowPaths.paths_available(); }

bool sobel_normal_map(const uint8_t* heights, uint32_t w, uint32_t h, uint8_t* out) {
  if (!w || !h) return false;
  const RowFunction row_fn = kNormalRowPaths.in_use();
  // Three padded source rows (reused in turn) and the portable row's stages.
  const size_t padded = size_t(w) + 2;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(3 * padded + 16));
  int32_t* scratch = static_cast<int32_t*>(std::malloc((5 * size_t(w) + 4) * sizeof(int32_t)));
  if (!buffer || !scratch) {
    std::free(buffer);
    std::free(scratch);
    return false;
  }
  uint8_t* slot[3] = {buffer, buffer + padded, buffer + 2 * padded};
  clamped_row(heights, w, slot[0]);  // the row before row 0 is row 0
  clamped_row(heights, w, slot[1]);
  for (uint32_t y = 0; y < h; ++y) {
    clamped_row(heights + size_t(y + 1 < h ? y + 1 : h - 1) * w, w, slot[2]);
    row_fn(slot[0], slot[1], slot[2], w, scratch, out + size_t(y) * w * 3);
    uint8_t* done = slot[0];
    slot[0] = slot[1];
    slot[1] = slot[2];
    slot[2] = done;
  }
  std::free(buffer);
  std::free(scratch);
  return true;
}
