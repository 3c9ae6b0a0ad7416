// PNG's five scanline filters undone: the plain loops here are the reference, and
// png_unfilter_row picks the SSE2 kernels of image/png_unfilter.cpp for the pixel sizes they
// serve (3 and 4 bytes, the usual RGB and RGBA), which give the same bytes.
//
// A row may be undone in place with its output a little before its input (out <= in): every
// kernel reads a pixel's filtered bytes before it writes that pixel, and writes nothing past
// out + n. The prior row is the row above as already undone, or zeros for the first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace image_detail {

enum PngFilter : uint8_t { kFilterNone, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth, kFilterCount };

inline uint8_t paeth_predictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p;
  const int pb = p > b ? p - b : b - p;
  const int pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// One row of n bytes, pixels of bpp bytes (1 for depths under 8 bits), filter below kFilterCount.
inline void png_unfilter_row_scalar(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n,
                                    unsigned bpp, unsigned filter) {
  switch (filter) {
    case kFilterNone:
      for (size_t i = 0; i < n; ++i) out[i] = in[i];
      break;
    case kFilterSub:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + (i >= bpp ? out[i - bpp] : 0));
      break;
    case kFilterUp:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + prior[i]);
      break;
    case kFilterAverage:
      for (size_t i = 0; i < n; ++i) out[i] = uint8_t(in[i] + (((i >= bpp ? out[i - bpp] : 0) + prior[i]) >> 1));
      break;
    case kFilterPaeth:
      for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0, c = i >= bpp ? prior[i - bpp] : 0;
        out[i] = uint8_t(in[i] + paeth_predictor(a, prior[i], c));
      }
      break;
  }
}

// The fastest kernel the processor has for the row; the same bytes as the scalar loop.
void png_unfilter_row(uint8_t* out, const uint8_t* in, const uint8_t* prior, size_t n, unsigned bpp,
                      unsigned filter);

}  // namespace image_detail
