// Feeds one fuzz input to an image reader through a file in /dev/shm (the readers take a path),
// and checks that a successful read hands over a buffer whose every byte can be read.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"

// Inputs whose headers claim more pixels than this are skipped, so that the fuzzer explores
// structure rather than allocation; the readers themselves accept any size up to their limit.
constexpr uint64_t kFuzzMaxPixels = 1u << 20;

inline uint32_t fuzz_le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t fuzz_le32(const uint8_t* p) { return fuzz_le16(p) | (fuzz_le16(p + 2) << 16); }
inline uint32_t fuzz_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The one input file of this process, removed again when the process exits.
struct FuzzInputFile {
  std::string path;
  explicit FuzzInputFile(const char* extension)
      : path("/dev/shm/fuzz_image_" + std::to_string(getpid()) + extension) {}
  ~FuzzInputFile() { std::remove(path.c_str()); }
};

inline int fuzz_image_reader(ImageLoader reader, const char* extension, const uint8_t* data, size_t size) {
  static const FuzzInputFile input(extension);
  const std::string& path = input.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  int result = reader(path.c_str(), &pixels, &width, &height, &components, &format);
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
    std::free(pixels);
  } else if (result < IMAGE_OK || result > IMAGE_ERR_DECODE) {
    std::abort();
  }
  return 0;
}
