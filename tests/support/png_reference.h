// libpng with the d3i_ defaults' transforms (palette and tRNS expanded, depths under 8 widened,
// 16 bits kept in native order or rounded to 8, no gamma, no background): the reference the
// d3i_ path's own PNG decoder is held to, by its test and its fuzz target.
#pragma once
#include <png.h>
#include <cstdio>
#include <cstdlib>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace png_reference {

struct Picture {
  bool ok = false;
  uint32_t width = 0, height = 0, components = 0, bits = 0;
  std::vector<uint8_t> samples;
};

struct MemoryReader {
  const uint8_t* data;
  size_t size, at;
};

inline void read_memory(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (r->size - r->at < n) png_error(png, "cut short");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}

inline void quiet(png_structp, png_const_charp) {}
inline void quiet_error(png_structp png, png_const_charp m) { if (getenv("PNGREF_VERBOSE")) fprintf(stderr, "libpng: %s\n", m); png_longjmp(png, 1); }

inline Picture libpng_reference(const uint8_t* data, size_t size, bool sixteen) {
  Picture pic;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  MemoryReader reader{data, size, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return Picture{};
  }
  png_set_read_fn(png, &reader, read_memory);
  png_read_info(png, info);
  png_set_expand(png);
  if (png_get_bit_depth(png, info) == 16) {
    if (sixteen) png_set_swap(png);
    else png_set_scale_16(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  pic.width = png_get_image_width(png, info);
  pic.height = png_get_image_height(png, info);
  pic.components = png_get_channels(png, info);
  pic.bits = png_get_bit_depth(png, info);
  const size_t row = png_get_rowbytes(png, info);
  pic.samples.resize(row * pic.height);
  for (uint32_t y = 0; y < pic.height; ++y) rows.push_back(pic.samples.data() + y * row);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  pic.ok = true;
  return pic;
}

}  // namespace png_reference
