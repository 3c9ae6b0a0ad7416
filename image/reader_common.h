// Helpers shared by the readers: the size limit every output buffer is held to and its
// allocation. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace image_detail {

// The largest pixel buffer a reader hands out. Larger claims are refused with
// IMAGE_ERR_FORMAT before anything is allocated, so that width x height x components can
// never wrap and a tiny file cannot ask for an absurd buffer.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

// width x height x components in bytes, or 0 when a side is zero or the product passes
// kMaxImageBytes.
inline size_t image_bytes(uint64_t width, uint64_t height, uint64_t components) {
  if (width == 0 || height == 0 || components == 0) return 0;
  if (width > kMaxImageBytes || height > kMaxImageBytes) return 0;
  uint64_t row = width * components;
  if (row > kMaxImageBytes || height > kMaxImageBytes / row) return 0;
  return static_cast<size_t>(row * height);
}

// An output buffer of `bytes`. When the input cannot fill it (`may_fall_short`), the buffer
// comes zeroed from calloc, which leaves untouched pages unmapped; otherwise the decoder
// writes every byte and plain malloc saves the clearing pass.
inline uint8_t* alloc_pixels(size_t bytes, bool may_fall_short) {
  void* p = may_fall_short ? std::calloc(bytes, 1) : std::malloc(bytes);
  return static_cast<uint8_t*>(p);
}

}  // namespace image_detail
