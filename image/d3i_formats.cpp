// The d3i_ stages of the formats whose decoders are the classic ones (BMP, TGA, PCX, DDS) and a
// first one for GIF (the first image of the file on its logical screen, RGBA): header stages of
// their own that read only the fixed headers (and answer kD3iNeedMore when a partial source
// stops inside them), decode stages over the classic decoders, their buffers from the call's
// allocator, the samples then given as the file stores them.
#include <cstring>

#include "image/byte_cursor.h"
#include "image/d3i_reader.h"
#include "image/gif.h"
#include "image/reader_common.h"
#include "image/readers.h"

namespace image_detail {

namespace {

// Headers of `need` bytes that the source does not hold: more to read, or a refusal.
int short_headers(const D3iCall& call, const char* format_name) {
  return call.partial() ? kD3iNeedMore : d3i_fail(D3I_ERR_FORMAT, "%s: the file is shorter than its headers", format_name);
}

uint32_t u16le(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8)); }
uint32_t u32le(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// ---- BMP ----

constexpr size_t kBmpHeaders = 14 + 40;

}  // namespace

int bmp_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  if (size < kBmpHeaders) return short_headers(call, "BMP");
  const uint32_t info_size = u32le(data + 14);
  const int32_t w = int32_t(u32le(data + 18)), h = int32_t(u32le(data + 22));
  const uint32_t bits = u16le(data + 28), compression = u32le(data + 30);
  if (bits != 8 && bits != 24) return d3i_fail(D3I_ERR_FORMAT, "BMP: %u bits per pixel are not read", bits);
  if (compression != 0 && !(bits == 8 && compression == 1))
    return d3i_fail(D3I_ERR_FORMAT, "BMP: compression %u is not read", compression);
  if (info_size < 40) return d3i_fail(D3I_ERR_FORMAT, "BMP: information header of %u bytes", info_size);
  const uint32_t abs_h = h < 0 ? uint32_t(0) - uint32_t(h) : uint32_t(h);
  if (w <= 0 || image_bytes(uint32_t(w), abs_h, 3) == 0)
    return d3i_fail(D3I_ERR_FORMAT, "BMP: %d x %u pixels is empty or too large", w, abs_h);
  d3i_set_raw(image, uint32_t(w), abs_h, 3, bits == 8 ? D3I_LAYOUT_PALETTE : D3I_LAYOUT_RGB);
  return D3I_OK;
}

int bmp_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  int result = d3i_classic_decode(decode_bmp, data, size, call, image);
  if (result == D3I_OK && u16le(data + 28) == 8) image->layout = D3I_LAYOUT_PALETTE;
  return result;
}

// ---- TGA ----

namespace {

constexpr size_t kTgaHeader = 18;

bool tga_grey(const uint8_t* data) { return (data[2] & ~8u) == 3; }

}  // namespace

int tga_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  if (size < kTgaHeader) return short_headers(call, "TGA");
  const uint32_t w = u16le(data + 12), h = u16le(data + 14), depth = data[16];
  const bool grey = tga_grey(data);
  uint32_t components, layout;
  switch (depth) {
    case 8:
      components = grey ? 1 : 3;
      layout = grey ? D3I_LAYOUT_GREY : D3I_LAYOUT_PALETTE;
      break;
    case 16:
      components = grey ? 2 : 4;
      layout = grey ? D3I_LAYOUT_GREY_ALPHA : D3I_LAYOUT_RGBA;
      break;
    case 24: components = 3, layout = D3I_LAYOUT_RGB; break;
    case 32: components = 4, layout = D3I_LAYOUT_RGBA; break;
    default: return d3i_fail(D3I_ERR_FORMAT, "TGA: %u bits per pixel are not read", depth);
  }
  if (image_bytes(w, h, 4) == 0) return d3i_fail(D3I_ERR_FORMAT, "TGA: %u x %u pixels is empty", w, h);
  d3i_set_raw(image, w, h, components, layout);
  return D3I_OK;
}

int tga_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  d3i_image header{};
  int result = tga_d3i_info(data, size, call, &header);
  if (result == D3I_OK) result = d3i_classic_decode(decode_tga, data, size, call, image);
  if (result != D3I_OK) return result;
  image->layout = header.layout;
  if (header.components < image->components) {
    // A grey file's levels (and alpha) from the classic reader's R, G, B (, A): in place, front to back.
    const size_t n = size_t(image->width) * image->height;
    const uint32_t from = image->components, to = header.components;
    uint8_t* p = image->data;
    for (size_t i = 0; i < n; ++i) {
      p[i * to] = p[i * from];
      if (to == 2) p[i * to + 1] = p[i * from + 3];
    }
    d3i_set_raw(image, image->width, image->height, to, header.layout);
  }
  return D3I_OK;
}

// ---- PCX ----

int pcx_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  if (size < 128) return short_headers(call, "PCX");
  const uint32_t bits = data[3], planes = data[65];
  const uint32_t w = u16le(data + 8) + 1, h = u16le(data + 10) + 1;
  if (bits != 8 || (planes != 1 && planes != 3))
    return d3i_fail(D3I_ERR_FORMAT, "PCX: %u planes of %u bits are not read", planes, bits);
  if (image_bytes(w, h, 3) == 0) return d3i_fail(D3I_ERR_FORMAT, "PCX: %u x %u pixels is too large", w, h);
  d3i_set_raw(image, w, h, 3, planes == 1 ? D3I_LAYOUT_PALETTE : D3I_LAYOUT_RGB);
  return D3I_OK;
}

int pcx_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  int result = d3i_classic_decode(decode_pcx, data, size, call, image);
  if (result == D3I_OK && data[65] == 1) image->layout = D3I_LAYOUT_PALETTE;
  return result;
}

}  // namespace image_detail
