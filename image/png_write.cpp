// PNG writing through libpng's write callbacks: to a sink, or into a temporary file renamed over
// the target once complete (every failure removes the temporary and reports false). libpng's
// messages are kept for the caller's report, never printed.
#include "image/png_write.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/atomic_file.h"
#include "platform/file.h"

namespace {

constexpr size_t kFastCompressionBytes = size_t(16) << 20;

struct PngWrite {
  PngSink sink;
  void* context;
  bool sink_failed = false;
  char message[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
  PngWrite* w = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(w->message, sizeof w->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void on_png_data(png_structp png, png_bytep bytes, png_size_t size) {
  PngWrite* w = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (!w->sink(w->context, bytes, size)) {
    w->sink_failed = true;
    png_error(png, "the bytes could not be written");
  }
}

void on_png_flush(png_structp) {}

struct FileSink {
  FILE* file;
  int error = 0;
};

bool put_in_file(void* context, const uint8_t* bytes, size_t size) {
  FileSink* s = static_cast<FileSink*>(context);
  errno = 0;
  if (std::fwrite(bytes, 1, size, s->file) == size) return true;
  s->error = errno ? errno : EIO;
  return false;
}

}  // namespace

bool write_png_to(PngSink sink, void* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t components, std::string* error) {
  return write_png_to(sink, context, pixels, width, height, components, 8, error);
}

bool write_png_to(PngSink sink, void* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t components, uint32_t bits, std::string* error) {
  if (bits != 8 && bits != 16) {
    if (error) *error = "PNG: " + std::to_string(bits) + " bits per sample";
    return false;
  }
  if (components < 1 || components > 4) {
    if (error) *error = "PNG: " + std::to_string(components) + " components per pixel";
    return false;
  }
  PngWrite w{sink, context};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    if (error) *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error && !w.sink_failed) *error = std::string("libpng: ") + w.message;
    return false;
  }
  png_set_write_fn(png, &w, on_png_data, on_png_flush);
  static const int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                               PNG_COLOR_TYPE_RGBA};
  const int type = kTypes[components - 1];
  // Large pictures are written with zlib's fastest level and without row filters: the
  // defaults spend seconds on a few hundred megabytes (trying every filter on every row), where
  // these take a fraction of one and still pack long runs well.
  const size_t rowBytes = size_t(width) * components * (bits / 8);
  if (rowBytes * height > kFastCompressionBytes) {
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(png, info, width, height, int(bits), type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG holds 16-bit samples most significant byte first.
  const uint16_t probe = 1;
  if (bits == 16 && *reinterpret_cast<const uint8_t*>(&probe) == 1) png_set_swap(png);
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + y * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool write_png(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components,
               std::string* error) {
  AtomicFile out(platform_native_path(path));
  FileSink sink{out.file()};
  if (!sink.file) {
    if (error) *error = std::strerror(out.error() ? out.error() : EIO);
    return false;
  }
  std::string why;
  if (!write_png_to(put_in_file, &sink, pixels, width, height, components, &why)) {
    if (error) *error = sink.error ? std::strerror(sink.error) : why;
    return false;
  }
  if (out.commit()) return true;
  if (error) *error = std::strerror(out.error() ? out.error() : EIO);
  return false;
}
