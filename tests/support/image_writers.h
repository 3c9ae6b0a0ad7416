// Tiny writers for the image tests and benchmarks: each builds a file's bytes from parts the
// caller chooses, so a test can state exactly the header fields and data it feeds a reader.
// PNG and JPEG files come from libpng's and libjpeg's own writers.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace image_writers {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}
inline void append(Bytes& b, const Bytes& more) {
  size_t at = b.size();
  b.resize(at + more.size());
  if (!more.empty()) std::memcpy(b.data() + at, more.data(), more.size());
}

inline bool write_file(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// ---- BMP
struct BmpHeader {
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t info_size = 40;
  uint32_t colours_used = 0;
  int64_t data_offset = -1;  // -1: straight after the colour table
};

// File header, information header (padded to info_size), colour table (B, G, R, 0 per entry)
// and pixel data as given.
inline Bytes bmp_file(const BmpHeader& h, const Bytes& table_bgr0, const Bytes& data) {
  uint32_t offset = h.data_offset >= 0 ? uint32_t(h.data_offset)
                                       : uint32_t(14 + h.info_size + table_bgr0.size());
  Bytes b = {'B', 'M'};
  put32(b, uint32_t(offset + data.size()));
  put32(b, 0);
  put32(b, offset);
  put32(b, h.info_size);
  put32(b, uint32_t(h.width));
  put32(b, uint32_t(h.height));
  put16(b, 1);
  put16(b, h.bits);
  put32(b, h.compression);
  put32(b, uint32_t(data.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, h.colours_used);
  put32(b, 0);
  b.resize(14 + h.info_size, 0);
  append(b, table_bgr0);
  if (b.size() < offset) b.resize(offset, 0);
  append(b, data);
  return b;
}

// Stored 24-bit rows from R, G, B rows given top first: bottom row first, B, G, R, each row
// padded to 4 bytes.
inline Bytes bmp24_rows(const uint8_t* rgb, int w, int h, bool top_down = false) {
  size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  Bytes out(stride * h, 0);
  for (int r = 0; r < h; ++r) {
    const uint8_t* src = rgb + size_t(top_down ? r : h - 1 - r) * w * 3;
    uint8_t* dst = out.data() + r * stride;
    for (int x = 0; x < w; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return out;
}

// Stored 8-bit rows from index rows given top first.
inline Bytes bmp8_rows(const uint8_t* idx, int w, int h) {
  size_t stride = (size_t(w) + 3) & ~size_t(3);
  Bytes out(stride * h, 0);
  for (int r = 0; r < h; ++r) std::memcpy(out.data() + r * stride, idx + size_t(h - 1 - r) * w, w);
  return out;
}

// RLE8 of index rows given top first: runs of repeats, absolute runs of the rest, an end of
// line after each row and the end-of-bitmap mark.
inline Bytes bmp_rle8(const uint8_t* idx, int w, int h) {
  Bytes out;
  for (int r = h - 1; r >= 0; --r) {
    const uint8_t* row = idx + size_t(r) * w;
    int x = 0;
    while (x < w) {
      int run = 1;
      while (x + run < w && run < 255 && row[x + run] == row[x]) ++run;
      if (run >= 3 || w - x < 3) {
        out.push_back(uint8_t(run));
        out.push_back(row[x]);
        x += run;
        continue;
      }
      int lit = 0;
      while (x + lit < w && lit < 255) {
        if (x + lit + 2 < w && row[x + lit] == row[x + lit + 1] && row[x + lit] == row[x + lit + 2]) break;
        ++lit;
      }
      if (lit < 3) lit = 3 <= w - x ? 3 : w - x;
      out.push_back(0);
      out.push_back(uint8_t(lit));
      out.insert(out.end(), row + x, row + x + lit);
      if (lit & 1) out.push_back(0);
      x += lit;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

// ---- TGA
struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t map_type = 0;
  uint8_t image_type = 2;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_bits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
};

inline Bytes tga_file(const TgaHeader& h, const Bytes& id, const Bytes& map, const Bytes& data) {
  Bytes b = {h.id_length, h.map_type, h.image_type};
  put16(b, h.map_first);
  put16(b, h.map_length);
  b.push_back(h.map_bits);
  put16(b, 0);
  put16(b, 0);
  put16(b, h.width);
  put16(b, h.height);
  b.push_back(h.depth);
  b.push_back(h.descriptor);
  append(b, id);
  append(b, map);
  append(b, data);
  return b;
}

// Run-length packets over stored pixels of `bpp` bytes, one stream across rows.
inline Bytes tga_rle(const uint8_t* px, size_t count, int bpp) {
  Bytes out;
  size_t i = 0;
  auto same = [&](size_t a, size_t b) { return std::memcmp(px + a * bpp, px + b * bpp, bpp) == 0; };
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), px + i * bpp, px + (i + 1) * bpp);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < count && lit < 128 && !(i + lit + 1 < count && same(i + lit, i + lit + 1))) ++lit;
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), px + i * bpp, px + (i + lit) * bpp);
    i += lit;
  }
  return out;
}

// ---- PCX
inline Bytes pcx_header(uint16_t xmax, uint16_t ymax, uint8_t bits, uint8_t planes, uint16_t bytes_per_line) {
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  b[8] = uint8_t(xmax);
  b[9] = uint8_t(xmax >> 8);
  b[10] = uint8_t(ymax);
  b[11] = uint8_t(ymax >> 8);
  b[65] = planes;
  b[66] = uint8_t(bytes_per_line);
  b[67] = uint8_t(bytes_per_line >> 8);
  b[68] = 1;
  return b;
}

// PCX run-length encoding of one line (runs never cross the line's end).
inline void pcx_encode_line(Bytes& out, const uint8_t* line, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 63 && line[i + run] == line[i]) ++run;
    if (run > 1 || line[i] >= 192) {
      out.push_back(uint8_t(192 + run));
      out.push_back(line[i]);
    } else {
      out.push_back(line[i]);
    }
    i += run;
  }
}

// ---- DDS
inline Bytes dds_file(uint32_t w, uint32_t h, const char* fourcc, uint32_t mipmaps, const Bytes& data) {
  Bytes b = {'D', 'D', 'S', ' '};
  put32(b, 124);
  put32(b, 0x1007 | (mipmaps > 1 ? 0x20000u : 0));
  put32(b, h);
  put32(b, w);
  put32(b, 0);
  put32(b, 0);
  put32(b, mipmaps);
  for (int i = 0; i < 11; ++i) put32(b, 0);
  put32(b, 32);
  put32(b, 4);  // FourCC present
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(fourcc[i]));
  for (int i = 0; i < 5; ++i) put32(b, 0);
  put32(b, 0x1000);
  for (int i = 0; i < 4; ++i) put32(b, 0);
  append(b, data);
  return b;
}

// ---- PNG through libpng
struct PngOptions {
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<png_byte> trns_alpha;  // palette files
  bool trns_colour = false;          // grey/RGB files: the transparent value
  png_color_16 trns_value{};
  bool bkgd = false;
  png_color_16 background{};
  double gamma = 0;  // written as gAMA when above 0
  int compression = 6;
  int filter = -1;   // -1: the library's choice
  std::vector<std::pair<std::string, std::string>> text;  // tEXt chunks, keyword and text
};

// rows: packed rows as libpng expects them for the colour type and depth (16-bit big-endian).
inline bool write_png(const std::string& path, uint32_t w, uint32_t h, const Bytes& rows,
                      const PngOptions& o) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, o.compression);
  if (o.filter >= 0) png_set_filter(png, 0, o.filter);
  png_set_IHDR(png, info, w, h, o.bit_depth, o.colour_type,
               o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!o.palette.empty()) png_set_PLTE(png, info, o.palette.data(), int(o.palette.size()));
  if (!o.trns_alpha.empty()) png_set_tRNS(png, info, o.trns_alpha.data(), int(o.trns_alpha.size()), nullptr);
  if (o.trns_colour) {
    png_color_16 v = o.trns_value;
    png_set_tRNS(png, info, nullptr, 0, &v);
  }
  if (o.bkgd) {
    png_color_16 v = o.background;
    png_set_bKGD(png, info, &v);
  }
  if (o.gamma > 0) png_set_gAMA(png, info, o.gamma);
  std::vector<png_text> text(o.text.size());
  for (size_t i = 0; i < o.text.size(); ++i) {
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = const_cast<char*>(o.text[i].first.c_str());
    text[i].text = const_cast<char*>(o.text[i].second.c_str());
  }
  if (!text.empty()) png_set_text(png, info, text.data(), int(text.size()));
  png_write_info(png, info);
  size_t stride = rows.size() / h;
  std::vector<png_bytep> ptrs(h);
  for (uint32_t i = 0; i < h; ++i) ptrs[i] = const_cast<png_bytep>(rows.data() + i * stride);
  png_write_image(png, ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// ---- JPEG through libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK); 2 are written as two
// components of no colour space (grey and alpha, as some tools write them).
inline bool write_jpeg(const std::string& path, uint32_t w, uint32_t h, int components,
                       const uint8_t* pixels, int quality = 90, bool progressive = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1   ? JCS_GRAYSCALE
                         : components == 2 ? JCS_UNKNOWN
                         : components == 3 ? JCS_RGB
                                           : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < h) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * w * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(f) == 0;
}

}  // namespace image_writers
