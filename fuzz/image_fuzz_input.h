// Feeds one fuzz input to a format's readers from memory, the format a row of the table
// (image/formats.h): the classic header reader says how large the picture is, inputs above a
// megapixel are skipped, and a successful read, classic or d3i_, must hand over a buffer whose
// every byte can be read.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "image/image.h"
#include "image/d3i_reader.h"
#include "image/formats.h"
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

// The format's row by name: its classic readers, then its d3i_ stages (with no limit on what
// the d3i header stage claims beyond the skip above).
inline int fuzz_format(const char* name, const uint8_t* data, size_t size,
                       void (*check)(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t format) = nullptr) {
  const image_detail::ImageFormat* format = image_detail::format_named(name);
  if (!format) std::abort();
  ImageInfo info{};
  if (format->info(data, size, &info) == IMAGE_OK && uint64_t(info.width) * info.height > kFuzzMaxPixels) return 0;
  fuzz_image_reader(format->info, format->decode, data, size, check);
  image_detail::D3iCall call(nullptr);
  d3i_image header{};
  if (format->d3i_info(data, size, call, &header) == D3I_OK && uint64_t(header.width) * header.height > kFuzzMaxPixels)
    return 0;
  d3i_image image{};
  if (format->d3i_decode(data, size, call, &image) == D3I_OK) {
    if (!image.data) std::abort();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < image.size; i += 61) sink = sink + image.data[i];
    if (image.size) sink = sink + image.data[image.size - 1];
    d3i_free(&image);
  }
  return 0;
}
