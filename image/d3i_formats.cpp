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

// ---- DDS ----

int dds_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  if (size < 128) return short_headers(call, "DDS");
  const uint32_t h = u32le(data + 12), w = u32le(data + 16), mipmaps = u32le(data + 28), code = u32le(data + 84);
  uint32_t format;
  if (std::memcmp(&code, "DXT1", 4) == 0) format = D3I_BC1;
  else if (std::memcmp(&code, "DXT3", 4) == 0) format = D3I_BC2;
  else if (std::memcmp(&code, "DXT5", 4) == 0) format = D3I_BC3;
  else if (code == 0) return d3i_fail(D3I_ERR_FORMAT, "DDS: no FourCC (uncompressed data is not read)");
  else return d3i_fail(D3I_ERR_FORMAT, "DDS: FourCC %08x is not read", code);
  if (w == 0 || h == 0 || uint64_t(w) * h > 2 * kMaxImageBytes)
    return d3i_fail(D3I_ERR_FORMAT, "DDS: %u x %u pixels is empty or too large", w, h);
  const uint64_t block = format == D3I_BC1 ? 8 : 16;
  uint32_t levels = 1;
  uint64_t total = ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4) * block;
  if (mipmaps > 1) {
    // The whole chain down to 1 x 1, as the classic reader takes it.
    total = 0;
    for (uint64_t lw = w, lh = h;; ++levels, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
      total += ((lw + 3) / 4) * ((lh + 3) / 4) * block;
      if (lw == 1 && lh == 1) break;
    }
  }
  if (total > kMaxImageBytes) return d3i_fail(D3I_ERR_FORMAT, "DDS: %llu bytes of blocks is too large", (unsigned long long)total);
  image->width = w;
  image->height = h;
  image->components = 0;
  image->bits = 8;
  image->format = format;
  image->levels = levels;
  image->depth = image->faces = image->layers = 1;
  image->layout = D3I_LAYOUT_BLOCKS;
  image->orientation = 1;
  image->row_pitch = size_t((uint64_t(w) + 3) / 4 * block);
  image->size = size_t(total);
  return D3I_OK;
}

int dds_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  int result = d3i_classic_decode(decode_dds, data, size, call, image);
  if (result == D3I_OK) image->components = 0;
  return result;
}

// ---- GIF: the first image ----

namespace {

// The logical screen and the first image descriptor: D3I_OK with *screen_w, *screen_h, or
// kD3iNeedMore / a refusal.
int gif_headers(const uint8_t* data, size_t size, const D3iCall& call, uint32_t* screen_w, uint32_t* screen_h) {
  if (size < 13) return short_headers(call, "GIF");
  if (std::memcmp(data, "GIF", 3) != 0) return d3i_fail(D3I_ERR_FORMAT, "GIF: no GIF signature");
  *screen_w = u16le(data + 6);
  *screen_h = u16le(data + 8);
  size_t pos = 13;
  if (data[10] & 0x80) pos += size_t(3) << ((data[10] & 7) + 1);
  for (;;) {
    if (pos >= size) return short_headers(call, "GIF");
    const uint8_t introducer = data[pos];
    if (introducer == 0x2C) {
      if (size - pos < 10) return short_headers(call, "GIF");
      break;
    }
    if (introducer != 0x21) return d3i_fail(D3I_ERR_FORMAT, "GIF: no image");
    pos += 2;  // introducer, label
    for (;;) {
      if (pos >= size) return short_headers(call, "GIF");
      const size_t length = data[pos];
      pos += 1 + length;
      if (length == 0) break;
    }
  }
  if (*screen_w == 0 || *screen_h == 0) return d3i_fail(D3I_ERR_FORMAT, "GIF: empty image or screen");
  return D3I_OK;
}

}  // namespace

int gif_still_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  uint32_t w = 0, h = 0;
  int result = gif_headers(data, size, call, &w, &h);
  if (result != D3I_OK) return result;
  d3i_set_raw(image, w, h, 4, D3I_LAYOUT_PALETTE);
  return D3I_OK;
}

int gif_still_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  d3i_image header{};
  int result = gif_still_d3i_info(data, size, call, &header);
  if (result != D3I_OK) return result;
  int classic = IMAGE_OK;
  GifDocument* document = gif_read_document(data, size, &classic);
  if (!document) return classic == IMAGE_ERR_DECODE ? d3i_fail(D3I_ERR_MEMORY, "GIF: out of memory") : d3i_from_classic(classic);
  // The first image, and the transparent index of the graphic control block before it.
  const GifImage* first = nullptr;
  int transparent = -1;
  for (int32_t i = 0; i < document->block_count && !first; ++i) {
    const GifBlockEntry* entry = document->blocks[i];
    if (entry->image) {
      first = entry->image;
    } else if (entry->extension && entry->extension->label == 0xF9 && entry->extension->sub_block_count > 0) {
      const GifSubBlock* sub = entry->extension->sub_blocks[0];
      if (sub->length >= 4) transparent = (sub->data[0] & 1) ? sub->data[3] : -1;
    }
  }
  if (!first || !first->rows) {
    gif_destroy_document(document);
    return d3i_fail(D3I_ERR_FORMAT, "GIF: no image");
  }
  const uint32_t w = header.width, h = header.height;
  uint8_t* out = static_cast<uint8_t*>(call.allocate(header.size));
  if (!out) {
    gif_destroy_document(document);
    return D3I_ERR_MEMORY;
  }
  std::memset(out, 0, header.size);
  const GifColourTable& table = first->has_colour_table ? first->colour_table : document->screen.colour_table;
  for (int32_t y = 0; y < first->height; ++y) {
    const uint32_t sy = uint32_t(first->top) + uint32_t(y);
    if (sy >= h) break;
    const uint8_t* row = first->rows[y];
    for (int32_t x = 0; x < first->width; ++x) {
      const uint32_t sx = uint32_t(first->left) + uint32_t(x);
      if (sx >= w) break;
      const int index = row[x];
      if (index == transparent) continue;
      uint8_t* p = out + (size_t(sy) * w + sx) * 4;
      const uint32_t c = index < table.length ? table.colours[index] : 0;
      p[0] = uint8_t(c >> 8);
      p[1] = uint8_t(c >> 16);
      p[2] = uint8_t(c >> 24);
      p[3] = 255;
    }
  }
  gif_destroy_document(document);
  *image = header;
  image->data = out;
  image->owns_data = 1;
  image->allocator = call.allocator();
  return D3I_OK;
}

}  // namespace image_detail
