// Feeds one fuzz input to an image reader from memory: the reader's own header reader says how
// large the picture is, inputs above a megapixel are skipped, and a successful read must hand
// over a buffer whose every byte can be read.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "image/readers.h"

// Inputs whose headers claim more pixels than this are skipped, so that the fuzzer explores
// structure rather than allocation; the readers themselves accept any size up to their limit.
constexpr uint64_t kFuzzMaxPixels = 1u << 20;

// check, when given, looks at a successful result's buffer besides the common checks.
inline int fuzz_image_reader(image_detail::InfoReader info_reader, image_detail::MemoryDecoder decode,
                             const uint8_t* data, size_t size,
                             void (*check)(const uint8_t* pixels, uint32_t width, uint32_t height,
                                           uint32_t format) = nullptr) {
  ImageInfo info{};
  if (info_reader(data, size, &info) == IMAGE_OK && uint64_t(info.width) * info.height > kFuzzMaxPixels) return 0;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  int result = decode(data, size, &pixels, &width, &height, &components, &format);
  if (result == IMAGE_OK) {
    if (!pixels) std::abort();
    // Raw buffers are width x height x components bytes; touch each (AddressSanitizer checks
    // the bound). Block data is checked by the DDS target itself.
    if ((format & IMAGE_KIND_MASK) == IMAGE_RAW) {
      size_t bytes = size_t(width) * height * components;
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < bytes; i += 61) sink = sink + pixels[i];
      if (bytes) sink = sink + pixels[bytes - 1];
    }
    if (check) check(pixels, width, height, format);
    std::free(pixels);
  } else if (result < IMAGE_OK || result > IMAGE_ERR_DECODE) {
    std::abort();
  }
  return 0;
}
