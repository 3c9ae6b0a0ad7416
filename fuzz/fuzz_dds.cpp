// libFuzzer target for the DDS reader: besides the common checks, the buffer must hold every
// level that the format word announces.
#include "image_fuzz_input.h"

#include <cstring>

static int read_dds(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                    uint32_t* components, uint32_t* format) {
  int result = load_dds(path, pixels, width, height, components, format);
  if (result != IMAGE_OK) return result;
  uint64_t block = (*format & IMAGE_KIND_MASK) == IMAGE_DXT1 ? 8 : 16;
  uint64_t total = 0;
  uint64_t w = *width, h = *height;
  for (;;) {
    total += ((w + 3) / 4) * ((h + 3) / 4) * block;
    if (!(*format & IMAGE_HAS_MIPMAPS) || (w == 1 && h == 1)) break;
    if (w > 1) w /= 2;
    if (h > 1) h /= 2;
  }
  volatile uint8_t sink = 0;
  for (uint64_t i = 0; i < total; i += 61) sink = sink + (*pixels)[i];
  sink = sink + (*pixels)[total - 1];
  return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 20 && uint64_t(fuzz_le32(data + 12)) * fuzz_le32(data + 16) > kFuzzMaxPixels) return 0;
  return fuzz_image_reader(read_dds, ".dds", data, size);
}
