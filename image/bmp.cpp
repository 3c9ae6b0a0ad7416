// BMP reader: 24-bit and 8-bit colour-table bitmaps, uncompressed or RLE8, with a
// BITMAPINFOHEADER (40 bytes) or any larger information header. The whole file is read into
// memory; the colour table follows the information header and the pixel data starts where the
// file header says. Rows are stored bottom-up unless the height is negative.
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

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kMinInfoHeaderBytes = 40;
constexpr uint16_t kCompressionNone = 0;
constexpr uint16_t kCompressionRle8 = 1;

struct BmpLayout {
  uint32_t width, height;
  bool top_down;
  uint8_t* out;
  uint8_t* row(uint32_t stored_row) const {
    uint32_t r = top_down ? stored_row : height - 1 - stored_row;
    return out + size_t(r) * width * 3;
  }
};

// The row decoders stay functions of their own, so that their loops do not move with the
// header code around them (their speed depends on it by a fifth).
__attribute__((noinline)) void decode_24(const uint8_t* file, size_t size, size_t offset, const BmpLayout& layout) {
  const BmpLayout img = layout;  // a local copy: the pixel stores cannot alias it
  size_t stride = (size_t(img.width) * 3 + 3) & ~size_t(3);
  size_t row_bytes = size_t(img.width) * 3;
  const PictureRows rows(row_bytes * img.height);
  const size_t held = offset < size ? size - offset : 0;
  convert_stored_rows(file + (offset < size ? offset : size), held, stride, row_bytes, img.height,
                      [&](uint32_t r, const uint8_t* src, size_t bytes) { rows->bgr_to_rgb(img.row(r), src, bytes / 3); });
}

__attribute__((noinline)) void decode_8(const uint8_t* file, size_t size, size_t offset, const BmpLayout& layout,
              const uint32_t* table) {
  const BmpLayout img = layout;  // a local copy: the pixel stores cannot alias it
  size_t stride = (size_t(img.width) + 3) & ~size_t(3);
  const PictureRows rows(size_t(img.width) * 3 * img.height);
  const size_t held = offset < size ? size - offset : 0;
  convert_stored_rows(file + (offset < size ? offset : size), held, stride, img.width, img.height,
                      [&](uint32_t r, const uint8_t* src, size_t bytes) { rows->palette(img.row(r), src, bytes, table); });
}

// RLE8 writes each stored row from its runs; an end of line moves to the start of the next
// row and a delta moves right and up. Pixels a run puts past the end of its row are dropped
// (some encoders run over the padding of the stored row), as are pixels past the last row;
// pixels never written stay zero.
//
// Some encoders leave out the end-of-line pairs and fill every row exactly, so that the pairs
// are one running sequence; others end every row with one and write a padding pixel past a
// row's end just before it. A stream with fewer end-of-line pairs than row boundaries is taken
// to be of the first kind: there, a pair that comes when the row is full starts the next row.

// Whether the RLE8 stream from offset holds at least `wanted` end-of-line pairs.
bool has_end_of_lines(const uint8_t* file, size_t size, size_t offset, uint32_t wanted) {
  ByteCursor c(file, size, offset);
  uint32_t seen = 0;
  while (seen < wanted && c.remaining() >= 2) {
    uint8_t n = c.u8();
    uint8_t v = c.u8();
    if (n > 0) continue;
    if (v == 0) {
      ++seen;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      c.skip(2);
    } else {
      c.skip(v);
      if ((c.pos - offset) & 1) c.skip(1);
    }
  }
  return seen >= wanted;
}

// The output comes from malloc: every pixel is written once, by a run, a literal group or,
// where the stream moves past pixels (end of line, delta, end of bitmap, data that ends), as
// zeros. The stream only moves forward, so "zero from here to there" covers every gap, and a
// run or a literal group may write whole eights of pixels past its end while they stay inside
// the row: what lands there is written again, by pixels or by the zeros of a gap.
//
// Pairs, deltas and padded literal groups all take an even number of bytes, so every pair
// starts an even distance into the data and a literal group of odd length is followed by one
// byte of padding.
__attribute__((noinline)) void decode_rle8(const uint8_t* file, size_t size, size_t offset, const BmpLayout& layout,
                 const uint32_t* table) {
  const BmpLayout img = layout;  // a local copy: the pixel stores cannot alias it
  const auto palette = row_kernels().palette;
  size_t pos = offset < size ? offset : size;
  uint32_t x = 0, y = 0;
  uint8_t* row = img.row(0);
  int running_rows = -1;  // judged when a row first fills up with pairs still coming
  const size_t row_bytes = size_t(img.width) * 3;
  // Eight pixels of each colour as 24 bytes, for runs.
  uint8_t eights[256][24];
  for (int i = 0; i < 256; ++i) fill_rgb(eights[i], table[i], 8);
  // Zeros from (x, y) up to (to_x, to_y) in stream order, which becomes the position.
  auto skip_to = [&](uint32_t to_x, uint32_t to_y) {
    if (to_y == y) {
      std::memset(img.row(y) + size_t(x) * 3, 0, size_t(to_x - x) * 3);
    } else {
      std::memset(img.row(y) + size_t(x) * 3, 0, size_t(img.width - x) * 3);
      const uint32_t last = to_y < img.height ? to_y : img.height;
      for (uint32_t r = y + 1; r < last; ++r) std::memset(img.row(r), 0, size_t(img.width) * 3);
      if (to_y < img.height) std::memset(img.row(to_y), 0, size_t(to_x) * 3);
    }
    x = to_x;
    y = to_y;
    if (y < img.height) row = img.row(y);
  };
  while (size - pos >= 2 && y < img.height) {
    const uint8_t n = file[pos];
    const uint8_t v = file[pos + 1];
    pos += 2;
    if (x >= img.width && !(n == 0 && v <= 1)) {
      if (running_rows < 0) running_rows = !has_end_of_lines(file, size, offset, img.height - 1);
      if (running_rows) {
        x = 0;
        if (++y >= img.height) return;
        row = img.row(y);
      }
    }
    const uint32_t room = img.width - x;  // pixels past the row's end are dropped
    uint8_t* dst = row + size_t(x) * 3;
    const size_t have = size - pos;
    if (n > 0) {
      const uint32_t k = n < room ? n : room;
      if (((k + 7) & ~7u) <= room) {
        for (uint32_t j = 0; j < k; j += 8, dst += 24) std::memcpy(dst, eights[v], 24);
      } else {
        fill_rgb(dst, table[v], k);
      }
      x += k;
    } else if (v > 2 && v <= room && v <= have) {
      // A literal group that the row and the data both hold: whole eights where they also
      // hold those, so the lookups end without a pixel-by-pixel tail.
      const uint32_t whole = (v + 7u) & ~7u;
      // Bottom-up files fill the output a row lower each time, which the processor's own
      // prefetching follows badly: the same stretch of the next row is asked for while this
      // one is written (a tenth off noisy pictures; in runs it cost more than it saved).
      if (!img.top_down && y + 1 < img.height)
        for (size_t o = 0; o < size_t(v) * 3; o += 64) __builtin_prefetch(dst - row_bytes + o);
      palette(dst, file + pos, whole <= room && whole <= have ? whole : v, table);
      x += v;
      pos += v + (v & 1);
      if (pos > size) pos = size;
    } else if (v > 2) {
      const size_t got = v < have ? v : have;
      const uint32_t k = got < room ? uint32_t(got) : room;
      palette(dst, file + pos, k, table);
      x += k;
      pos += got;
      if (got < v) break;  // the data ends inside the group
      if ((v & 1) && pos < size) ++pos;
    } else if (v == 0) {
      skip_to(0, y + 1);
    } else if (v == 1) {
      break;
    } else {
      const uint8_t dx = have >= 1 ? file[pos] : 0;
      const uint8_t dy = have >= 2 ? file[pos + 1] : 0;
      pos = have >= 2 ? pos + 2 : size;
      skip_to(x + dx < img.width ? x + dx : img.width, y + dy);
    }
  }
  if (y < img.height) skip_to(0, img.height);
}

// What the headers say, judged before anything is allocated.
struct BmpPlan {
  BmpLayout img;
  uint16_t bits;
  bool rle;
  size_t offset;        // of the pixel data
  size_t bytes;         // of the output
  bool short_data;      // the data may not fill the output (RLE8 zeroes the gaps it leaves)
  uint32_t table[256];  // the colour table of 8-bit files
};

int plan_bmp(const uint8_t* file, size_t size, BmpPlan* plan, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (size < kFileHeaderBytes + kMinInfoHeaderBytes) return fail(IMAGE_ERR_FORMAT, "BMP: file shorter than its headers");
  ByteCursor c(file, size, 10);
  uint32_t data_offset = c.u32le();
  uint32_t info_size = c.u32le();
  int32_t w = int32_t(c.u32le());
  int32_t h = int32_t(c.u32le());
  c.skip(2);  // planes
  uint16_t bits = c.u16le();
  uint16_t compression = uint16_t(c.u32le());
  c.skip(12);  // image size, resolutions
  uint32_t colours_used = c.u32le();

  bool top_down = h < 0;
  uint32_t abs_h = top_down ? uint32_t(0) - uint32_t(h) : uint32_t(h);
  *width = uint32_t(w);
  *height = abs_h;
  *components = 3;
  *format = IMAGE_RAW;
  if (bits != 8 && bits != 24) return fail(IMAGE_ERR_FORMAT, "BMP: %u bits per pixel are not read", unsigned(bits));
  // Uncompressed, or RLE8 in an 8-bit file; other compressions (RLE4, bit fields, RLE24,
  // embedded JPEG or PNG) are not decoded.
  if (compression != kCompressionNone && !(bits == 8 && compression == kCompressionRle8))
    return fail(IMAGE_ERR_FORMAT, "BMP: compression %u is not read", unsigned(compression));
  if (info_size < kMinInfoHeaderBytes) return fail(IMAGE_ERR_FORMAT, "BMP: information header of %u bytes", info_size);
  if (w <= 0) return fail(IMAGE_ERR_FORMAT, "BMP: width %d", w);
  size_t bytes = image_bytes(uint32_t(w), abs_h, 3);
  if (bytes == 0) return fail(IMAGE_ERR_FORMAT, "BMP: %d x %u pixels is empty or too large", w, abs_h);

  // The colour table: as many entries as the header declares (0 means all 256); entries the
  // file does not hold, and indices past the declared count, are black.
  uint32_t* table = plan->table;
  std::memset(table, 0, sizeof plan->table);
  size_t table_offset = kFileHeaderBytes + size_t(info_size);
  uint32_t entries = (colours_used == 0 || colours_used > 256) ? 256 : colours_used;
  if (bits == 8) {
    need_bytes(file, table_offset + size_t(entries) * 4);
    ByteCursor t(file, size, table_offset);
    for (uint32_t i = 0; i < entries && t.remaining() >= 3; ++i) {
      uint8_t b = t.u8(), g = t.u8(), r = t.u8();
      t.skip(1);
      table[i] = pack_rgb(r, g, b);
    }
  }
  // The file header's data offset is taken whenever it lies inside the file past the two
  // smallest headers. Below that it cannot be meant, and the data is taken to follow the table.
  size_t offset = data_offset;
  bool offset_usable = offset >= kFileHeaderBytes + kMinInfoHeaderBytes && offset < size;
  if (!offset_usable && offset < table_offset)
    offset = table_offset + (bits == 8 ? size_t(entries) * 4 : 0);

  BmpLayout img{uint32_t(w), abs_h, top_down, nullptr};
  bool rle = compression == kCompressionRle8;
  size_t stride = bits == 24 ? (size_t(img.width) * 3 + 3) & ~size_t(3) : (size_t(img.width) + 3) & ~size_t(3);
  size_t stored_bytes = stride * (abs_h - 1) + size_t(img.width) * (bits / 8);
  size_t held = offset < size ? size - offset : 0;
  // RLE8 at its densest: 255 pixels from each two-byte pair.
  uint64_t densest = rle ? packed_bytes(uint64_t(img.width) * abs_h, 255, 2) : stored_bytes;
  if (!claim_fits({.densest_bytes = densest, .raw_bytes = stride * abs_h, .bytes_held = held, .buffer_bytes = bytes}))
    return fail(IMAGE_ERR_FORMAT, "BMP: %u x %u pixels from %zu bytes of data", img.width, abs_h, held);
  plan->img = img;
  plan->bits = bits;
  plan->rle = rle;
  plan->offset = offset;
  plan->bytes = bytes;
  plan->short_data = !rle && (offset > size || size - offset < stored_bytes);
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_bmp(const uint8_t* file, size_t size, uint8_t** pixels, uint32_t* width,
               uint32_t* height, uint32_t* components, uint32_t* format) {
  BmpPlan plan{};
  int result = plan_bmp(file, size, &plan, width, height, components, format);
  if (result != IMAGE_OK) return result;
  BmpLayout img = plan.img;
  img.out = alloc_pixels(plan.bytes, plan.short_data);
  if (!img.out) return fail(IMAGE_ERR_DECODE, "BMP: out of memory");

  if (plan.bits == 24)
    decode_24(file, size, plan.offset, img);
  else if (!plan.rle)
    decode_8(file, size, plan.offset, img, plan.table);
  else {
    need_bytes(file, size);  // runs say nothing of where they are
    decode_rle8(file, size, plan.offset, img, plan.table);
  }
  *pixels = img.out;
  return IMAGE_OK;
}

int info_bmp(const uint8_t* file, size_t size, ImageInfo* info) {
  BmpPlan plan{};
  return info_from_plan(plan_bmp, file, size, &plan, info);
}

}  // namespace image_detail

int load_bmp(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return load_file(path, decode_bmp, pixels, width, height, components, format, true);
}
