// libFuzzer target for the PNG reader, with libpng's messages kept off standard error.
#include "image_fuzz_input.h"

static int decode(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
                  uint32_t* components, uint32_t* format) {
  return image_detail::decode_png(data, size, image_detail::LibraryMessages::kErrorTextOnly, pixels, width,
                                  height, components, format);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_image_reader(image_detail::info_png, decode, data, size);
}
