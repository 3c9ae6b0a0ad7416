// libFuzzer target for the d3i_ path's own PNG decoder: wherever libpng gives a picture with the
// same transforms, ours is that picture sample for sample, or the file is left to libpng. (A
// stream that zlib refuses and libdeflate takes may decode here where libpng fails.)
#include <libdeflate.h>

#include <cstdlib>
#include <vector>

#include "image/png_fast.h"
#include "tests/support/png_reference.h"

// The input with every chunk's CRC made to match, so that mutations reach the data behind it.
static std::vector<uint8_t> with_crcs_mended(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
    if (length > file.size() - at - 12) break;
    const uint32_t crc = libdeflate_crc32(0, file.data() + at + 4, size_t(length) + 4);
    for (int k = 0; k < 4; ++k) file[at + 8 + length + k] = uint8_t(crc >> (24 - 8 * k));
    at += size_t(length) + 12;
  }
  return file;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* raw, size_t raw_size) {
  const std::vector<uint8_t> file = with_crcs_mended(raw, raw_size);
  const uint8_t* data = file.data();
  const size_t size = file.size();
  for (uint32_t bits : {8u, 16u}) {
    d3i_options options{};
    options.bits = bits;
    options.max_pixels = uint64_t(1) << 20;  // structure, not allocation
    image_detail::D3iCall call(&options);
    d3i_image image{};
    const int result = image_detail::png_fast_decode(data, size, call, &image);
    if (result != D3I_OK) {
      if (image.data || (result != image_detail::kPngForLibpng && result >= 0)) std::abort();
      continue;
    }
    const png_reference::Picture want = png_reference::libpng_reference(data, size, bits == 16);
    if (want.ok && (want.width != image.width || want.height != image.height || want.components != image.components ||
        want.bits != image.bits || want.samples.size() != image.size ||
        std::memcmp(want.samples.data(), image.data, image.size) != 0))
      std::abort();
    call.release(image.data);
  }
  return 0;
}
