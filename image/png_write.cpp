// PNG writing through libpng's stdio interface, into a temporary file renamed over the target
// once complete; every failure removes the temporary and reports false.
#include "image/png_write.h"

#include <png.h>

#include <cstdio>

#include "core/atomic_file.h"
#include "platform/file.h"

namespace {

constexpr size_t kFastCompressionBytes = size_t(16) << 20;

}  // namespace

bool write_png(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components) {
  if (components < 1 || components > 4) return false;
  AtomicFile out(platform_native_path(path));
  FILE* f = out.file();
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  static const int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGBA};
  const int type = kTypes[components - 1];
  // Large pictures are written with zlib's fastest level and without row filters: the
  // defaults spend seconds on a few hundred megabytes (trying every filter on every row), where
  // these take a fraction of one and still pack long runs well.
  const size_t rowBytes = size_t(width) * components;
  if (rowBytes * height > kFastCompressionBytes) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, width, height, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + y * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.commit();
}
