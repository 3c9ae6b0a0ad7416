// Row conversions shared by the BMP, PCX, TGA and GIF readers: B, G, R(, A) rows to R, G, B(, A),
// colour-table lookups, planes of samples to pixels, and filling a run of one colour. The plain
// loops here are the reference and the fallback; row_kernels and PictureRows give the set of
// the CPU path in use (core/cpu_features.h), the vector kernels of image/pixel_rows_x86.cpp
// where the path has them, which give the same bytes. The 4-byte stores rely on unaligned little-endian access via memcpy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace image_detail {

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Colour of a 3-byte table entry packed as R | G << 8 | B << 16, the order it is written in.
inline uint32_t pack_rgb(uint8_t r, uint8_t g, uint8_t b) {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

// n pixels of B, G, R to R, G, B.
inline void bgr_to_rgb_row_scalar(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[3 * i + 0] = src[3 * i + 2];
    dst[3 * i + 1] = src[3 * i + 1];
    dst[3 * i + 2] = src[3 * i + 0];
  }
}

// n pixels of B, G, R, A to R, G, B, A: swap bytes 0 and 2 of each little-endian word.
inline void bgra_to_rgba_row_scalar(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t v = load32(src + 4 * i);
    v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
    store32(dst + 4 * i, v);
  }
}

// n indices through a table of 256 packed colours to R, G, B. Each pixel is stored as a
// 4-byte word whose fourth byte the next pixel overwrites; the last pixel goes byte by byte
// so nothing is written past dst + 3n.
inline void palette_row_scalar(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n,
                        const uint32_t* table) {
  if (n == 0) return;
  for (size_t i = 0; i + 1 < n; ++i) store32(dst + 3 * i, table[idx[i]]);
  uint32_t last = table[idx[n - 1]];
  dst[3 * (n - 1) + 0] = uint8_t(last);
  dst[3 * (n - 1) + 1] = uint8_t(last >> 8);
  dst[3 * (n - 1) + 2] = uint8_t(last >> 16);
}

// n pixels from three planes of n samples each (R, G and B) to R, G, B.
inline void planes_to_rgb_row_scalar(uint8_t* __restrict dst, const uint8_t* r, const uint8_t* g, const uint8_t* b,
                                     size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[3 * i + 0] = r[i];
    dst[3 * i + 1] = g[i];
    dst[3 * i + 2] = b[i];
  }
}

// One set of the conversions above.
struct RowKernels {
  void (*bgr_to_rgb)(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n);
  void (*bgra_to_rgba)(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n);
  void (*palette)(uint8_t* __restrict dst, const uint8_t* __restrict idx, size_t n, const uint32_t* table);
  void (*planes_to_rgb)(uint8_t* __restrict dst, const uint8_t* r, const uint8_t* g, const uint8_t* b, size_t n);
  // Orders the rows' stores before whatever follows them: a fence after non-temporal stores,
  // nothing for the ordinary ones. Called once a picture (PictureRows does it), not a row.
  void (*fence)();
};

inline void no_fence() {}

// Pictures of at least this many output bytes are written by a path's streaming set, whose
// stores bypass the caches: such a picture does not stay in them anyway, and the stores then
// save reading every line of the output before writing it. Smaller ones stay cached for the
// caller. The same bytes either way.
constexpr size_t kStreamingBytes = size_t(8) << 20;

// The set of exactly one CPU path (or its streaming set), for tests: the scalar one for
// CPU_PATH_SCALAR, null for a path without kernels of its own or that the processor does not
// run. A path without streaming kernels gives its ordinary set.
const RowKernels* row_kernels_of(int path, bool streaming = false);
// The set of the CPU path in use.
const RowKernels& row_kernels();
// The set in use for writing a whole picture of `output_bytes`.
const RowKernels& row_kernels_for(size_t output_bytes);

// The kernels for writing one whole picture, row by row: row_kernels_for its size, and the
// fence once the last row is written, when this goes out of scope (before the picture is
// handed to the caller).
class PictureRows {
 public:
  explicit PictureRows(size_t output_bytes) : kernels_(row_kernels_for(output_bytes)) {}
  PictureRows(const PictureRows&) = delete;
  PictureRows& operator=(const PictureRows&) = delete;
  ~PictureRows() { kernels_.fence(); }
  const RowKernels& operator*() const { return kernels_; }
  const RowKernels* operator->() const { return &kernels_; }

 private:
  const RowKernels& kernels_;
};

// n pixels of the packed colour R | G << 8 | B << 16, written as 24 bytes per eight pixels and
// nothing past dst + 3n.
inline void fill_rgb(uint8_t* dst, uint32_t colour, size_t n) {
  const uint64_t c = colour & 0xffffffu;
  const uint64_t a = c | c << 24 | c << 48, b = c >> 16 | c << 8 | c << 32 | c << 56, d = c >> 8 | c << 16 | c << 40;
  size_t i = 0;
  for (; i + 8 <= n; i += 8, dst += 24) {
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
    std::memcpy(dst + 16, &d, 8);
  }
  for (; i < n; ++i, dst += 3) {
    dst[0] = uint8_t(c);
    dst[1] = uint8_t(c >> 8);
    dst[2] = uint8_t(c >> 16);
  }
}

// n pixels of one colour of `components` (3 or 4) bytes, packed as R | G << 8 | B << 16 (| A << 24).
inline void fill_pixels(uint8_t* dst, uint32_t colour, size_t n, unsigned components) {
  if (components == 4) {
    for (size_t i = 0; i < n; ++i) store32(dst + 4 * i, colour);
  } else {
    fill_rgb(dst, colour, n);
  }
}

}  // namespace image_detail
