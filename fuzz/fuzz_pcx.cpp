// libFuzzer target for the PCX reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 12) {
    uint64_t w = fuzz_le16(data + 8) + 1u, h = fuzz_le16(data + 10) + 1u;
    if (w * h > kFuzzMaxPixels) return 0;
  }
  return fuzz_image_reader(load_pcx, ".pcx", data, size);
}
