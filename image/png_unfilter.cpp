// SSE2 kernels for PNG's filters on rows of 3- and 4-byte pixels, beside the scalar loops of
// image/png_unfilter.h, which serve every other pixel size and every processor without SSE2.
// Sub, Average and Paeth depend on the pixel to the left, so they go a pixel at a time with the
// channels side by side in one register; Up and None go 16 bytes at a time.
//
// The loads of a 3-byte pixel take 4 bytes: a row's input has at least one readable byte after
// its end (the next row's filter byte, or the slack after the last row).
#include "image/png_unfilter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_detail {

#if defined(__SSE2__)
namespace {

inline __m128i load_pixel(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// Writes the low bpp bytes of v; the 4-byte store of a 3-byte pixel writes one byte of the next
// pixel, which that pixel's own store then writes again, so the last pixel goes by itself.
template <unsigned bpp>
inline void store_pixel(uint8_t* p, __m128i v) {
  const int32_t word = _mm_cvtsi128_si32(v);
  std::memcpy(p, &word, bpp);
}

inline __m128i widen(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i narrow(__m128i v) { return _mm_packus_epi16(v, v); }
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// A pixel-serial kernel: step(in, prior pixel, prior-left pixel, left pixel) gives the pixel,
// all widened to 16-bit lanes; the output is narrowed off the chain of dependencies.
template <unsigned bpp, typename Step>
void serial_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n, Step step) {
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  size_t i = 0;
  for (; i + bpp < n; i += bpp) {
    const __m128i b = widen(load_pixel(prior + i));
    a = step(widen(load_pixel(in + i)), b, c, a);
    c = b;
    store_pixel<4>(out + i, narrow(a));
  }
  if (i < n) {
    const __m128i b = widen(load_pixel(prior + i));
    a = step(widen(load_pixel(in + i)), b, c, a);
    store_pixel<bpp>(out + i, narrow(a));
  }
}

const __m128i kLowBytes = _mm_set1_epi16(0xff);

inline __m128i sub_step(__m128i x, __m128i, __m128i, __m128i a) { return _mm_and_si128(_mm_add_epi16(x, a), kLowBytes); }

inline __m128i average_step(__m128i x, __m128i b, __m128i, __m128i a) {
  return _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), kLowBytes);
}

// The predictor as a select on |b - c|, |a - c| and |a + b - 2c|: the first of a, b, c whose
// distance is the least.
inline __m128i paeth_step(__m128i x, __m128i b, __m128i c, __m128i a) {
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(ac, bc));
  const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
  const __m128i take_a = _mm_cmpeq_epi16(least, pa), take_b = _mm_cmpeq_epi16(least, pb);
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b), _mm_andnot_si128(take_b, c));
  const __m128i pred = _mm_or_si128(_mm_and_si128(take_a, a), _mm_andnot_si128(take_a, b_or_c));
  return _mm_and_si128(_mm_add_epi16(x, pred), kLowBytes);
}

// Sub for 4-byte pixels, four at a time: a running sum across the lanes of each 16 bytes, plus
// the last pixel before them.
void sub4_row(uint8_t* out, const uint8_t* in, size_t n) {
  __m128i last = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    last = _mm_shuffle_epi32(v, 0xff);
  }
  for (; i < n; i += 4) {
    last = _mm_add_epi8(last, load_pixel(in + i));
    store_pixel<4>(out + i, last);
  }
}

void up_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(v, p));
  }
  for (; i < n; ++i) out[i] = uint8_t(in[i] + prior[i]);
}

template <unsigned bpp>
void unfilter_sse2(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n, unsigned filter) {
  switch (filter) {
    case kFilterNone:
      if (out != in) std::memmove(out, in, n);
      break;
    case kFilterSub:
      if (bpp == 4) sub4_row(out, in, n);
      else serial_row<bpp>(out, in, prior, n, sub_step);
      break;
    case kFilterUp:
      up_row(out, in, prior, n);
      break;
    case kFilterAverage:
      serial_row<bpp>(out, in, prior, n, average_step);
      break;
    case kFilterPaeth:
      serial_row<bpp>(out, in, prior, n, paeth_step);
      break;
  }
}

}  // namespace
#endif

void png_unfilter_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n, unsigned bpp,
                      unsigned filter) {
#if defined(__SSE2__)
  if (bpp == 3) return unfilter_sse2<3>(out, in, prior, n, filter);
  if (bpp == 4) return unfilter_sse2<4>(out, in, prior, n, filter);
  if (filter == kFilterUp) return up_row(out, in, prior, n);
  if (filter == kFilterNone) {
    if (out != in) std::memmove(out, in, n);
    return;
  }
#endif
  png_unfilter_row_scalar(out, in, prior, n, bpp, filter);
}

}  // namespace image_detail
