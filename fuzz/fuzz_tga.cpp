// libFuzzer target for the TGA reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_image_reader(image_detail::info_tga, image_detail::decode_tga, data, size);
}
