// Changing the number of samples per pixel of a raw buffer in place. Grey is the integer luma
// (77 R + 150 G + 29 B + 128) / 256 (the weights 0.299, 0.587, 0.114 in 256ths, summing to 256,
// so white stays 255); grey becomes R = G = B; a missing alpha is 255.
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "image/reader_common.h"

using namespace image_detail;

namespace {

inline uint8_t luma(const uint8_t* p) { return uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8); }

// Pixel i of `from` samples to `to` samples. Reads its source before writing, so that the
// buffer can be converted in place front to back when to <= from, and back to front otherwise.
inline void convert_pixel(uint8_t* dst, const uint8_t* src, uint32_t from, uint32_t to) {
  uint8_t s[4];
  std::memcpy(s, src, from);
  const bool colour = from >= 3;
  const uint8_t alpha = from == 2 ? s[1] : from == 4 ? s[3] : 255;
  const uint8_t grey = colour ? luma(s) : s[0];
  switch (to) {
    case 1: dst[0] = grey; break;
    case 2: dst[0] = grey; dst[1] = alpha; break;
    default:
      dst[0] = colour ? s[0] : grey;
      dst[1] = colour ? s[1] : grey;
      dst[2] = colour ? s[2] : grey;
      if (to == 4) dst[3] = alpha;
      break;
  }
}

}  // namespace

int convert_image_components(uint8_t** pixels, uint32_t width, uint32_t height, uint32_t* components,
                             uint32_t wanted) {
  clear_error();
  const uint32_t from = *components;
  if (from < 1 || from > 4 || wanted < 1 || wanted > 4)
    return fail(IMAGE_ERR_FORMAT, "components %u to %u: only 1 to 4 are converted", from, wanted);
  if (from == wanted) return IMAGE_OK;
  const size_t count = size_t(width) * height;
  if (image_bytes(width, height, 4) == 0 || !*pixels) return fail(IMAGE_ERR_FORMAT, "no picture to convert");
  uint8_t* p = *pixels;
  if (wanted > from) {
    p = static_cast<uint8_t*>(std::realloc(p, count * wanted));
    if (!p) return fail(IMAGE_ERR_DECODE, "out of memory for %zu pixels of %u components", count, wanted);
    for (size_t i = count; i-- > 0;) convert_pixel(p + i * wanted, p + i * from, from, wanted);
  } else {
    for (size_t i = 0; i < count; ++i) convert_pixel(p + i * wanted, p + i * from, from, wanted);
    // A smaller block is only a saving: when it cannot be had the larger one stays.
    if (uint8_t* smaller = static_cast<uint8_t*>(std::realloc(p, count * wanted))) p = smaller;
  }
  *pixels = p;
  *components = wanted;
  return IMAGE_OK;
}
