// libFuzzer target for the PCX reader.
#include "image_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_image_reader(image_detail::info_pcx, image_detail::decode_pcx, data, size);
}
