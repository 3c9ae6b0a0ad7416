// libFuzzer target for the PNG reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 24 && uint64_t(fuzz_be32(data + 16)) * fuzz_be32(data + 20) > kFuzzMaxPixels) return 0;
  return fuzz_image_reader(load_png, ".png", data, size);
}
