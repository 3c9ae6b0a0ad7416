// libFuzzer target for load_image_from_memory: any bytes, the reader chosen by their content.
#include "public_entry_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!small_enough(data, size)) return 0;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  const int result = load_image_from_memory(data, size, &pixels, &width, &height, &components, &format);
  check_result(result, pixels, width, height, components, format);
  std::free(pixels);
  return 0;
}
