// The readers as the library's entry points reach them: each format decoded from bytes in
// memory and judged from its headers alone, and the one way a file's bytes reach a decoder.
// Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace image_detail {

// How libpng's and libjpeg's own messages are reported: on standard error, as the specified
// load_png and load_jpeg do, or only in this thread's error text.
enum class LibraryMessages { kStandardError, kErrorTextOnly };

using MemoryDecoder = int (*)(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                              uint32_t* height, uint32_t* components, uint32_t* format);
using InfoReader = int (*)(const uint8_t* data, size_t size, ImageInfo* info);

int decode_tga(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);
int decode_pcx(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);
int decode_bmp(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);
int decode_gif(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);
int decode_dds(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);
int decode_png(const uint8_t* data, size_t size, LibraryMessages messages, uint8_t** pixels,
               uint32_t* width, uint32_t* height, uint32_t* components, uint32_t* format);
int decode_jpeg(const uint8_t* data, size_t size, LibraryMessages messages, uint8_t** pixels,
                uint32_t* width, uint32_t* height, uint32_t* components, uint32_t* format);

int info_tga(const uint8_t* data, size_t size, ImageInfo* info);
int info_pcx(const uint8_t* data, size_t size, ImageInfo* info);
int info_bmp(const uint8_t* data, size_t size, ImageInfo* info);
int info_gif(const uint8_t* data, size_t size, ImageInfo* info);
int info_dds(const uint8_t* data, size_t size, ImageInfo* info);
int info_png(const uint8_t* data, size_t size, ImageInfo* info);
int info_jpeg(const uint8_t* data, size_t size, ImageInfo* info);

// The header-only info of a reader whose judgement of the headers is the function plan, as the
// decoder calls it before decoding: plan(data, size, &plan, &width, &height, &components,
// &format). One level; the plan is left for what else the caller reads from it.
template <typename Plan, typename Judge>
int info_from_plan(Judge plan_headers, const uint8_t* data, size_t size, Plan* plan, ImageInfo* info) {
  ImageInfo got{};
  int result = plan_headers(data, size, plan, &got.width, &got.height, &got.components, &got.format);
  if (result != IMAGE_OK) return result;
  got.levels = 1;
  *info = got;
  return IMAGE_OK;
}

// The file's bytes, then the decoder over them; IMAGE_ERR_OPEN, with the outputs untouched,
// when the file cannot be read, and IMAGE_ERR_OPEN with no picture when it changed while it
// was read. `forward`: the decoder walks its input once, saying where it is (PassedBytes), so
// that the file is read as it goes.
int load_file(const char* path, MemoryDecoder decode, uint8_t** pixels, uint32_t* width,
              uint32_t* height, uint32_t* components, uint32_t* format, bool forward = false);

}  // namespace image_detail
