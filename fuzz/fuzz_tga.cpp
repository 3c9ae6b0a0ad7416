// libFuzzer target for the TGA reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 16 && uint64_t(fuzz_le16(data + 12)) * fuzz_le16(data + 14) > kFuzzMaxPixels) return 0;
  return fuzz_image_reader(load_tga, ".tga", data, size);
}
