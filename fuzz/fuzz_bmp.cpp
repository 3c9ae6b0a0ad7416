// libFuzzer target for the BMP reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 26) {
    int64_t w = int32_t(fuzz_le32(data + 18)), h = int32_t(fuzz_le32(data + 22));
    if (w < 0) w = -w;
    if (h < 0) h = -h;
    if (uint64_t(w) * uint64_t(h) > kFuzzMaxPixels) return 0;
  }
  return fuzz_image_reader(load_bmp, ".bmp", data, size);
}
