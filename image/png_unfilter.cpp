// SSE2 kernels for PNG's filters, beside the scalar loops of image/png_unfilter.h.
//
// Sub, Average and Paeth depend on the pixel to the left, so a row goes a pixel at a time with
// the pixel's bytes side by side in one register, and each pixel waits for the one before it.
// Two rows are undone together, the lower one a pixel behind the upper (whose pixels are its
// prior row's): two independent chains of dependencies in one loop, which the processor runs
// side by side. Every filter of either row is its own instance of the loop.
//
// Paeth is computed on bytes with saturating arithmetic: with lo and hi the lesser and greater
// of the left and upper pixels, u = c - lo and v = hi - c (clamped at 0), the predictor is lo
// when 2v <= u, else hi when 2u <= v, else c (the upper-left pixel) - the same choice as the
// distances to a + b - c with their order of preference.
//
// Loads take 4 bytes a pixel (8 for 6- and 8-byte pixels): a row's input has readable bytes
// after its end (the next row's filter byte, or the slack after the last row). Stores write the
// pixel's own bytes only.
#include "image/png_unfilter.h"

#include <cstring>

#include "core/cpu_paths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_detail {

#if defined(__SSE2__)
namespace {

template <unsigned bpp>
inline __m128i load_pixel(const uint8_t* p) {
  if (bpp <= 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  }
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <unsigned bpp>
inline void store_pixel(uint8_t* p, __m128i v) {
  if (bpp <= 4) {
    const int32_t word = _mm_cvtsi128_si32(v);
    std::memcpy(p, &word, bpp);
  } else {
    alignas(16) uint8_t bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
    std::memcpy(p, bytes, bpp);
  }
}

// x <= y, bytewise unsigned.
inline __m128i at_most(__m128i x, __m128i y) { return _mm_cmpeq_epi8(_mm_min_epu8(x, y), x); }

// The predictor of a filter from the left (a), upper (b) and upper-left (c) pixels.
template <unsigned filter>
inline __m128i predict(__m128i a, __m128i b, __m128i c) {
  if (filter == kFilterSub) return a;
  if (filter == kFilterUp) return b;
  if (filter == kFilterAverage) {
    // pavgb rounds up; the bit it rounded by is the low bit of a ^ b.
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
  }
  if (filter == kFilterPaeth) {
    const __m128i lo = _mm_min_epu8(a, b), hi = _mm_max_epu8(a, b);
    const __m128i u = _mm_subs_epu8(c, lo), v = _mm_subs_epu8(hi, c);
    const __m128i take_lo = at_most(_mm_adds_epu8(v, v), u);
    const __m128i take_hi = at_most(_mm_adds_epu8(u, u), v);
    // Both hold only where lo, hi and c are one value, so the three can be or-ed.
    const __m128i lo_or_hi = _mm_or_si128(_mm_and_si128(take_lo, lo), _mm_and_si128(take_hi, hi));
    return _mm_or_si128(lo_or_hi, _mm_andnot_si128(_mm_or_si128(take_lo, take_hi), c));
  }
  (void)a, (void)b, (void)c;
  return _mm_setzero_si128();
}

template <unsigned bpp, unsigned filter>
inline __m128i undo(const uint8_t* in, __m128i a, __m128i b, __m128i c) {
  return _mm_add_epi8(load_pixel<bpp>(in), predict<filter>(a, b, c));
}

template <unsigned bpp, unsigned filter>
void one_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n) {
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += bpp) {
    const __m128i b = load_pixel<bpp>(prior + i);
    a = undo<bpp, filter>(in + i, a, b, c);
    c = b;
    store_pixel<bpp>(out + i, a);
  }
}

// Rows 1 and 2 of n bytes, row 2 below row 1: each step undoes pixel i of row 1 and pixel i - 1
// of row 2, whose upper pixels are row 1's pixels i - 1 and i - 2, still in registers.
template <unsigned bpp, unsigned f1, unsigned f2>
void two_rows(uint8_t* out1, const uint8_t* in1, const uint8_t* prior1, uint8_t* out2, const uint8_t* in2,
              size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i b1 = load_pixel<bpp>(prior1);
  __m128i r1 = undo<bpp, f1>(in1, zero, b1, zero);
  store_pixel<bpp>(out1, r1);
  __m128i c1 = b1, r2 = zero, c2 = zero;
  for (size_t i = bpp; i < n; i += bpp) {
    b1 = load_pixel<bpp>(prior1 + i);
    const __m128i left1 = r1;
    r1 = undo<bpp, f1>(in1 + i, left1, b1, c1);
    r2 = undo<bpp, f2>(in2 + i - bpp, r2, left1, c2);
    store_pixel<bpp>(out1 + i, r1);
    store_pixel<bpp>(out2 + i - bpp, r2);
    c1 = b1;
    c2 = left1;
  }
  r2 = undo<bpp, f2>(in2 + n - bpp, r2, r1, c2);
  store_pixel<bpp>(out2 + n - bpp, r2);
}

// Up and None need no pixel to the left: 16 bytes a step.
void up_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_add_epi8(v, p));
  }
  for (; i < n; ++i) out[i] = uint8_t(in[i] + prior[i]);
}

using OneRow = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t);
using TwoRows = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, const uint8_t*, size_t);

template <unsigned bpp>
struct Kernels {
  OneRow one[kFilterCount] = {one_row<bpp, 0>, one_row<bpp, 1>, one_row<bpp, 2>, one_row<bpp, 3>, one_row<bpp, 4>};
#define TWO_ROWS_OF(f1) two_rows<bpp, f1, 0>, two_rows<bpp, f1, 1>, two_rows<bpp, f1, 2>, two_rows<bpp, f1, 3>, two_rows<bpp, f1, 4>
  TwoRows two[kFilterCount][kFilterCount] = {{TWO_ROWS_OF(0)}, {TWO_ROWS_OF(1)}, {TWO_ROWS_OF(2)},
                                             {TWO_ROWS_OF(3)}, {TWO_ROWS_OF(4)}};
#undef TWO_ROWS_OF
};

const Kernels<1> k1;
const Kernels<2> k2;
const Kernels<3> k3;
const Kernels<4> k4;
const Kernels<6> k6;
const Kernels<8> k8;

// The SSE2 kernels serve the SSE2 path and every path above it; the scalar path runs the loops
// of image/png_unfilter.h.
struct UnfilterKernels {
  bool vector;
};
const UnfilterKernels kScalarUnfilter = {false}, kSse2Unfilter = {true};
const PathTable<const UnfilterKernels*> kUnfilterPaths = {{&kScalarUnfilter, &kSse2Unfilter}};

template <typename F>
F pick(unsigned bpp, const F& f1, const F& f2, const F& f3, const F& f4, const F& f6, const F& f8) {
  switch (bpp) {
    case 1: return f1;
    case 2: return f2;
    case 3: return f3;
    case 4: return f4;
    case 6: return f6;
    default: return f8;
  }
}

}  // namespace
#endif

void png_unfilter_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n, unsigned bpp,
                      unsigned filter) {
#if defined(__SSE2__)
  if (n == 0) return;
  if (!kUnfilterPaths.in_use()->vector) return png_unfilter_row_scalar(out, in, prior, n, bpp, filter);
  if (filter == kFilterUp) return up_row(out, in, prior, n);
  if (filter == kFilterNone) return (void)std::memmove(out, in, n);
  pick(bpp, k1.one[filter], k2.one[filter], k3.one[filter], k4.one[filter], k6.one[filter], k8.one[filter])(out, in,
                                                                                                            prior, n);
#else
  png_unfilter_row_scalar(out, in, prior, n, bpp, filter);
#endif
}

void png_unfilter_two_rows(uint8_t* out1, const uint8_t* in1, const uint8_t* prior1, unsigned filter1,
                           uint8_t* out2, const uint8_t* in2, unsigned filter2, size_t n, unsigned bpp) {
#if defined(__SSE2__)
  if (n == 0) return;
  if (!kUnfilterPaths.in_use()->vector) {
    png_unfilter_row_scalar(out1, in1, prior1, n, bpp, filter1);
    png_unfilter_row_scalar(out2, in2, out1, n, bpp, filter2);
    return;
  }
  pick(bpp, k1.two[filter1][filter2], k2.two[filter1][filter2], k3.two[filter1][filter2], k4.two[filter1][filter2],
       k6.two[filter1][filter2], k8.two[filter1][filter2])(out1, in1, prior1, out2, in2, n);
#else
  png_unfilter_row_scalar(out1, in1, prior1, n, bpp, filter1);
  png_unfilter_row_scalar(out2, in2, out1, n, bpp, filter2);
#endif
}

}  // namespace image_detail
