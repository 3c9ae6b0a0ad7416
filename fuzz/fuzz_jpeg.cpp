// libFuzzer target for the JPEG reader.
#include "image_fuzz_input.h"

// The largest frame size that any start-of-frame marker in the data claims (libjpeg may take
// a later one than the first), or 0 when there is none.
static uint64_t frame_pixels(const uint8_t* data, size_t size) {
  uint64_t largest = 0;
  for (size_t i = 0; i + 8 < size; ++i) {
    if (data[i] != 0xFF) continue;
    uint8_t m = data[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      uint64_t h = (data[i + 5] << 8) | data[i + 6], w = (data[i + 7] << 8) | data[i + 8];
      if (w * h > largest) largest = w * h;
    }
  }
  return largest;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (frame_pixels(data, size) > kFuzzMaxPixels) return 0;
  return fuzz_image_reader(load_jpeg, ".jpg", data, size);
}
