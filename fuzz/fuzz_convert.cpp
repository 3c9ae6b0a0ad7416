// libFuzzer target for convert_image_components: the first bytes choose the counts (including
// ones outside 1 to 4) and the width and height, the rest are the samples (repeated to fill the
// picture). Every converted pixel is checked against the rule written out here, and the buffer
// handed back must hold exactly the picture.
#include <cstring>
#include <vector>

#include "public_entry_input.h"

namespace {

uint8_t luma(const uint8_t* p) { return uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) / 256u); }

// Pixel p of `from` samples as `to` samples, by the documented rule.
void expected_pixel(const uint8_t* p, uint32_t from, uint32_t to, uint8_t* out) {
  const uint8_t grey = from >= 3 ? luma(p) : p[0];
  const uint8_t alpha = from == 2 ? p[1] : from == 4 ? p[3] : 255;
  const uint8_t rgb[3] = {from >= 3 ? p[0] : grey, from >= 3 ? p[1] : grey, from >= 3 ? p[2] : grey};
  if (to <= 2) {
    out[0] = grey;
    if (to == 2) out[1] = alpha;
  } else {
    std::memcpy(out, rgb, 3);
    if (to == 4) out[3] = alpha;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const uint32_t from = data[0] % 6, wanted = data[1] % 6;  // 0 and 5 are refused
  // Up to 2048 x 512: rows longer than any vector loop, and pictures of a megapixel.
  const uint32_t width = ((uint32_t(data[2]) << 8 | data[3]) % 2048) + (data[2] & 0x80 ? 0 : 1);
  const uint32_t height = (data[4] % 512) + 1;
  const uint8_t* samples = data + 5;
  const size_t have = size - 5;
  const size_t in_per_pixel = from >= 1 && from <= 4 ? from : 1;
  const size_t bytes = size_t(width) * height * in_per_pixel;
  uint8_t* pixels = bytes ? static_cast<uint8_t*>(std::malloc(bytes)) : nullptr;
  for (size_t i = 0; i < bytes; ++i) pixels[i] = samples[i % have];
  std::vector<uint8_t> original(pixels, pixels + bytes);

  uint32_t components = from;
  const int result = convert_image_components(&pixels, width, height, &components, wanted);
  const bool counts_valid = from >= 1 && from <= 4 && wanted >= 1 && wanted <= 4;
  if (!counts_valid) {
    if (result != IMAGE_ERR_FORMAT || components != from) std::abort();
  } else if (from == wanted) {
    if (result != IMAGE_OK || components != from) std::abort();
  } else if (width == 0) {
    if (result != IMAGE_ERR_FORMAT) std::abort();
  } else if (result == IMAGE_OK) {
    if (components != wanted) std::abort();
    uint8_t want[4];
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      expected_pixel(original.data() + i * from, from, wanted, want);
      if (std::memcmp(pixels + i * wanted, want, wanted) != 0) std::abort();
    }
  } else if (result != IMAGE_ERR_DECODE) {  // out of memory is the only other answer
    std::abort();
  }
  std::free(pixels);
  return 0;
}
