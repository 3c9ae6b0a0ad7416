// libFuzzer target for read_image_info_from_memory against the decode: where both succeed, the
// header reader's size, components and format word are those the decoder gives, and its levels
// are the chain the format word announces.
#include "public_entry_input.h"

namespace {

uint32_t chain_levels(uint32_t w, uint32_t h) {
  uint32_t levels = 1;
  for (; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++levels;
  return levels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageInfo info{};
  const int info_result = read_image_info_from_memory(data, size, &info);
  if (info_result < IMAGE_OK || info_result > IMAGE_ERR_DECODE) std::abort();
  if (info_result == IMAGE_OK && uint64_t(info.width) * info.height > kPublicFuzzMaxPixels) return 0;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  const int result = load_image_from_memory(data, size, &pixels, &width, &height, &components, &format);
  check_result(result, pixels, width, height, components, format);
  std::free(pixels);
  if (info_result != IMAGE_OK || result != IMAGE_OK) return 0;
  if (info.width != width || info.height != height || info.components != components || info.format != format)
    std::abort();
  // A DDS chain may stop short of 1 x 1; any other picture is one level.
  const uint32_t most = (format & IMAGE_HAS_MIPMAPS) ? chain_levels(width, height) : 1;
  if (info.levels < 1 || info.levels > most) std::abort();
  return 0;
}
