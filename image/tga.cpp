// TGA reader: colour-mapped and greyscale 8-bit images, 16-bit grey + alpha images and
// true-colour images of 16, 24 and 32 bits per pixel, uncompressed or run-length encoded, to
// R, G, B (8 and 24 bits) or R, G, B, A (16 and 32 bits). The whole file is read into memory.
// Rows are stored bottom-up unless the descriptor's top-left origin bit is set, and left to
// right unless its right-to-left bit is.
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "image/byte_cursor.h"
#include "image/file_bytes.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kRunLengthBit = 8;
constexpr uint8_t kTopLeftOrigin = 0x20;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kAttributeBits = 0x0f;
constexpr uint8_t kGreyType = 3;

// A 16-bit pixel or colour-map entry: 5 bits each of red, green and blue, alpha from bit 15
// (or opaque, for pixels that declare no attribute bit).
inline void expand_555(uint8_t* dst, uint16_t v, uint8_t alpha_or = 0) {
  dst[0] = uint8_t(((v >> 10) & 31) * 8);
  dst[1] = uint8_t(((v >> 5) & 31) * 8);
  dst[2] = uint8_t((v & 31) * 8);
  dst[3] = uint8_t(((v & 0x8000) ? 255 : 0) | alpha_or);
}

struct TgaFormat {
  unsigned stored;      // bytes per stored pixel
  unsigned components;  // bytes per output pixel
  const uint32_t* table;
  bool grey_alpha;      // 16-bit greyscale: grey in the low byte, alpha in the high byte
  uint8_t alpha_or;     // 255 when 16-bit colour pixels carry no alpha bit
  const RowKernels* rows;

  // One stored pixel, the colour of a run packet, packed as the output's bytes in a register
  // (put together from bytes in memory, it would be read back before the byte stores land).
  uint32_t colour_of(const uint8_t* src) const {
    switch (stored) {
      case 3: return pack_rgb(src[2], src[1], src[0]);
      case 4: return pack_rgb(src[2], src[1], src[0]) | uint32_t(src[3]) << 24;
      default: {
        uint8_t pixel[4] = {};
        convert(pixel, src, 1);
        return load32(pixel);
      }
    }
  }

  // n stored pixels to output pixels.
  void convert(uint8_t* dst, const uint8_t* src, size_t n) const {
    switch (stored) {
      case 1:
        rows->palette(dst, src, n, table);
        break;
      case 2:
        if (grey_alpha) {
          for (size_t i = 0; i < n; ++i) {
            uint8_t grey = src[2 * i];
            dst[4 * i + 0] = dst[4 * i + 1] = dst[4 * i + 2] = grey;
            dst[4 * i + 3] = src[2 * i + 1];
          }
        } else {
          for (size_t i = 0; i < n; ++i)
            expand_555(dst + 4 * i, uint16_t(src[2 * i] | (src[2 * i + 1] << 8)), alpha_or);
        }
        break;
      case 3:
        rows->bgr_to_rgb(dst, src, n);
        break;
      default:
        rows->bgra_to_rgba(dst, src, n);
        break;
    }
  }
};

struct TgaOutput {
  uint8_t* out;
  uint32_t width, height;
  unsigned components;
  bool top_down;
  uint8_t* at(size_t stored_pixel) const {
    size_t r = stored_pixel / width, x = stored_pixel % width;
    size_t row = top_down ? r : height - 1 - r;
    return out + (row * width + x) * components;
  }
  // Turns every output row end for end, for files stored right to left.
  void mirror_rows() const {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = out + size_t(y) * width * components;
      for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
        uint8_t t[4];
        std::memcpy(t, row + size_t(a) * components, components);
        std::memcpy(row + size_t(a) * components, row + size_t(b) * components, components);
        std::memcpy(row + size_t(b) * components, t, components);
      }
    }
  }
  // Zeroes the output pixels from stored pixel p on.
  void clear_from(size_t p) const {
    size_t total = size_t(width) * height;
    while (p < total) {
      size_t k = width - p % width;
      std::memset(at(p), 0, k * components);
      p += k;
    }
  }
};

// Packets run on across row ends; a packet that would pass the last pixel stops there.
// Returns the number of pixels produced. The position is kept as a row and a column, so that
// a packet costs no division: the smallest packets are a pixel or two.
size_t decode_rle(const uint8_t* p, const uint8_t* end, const TgaFormat& fmt, const TgaOutput& img) {
  const size_t total = size_t(img.width) * img.height, width = img.width, components = img.components;
  size_t done = 0, x = 0, row = 0;
  uint8_t* dst = img.at(0);
  // k pixels written at dst, k no more than what is left of the row.
  auto advance = [&](size_t k) {
    done += k;
    x += k;
    if (x < width) {
      dst += k * components;
    } else {
      x = 0;
      if (++row < img.height) dst = img.at(done);
    }
  };
  while (done < total && p < end) {
    uint8_t header = *p++;
    size_t count = (header & 127u) + 1;
    if (count > total - done) count = total - done;
    if (header & 128) {
      if (size_t(end - p) < fmt.stored) break;
      const uint32_t colour = fmt.colour_of(p);
      p += fmt.stored;
      while (count) {
        size_t k = width - x < count ? width - x : count;
        fill_pixels(dst, colour, k, img.components);
        advance(k);
        count -= k;
      }
    } else {
      size_t avail = size_t(end - p) / fmt.stored;
      bool cut = avail < count;
      if (cut) count = avail;
      while (count) {
        size_t k = width - x < count ? width - x : count;
        fmt.convert(dst, p, k);
        p += k * fmt.stored;
        advance(k);
        count -= k;
      }
      if (cut) break;
    }
  }
  return done;
}

// What the header says, judged before anything is allocated.
struct TgaPlan {
  TgaFormat fmt;  // its table is set where the plan is used
  uint32_t w, h;
  uint8_t descriptor;
  bool rle;
  size_t data_offset, bytes;
  bool may_fall_short;
  uint32_t table[256];
};

int plan_tga(const uint8_t* file, size_t size, TgaPlan* plan, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (size < kHeaderBytes) return fail(IMAGE_ERR_FORMAT, "TGA: file shorter than its header");
  ByteCursor c(file, size);
  uint8_t id_length = c.u8();
  c.skip(1);  // colour-map type
  uint8_t image_type = c.u8();
  uint16_t map_first = c.u16le();  // the pixel value of the map's first entry
  uint16_t map_length = c.u16le();
  uint8_t map_bits = c.u8();
  c.skip(4);  // origin
  uint32_t w = c.u16le();
  uint32_t h = c.u16le();
  uint8_t depth = c.u8();
  uint8_t descriptor = c.u8();
  *width = w;
  *height = h;
  *format = IMAGE_RAW;

  const bool greyscale = (image_type & ~kRunLengthBit) == kGreyType;
  TgaFormat fmt{};
  switch (depth) {
    case 8: fmt = {1, 3, nullptr, false, 0, nullptr}; break;
    case 16:
      fmt = {2, 4, nullptr, greyscale, uint8_t((descriptor & kAttributeBits) == 0 ? 255 : 0), nullptr};
      break;
    case 24: fmt = {3, 3, nullptr, false, 0, nullptr}; break;
    case 32: fmt = {4, 4, nullptr, false, 0, nullptr}; break;
    default: return fail(IMAGE_ERR_FORMAT, "TGA: %u bits per pixel are not read", unsigned(depth));
  }
  *components = fmt.components;
  size_t bytes = image_bytes(w, h, fmt.components);
  if (bytes == 0) return fail(IMAGE_ERR_FORMAT, "TGA: %u x %u pixels is empty", w, h);

  size_t entry_bytes = (map_bits + 7u) / 8;
  size_t map_offset = kHeaderBytes + id_length;
  size_t data_offset = map_offset + entry_bytes * map_length;

  // 8-bit pixels index the colour map (entries of 15/16, 24 or 32 bits; entries of other
  // sizes are black), whose first entry stands for pixel value map_first; greyscale images
  // (type 3) carry the level itself. Values below map_first or past the map's end are black.
  uint32_t* table = plan->table;
  std::memset(plan->table, 0, sizeof plan->table);
  if (depth == 8) {
    need_bytes(file, data_offset);
    if (greyscale) {
      for (uint32_t i = 0; i < 256; ++i) table[i] = pack_rgb(uint8_t(i), uint8_t(i), uint8_t(i));
    } else {
      ByteCursor m(file, size, map_offset);
      for (uint32_t i = 0; i < map_length && map_first + i < 256 && m.remaining() >= entry_bytes; ++i) {
        uint8_t e[4] = {};
        size_t take = entry_bytes < 4 ? entry_bytes : 4;
        m.bytes(e, take);
        m.skip(entry_bytes - take);
        if (entry_bytes == 2) {
          uint8_t rgba[4];
          expand_555(rgba, uint16_t(e[0] | (e[1] << 8)));
          table[map_first + i] = pack_rgb(rgba[0], rgba[1], rgba[2]);
        } else if (entry_bytes == 3 || entry_bytes == 4) {
          table[map_first + i] = pack_rgb(e[2], e[1], e[0]);
        }  // other entry sizes have no colour we know how to read: black
      }
    }
  }

  data_offset = data_offset < size ? data_offset : size;
  size_t data_bytes = size - data_offset;
  size_t total = size_t(w) * h;
  bool rle = (image_type & kRunLengthBit) != 0;
  // A run packet of 1 + stored bytes yields at most 128 pixels.
  uint64_t densest = rle ? packed_bytes(total, 128, 1 + fmt.stored) : uint64_t(total) * fmt.stored;
  if (!claim_fits({.densest_bytes = densest, .raw_bytes = uint64_t(total) * fmt.stored, .bytes_held = data_bytes,
                   .buffer_bytes = bytes}))
    return fail(IMAGE_ERR_FORMAT, "TGA: %u x %u pixels from %zu bytes of data", w, h, data_bytes);
  plan->fmt = fmt;
  plan->w = w;
  plan->h = h;
  plan->descriptor = descriptor;
  plan->rle = rle;
  plan->data_offset = data_offset;
  plan->bytes = bytes;
  plan->may_fall_short = rle ? data_bytes / (1 + fmt.stored) * 128 + 128 < total : data_bytes / fmt.stored < total;
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_tga(const uint8_t* file, size_t size, uint8_t** pixels, uint32_t* width,
               uint32_t* height, uint32_t* components, uint32_t* format) {
  TgaPlan plan{};
  int result = plan_tga(file, size, &plan, width, height, components, format);
  if (result != IMAGE_OK) return result;
  TgaFormat fmt = plan.fmt;
  if (fmt.stored == 1) fmt.table = plan.table;
  // Run-length packets are short: they keep the ordinary kernels, raw rows take the picture's.
  fmt.rows = &row_kernels();
  const uint32_t w = plan.w, h = plan.h;
  const uint8_t* data = file + plan.data_offset;
  const uint8_t* end = file + size;
  const size_t data_bytes = size_t(end - data);
  const size_t total = size_t(w) * h;
  TgaOutput img{alloc_pixels(plan.bytes, plan.may_fall_short), w, h, fmt.components,
                (plan.descriptor & kTopLeftOrigin) != 0};
  if (!img.out) return fail(IMAGE_ERR_DECODE, "TGA: out of memory");

  size_t done;
  if (plan.rle) {
    need_bytes(file, size);  // packets say nothing of where they are
    done = decode_rle(data, end, fmt, img);
  } else {
    const PictureRows rows(plan.bytes);
    fmt.rows = &*rows;
    size_t avail = data_bytes / fmt.stored;
    done = avail < total ? avail : total;
    const size_t row_bytes = size_t(w) * fmt.stored;
    convert_stored_rows(data, done * fmt.stored, row_bytes, row_bytes, h, [&](uint32_t r, const uint8_t* src, size_t bytes) {
      fmt.convert(img.at(size_t(r) * w), src, bytes / fmt.stored);
    });
  }
  if (done < total && !plan.may_fall_short) img.clear_from(done);
  if (plan.descriptor & kRightToLeft) img.mirror_rows();
  *pixels = img.out;
  return IMAGE_OK;
}

int info_tga(const uint8_t* file, size_t size, ImageInfo* info) {
  TgaPlan plan{};
  return info_from_plan(plan_tga, file, size, &plan, info);
}

}  // namespace image_detail

int load_tga(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return load_file(path, decode_tga, pixels, width, height, components, format, true);
}
