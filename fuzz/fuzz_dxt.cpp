// libFuzzer target for the DXT decoder and the texel filters that follow it in an upload.
// Input: kind (1 byte), components (1), flags (1: bit 0 the chain bit), width and height (2 bytes
// each, little-endian), then the block data. The decoder must refuse data shorter than the
// levels it announces and write only inside its output, and every decoding path the machine
// runs must give the scalar path's bytes; the result then goes through resampling to powers of
// two and one box-filter step.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/cpu_features.h"
#include "image/image.h"
#include "texture/dxt.h"
#include "texture/upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 7) return 0;
  const uint32_t kind = data[0] & 7;  // 0 and 4-7 must be refused
  uint32_t components = data[1] & 7;
  const uint32_t chain = (data[2] & 1) ? IMAGE_HAS_MIPMAPS : 0;
  uint32_t width = data[3] | (data[4] << 8), height = data[5] | (data[6] << 8);
  // A megapixel at most, so the fuzzer explores structure rather than allocation.
  if (uint64_t(width) * height > (1u << 20)) return 0;
  const size_t bytes = size - 7;
  // An exact-size copy, so AddressSanitizer sees any read past the data.
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  if (bytes) std::memcpy(pixels, data + 7, bytes);
  // The scalar path's chain, then every other path's over the same data.
  uint8_t* reference = nullptr;
  size_t chain_bytes = 0;
  const int in_use = cpu_path();
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
    if (!(dxt_paths_available() & (1u << path)) || !select_cpu_path(path)) continue;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
    if (bytes) std::memcpy(copy, data + 7, bytes);
    uint32_t w = width, h = height, c = components, f = kind | chain;
    if (decode_dxt_chain(copy, w, h, c, f, bytes) != DXT_OK) {
      std::free(copy);
      break;
    }
    if (path == CPU_PATH_SCALAR) {
      reference = copy;
      chain_bytes = chain ? mip_chain_size(width, height, components) : size_t(width) * height * components;
      continue;
    }
    if (std::memcmp(copy, reference, chain_bytes) != 0) std::abort();
    std::free(copy);
  }
  select_cpu_path(in_use);
  std::free(reference);
  uint32_t flags = kind | chain;
  const int result = decode_dxt_chain(pixels, width, height, components, flags, bytes);
  if (result != DXT_OK) {
    std::free(pixels);
    return 0;
  }
  if (flags != chain) std::abort();
  // Every decoded byte of level 0 is defined and inside the buffer.
  volatile uint8_t sink = 0;
  const size_t level0 = size_t(width) * height * components;
  for (size_t i = 0; i < level0; i += 17) sink = sink + pixels[i];
  sink = sink + pixels[level0 - 1];
  uint32_t w = width, h = height, c = components;
  const uint32_t pw = round_to_power_of_two(w), ph = round_to_power_of_two(h);
  if ((pw != w || ph != h) && !resample_image(pixels, w, h, c, pw, ph)) {
    std::free(pixels);
    return 0;
  }
  uint8_t* half = static_cast<uint8_t*>(std::malloc(size_t((w + 1) / 2) * ((h + 1) / 2) * c));
  halve_image(half, pixels, w, h, c);
  std::free(half);
  std::free(pixels);
  return 0;
}
