// PNG's five scanline filters undone: the plain loops here are the reference, and
// png_unfilter_row and png_unfilter_two_rows take the SSE2 kernels of image/png_unfilter.cpp,
// which give the same bytes, where the processor has them.
//
// A row may be undone in place with its output a byte before its input (out = in - 1), as the
// decoder lays rows out: every kernel reads a pixel's filtered bytes before it writes that
// pixel, and writes nothing past out + n. The prior row is the row above as already undone, or
// zeros for the first. Inputs and prior rows have 8 readable bytes past their ends.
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
// Two rows at once, row 2 the one below row 1 (its prior row is row 1's output): the same bytes
// as png_unfilter_row on row 1 and then on row 2. Row 2's output does not overlap row 1's input.
// Whether a filter depends on the pixel to the left (Sub, Average, Paeth): the filters whose
// rows are worth undoing two at a time.
inline bool png_filter_is_serial(unsigned filter) {
  return filter == kFilterSub || filter == kFilterAverage || filter == kFilterPaeth;
}
void png_unfilter_two_rows(uint8_t* out1, const uint8_t* in1, const uint8_t* prior1, unsigned filter1,
                           uint8_t* out2, const uint8_t* in2, unsigned filter2, size_t n, unsigned bpp);

}  // namespace image_detail
