// libFuzzer target for the DDS d3i_ stages: the header stage judges the input (pictures above
// about a megapixel of surfaces are skipped), then the decode runs with the blocks as stored,
// decoded to 8-bit RGBA, decoded to 16 bits as stored, and under D3I_STRICT. A success must give
// every byte it claims, and every surface's span must lie inside the data.
#include <cstdlib>

#include "image/d3i_reader.h"
#include "image/dds_d3i.h"

namespace {

constexpr uint64_t kFuzzMaxPixels = 1u << 20;

void check(const d3i_image& image) {
  if (!image.data) std::abort();
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < image.size; i += 61) sink = sink + image.data[i];
  if (image.size) sink = sink + image.data[image.size - 1];
  for (uint32_t layer = 0; layer < image.layers && layer < 4; ++layer)
    for (uint32_t face = 0; face < image.faces; ++face)
      for (uint32_t level = 0; level < image.levels; ++level) {
        size_t at = 0, bytes = 0;
        if (!image_detail::dds_level_span(&image, level, face, layer, &at, &bytes)) std::abort();
        if (at > image.size || bytes > image.size - at) std::abort();
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3i_options options[4] = {};
  options[1].flags = D3I_DECODE_BLOCKS;
  options[1].components = 4;
  options[2].flags = D3I_DECODE_BLOCKS;
  options[2].bits = 16;
  options[3].flags = D3I_STRICT;
  for (const d3i_options& o : options) {
    image_detail::D3iCall call(&o);
    d3i_image image{};
    const int info = image_detail::dds_d3i_info(data, size, call, &image);
    if (info > 0 || info < D3I_ERR_ARGUMENT) std::abort();
    if (info == D3I_OK) {
      const uint64_t pixels = uint64_t(image.width) * image.height * image.depth * image.faces * image.layers;
      if (pixels > kFuzzMaxPixels) continue;
    }
    const int result = image_detail::dds_d3i_decode(data, size, call, &image);
    if (result == D3I_OK) {
      check(image);
      call.release(image.data);
    } else if (result > 0 || result < D3I_ERR_ARGUMENT || image.data) {
      std::abort();
    }
  }
  return 0;
}
