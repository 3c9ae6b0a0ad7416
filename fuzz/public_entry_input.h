// Shared by the targets of the public entry points: the size cap the readers' own targets keep
// (pictures of more than a megapixel are skipped, so that the fuzzer explores structure rather
// than allocation) and the checks every successful read must pass.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "image/image.h"

constexpr uint64_t kPublicFuzzMaxPixels = 1u << 20;

// Whether the headers (read by content, as every entry point here chooses the reader) claim a
// picture small enough to decode; inputs the header reader refuses are decoded too, so that the
// decoder's own refusals are explored.
inline bool small_enough(const uint8_t* data, size_t size) {
  ImageInfo info{};
  return read_image_info_from_memory(data, size, &info) != IMAGE_OK ||
         uint64_t(info.width) * info.height <= kPublicFuzzMaxPixels;
}

// A result is one of the four codes, a success hands over a buffer whose every byte can be read
// (AddressSanitizer checks the bound) and a failure gives a reason.
inline void check_result(int result, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components,
                         uint32_t format) {
  if (result < IMAGE_OK || result > IMAGE_ERR_DECODE) std::abort();
  if (result != IMAGE_OK) {
    if (pixels || !image_error_text()[0]) std::abort();
    return;
  }
  if (!pixels || width == 0 || height == 0 || components < 1 || components > 4) std::abort();
  if ((format & IMAGE_KIND_MASK) == IMAGE_RAW) {
    const size_t bytes = size_t(width) * height * components;
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < bytes; i += 61) sink = sink + pixels[i];
    sink = sink + pixels[bytes - 1];
  }
}
