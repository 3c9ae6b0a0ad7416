// libFuzzer target for the DDS reader: besides the common checks, the buffer must hold every
// level that the format word announces.
#include "image_fuzz_input.h"

static void touch_levels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t format) {
  uint64_t block = (format & IMAGE_KIND_MASK) == IMAGE_DXT1 ? 8 : 16;
  uint64_t total = 0;
  uint64_t w = width, h = height;
  for (;;) {
    total += ((w + 3) / 4) * ((h + 3) / 4) * block;
    if (!(format & IMAGE_HAS_MIPMAPS) || (w == 1 && h == 1)) break;
    if (w > 1) w /= 2;
    if (h > 1) h /= 2;
  }
  volatile uint8_t sink = 0;
  for (uint64_t i = 0; i < total; i += 61) sink = sink + pixels[i];
  sink = sink + pixels[total - 1];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_format("DDS", data, size, touch_levels);
}
