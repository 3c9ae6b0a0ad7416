// PCX reader: 8-bit colour-mapped files with the 256-colour palette in the last 768 bytes, and
// 24-bit files stored as three 8-bit planes. The whole file is read into memory. Each line
// holds every plane at the header's bytes-per-line length (odd widths are stored padded); the
// run-length stream is decoded as one stream, so a run may carry from one line into the next.
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "image/byte_cursor.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteBytes = 768;

// The run-length stream: a byte of 192 or more repeats the next byte (its value - 192) times,
// any other byte stands for itself. Once the data runs out every further byte is zero.
struct PcxStream {
  const uint8_t* p;
  const uint8_t* end;
  unsigned run_left = 0;
  uint8_t run_value = 0;
  bool value_missing = false;  // the last byte was a run header: its value was taken as 0

  // Fills n bytes and returns how many came from the data; the rest, once the data has run
  // out, are zeros.
  size_t fill(uint8_t* dst, size_t n) {
    size_t i = 0;
    while (i < n) {
      if (run_left) {
        size_t k = run_left < n - i ? run_left : n - i;
        std::memset(dst + i, run_value, k);
        i += k;
        run_left -= unsigned(k);
        continue;
      }
      if (p >= end) {
        std::memset(dst + i, 0, n - i);
        return i;
      }
      uint8_t c = *p++;
      if (c < 192) {
        dst[i++] = c;
      } else {
        run_left = c - 192u;
        if (__builtin_expect(p < end, 1)) {
          run_value = *p++;
        } else {
          run_value = 0;
          value_missing = true;
        }
      }
    }
    return n;
  }
};

// Whether the run-length data in [p, end) completes `needed` bytes with its very last packet:
// then every byte up to end is picture data. False when the picture is complete before the
// last packet or never.
bool completes_at_end(const uint8_t* p, const uint8_t* end, uint64_t needed) {
  uint64_t got = 0;
  while (p < end) {
    if (got >= needed) return false;
    uint8_t c = *p++;
    if (c < 192) {
      ++got;
    } else {
      if (p == end) return false;  // a run without its value
      got += c - 192u;
      ++p;
    }
  }
  return got >= needed;
}

struct PcxPicture {
  uint8_t* out;
  uint8_t* scan;  // one decoded line, every plane
  const uint32_t* table;
  uint32_t w, h;
  unsigned planes;
  size_t line, line_bytes, bytes;
  bool may_fall_short;  // the output came zeroed
};

// Decodes the stream [p, end) into the rows; false when it ran out before the last row or
// ended in a run header without its value. A function of its own, so that its loops do not
// move with the header code around them.
__attribute__((noinline)) bool decode_rows(const PcxPicture& pic, const uint8_t* p, const uint8_t* end) {
  // Locals, so that the byte stores below cannot make the compiler reload them.
  uint8_t* const out = pic.out;
  uint8_t* const scan = pic.scan;
  const uint32_t* const table = pic.table;
  const uint32_t w = pic.w, h = pic.h;
  const size_t line = pic.line, line_bytes = pic.line_bytes, row_bytes = size_t(w) * 3;
  PcxStream stream{p, end};
  for (uint32_t y = 0; y < h; ++y) {
    size_t got = stream.fill(scan, line_bytes);
    bool more = got == line_bytes;
    uint8_t* dst = out + y * row_bytes;
    if (pic.planes == 1) {
      // Pixels the data did not reach are black, not colour 0.
      size_t known = got < w ? got : w;
      palette_row(dst, scan, known, table);
      std::memset(dst + 3 * known, 0, 3 * (w - known));
    } else {
      const uint8_t* r = scan;
      const uint8_t* g = scan + line;
      const uint8_t* b = scan + 2 * line;
      for (size_t x = 0; x < w; ++x) {
        dst[3 * x + 0] = r[x];
        dst[3 * x + 1] = g[x];
        dst[3 * x + 2] = b[x];
      }
    }
    if (!more) {
      if (!pic.may_fall_short) std::memset(dst + row_bytes, 0, pic.bytes - (y + 1) * row_bytes);
      return false;
    }
  }
  return !stream.value_missing;
}

// What the header says, judged before anything is allocated.
struct PcxPlan {
  uint32_t w, h;
  unsigned planes;
  size_t line, line_bytes, bytes, data_end;
  bool marker_or_data;  // the byte at data_end is a 12 that may be the palette's marker
  bool may_fall_short;
};

int plan_pcx(const uint8_t* file, size_t size, PcxPlan* plan, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (size < kHeaderBytes) return fail(IMAGE_ERR_FORMAT, "PCX: file shorter than its header");
  ByteCursor c(file, size);
  c.seek(3);
  uint8_t bits = c.u8();
  c.seek(8);
  uint32_t w = uint32_t(c.u16le()) + 1;
  uint32_t h = uint32_t(c.u16le()) + 1;
  c.seek(65);
  uint8_t planes = c.u8();
  uint32_t bytes_per_line = c.u16le();
  *width = w;
  *height = h;
  *components = 3;
  *format = IMAGE_RAW;
  // Only 8-bit samples in one plane (colour-mapped) or three planes (R, G, B) are understood;
  // other splits of the same depth, such as eight 1-bit planes, are refused with the rest.
  if (bits != 8 || (planes != 1 && planes != 3))
    return fail(IMAGE_ERR_FORMAT, "PCX: %u planes of %u bits are not read", unsigned(planes), unsigned(bits));
  if (planes == 1 && size < kHeaderBytes + kPaletteBytes) return fail(IMAGE_ERR_FORMAT, "PCX: no room for the palette");
  size_t bytes = image_bytes(w, h, 3);
  if (bytes == 0) return fail(IMAGE_ERR_FORMAT, "PCX: %u x %u pixels is too large", w, h);

  // A line shorter than the width cannot be meant; such files are read with lines of
  // exactly the width.
  size_t line = bytes_per_line >= w ? bytes_per_line : w;
  // Colour-mapped data ends at the palette, or at its marker byte (12) when there is one. A 12
  // just before the palette is a data byte, not the marker, when the picture needs exactly it
  // as its last byte; that is looked into only when the data without it falls short.
  size_t line_bytes = line * planes;
  size_t data_end = size;
  bool marker_or_data = false;
  if (planes == 1) {
    data_end = size - kPaletteBytes;
    if (data_end > kHeaderBytes && file[data_end - 1] == 12) {
      marker_or_data = true;
      --data_end;
    }
  }

  // At most 63 bytes come from every two bytes of data: a file that cannot fill the picture
  // gets a zeroed buffer and its missing rows are left as they are.
  size_t data_bytes = data_end - kHeaderBytes;
  const uint64_t raw = uint64_t(line_bytes) * h;
  if (!claim_fits({.densest_bytes = packed_bytes(raw, 63, 2), .raw_bytes = raw, .bytes_held = data_bytes, .buffer_bytes = bytes}))
    return fail(IMAGE_ERR_FORMAT, "PCX: %u x %u pixels from %zu bytes of data", w, h, data_bytes);
  *plan = PcxPlan{w, h, planes, line, line_bytes, bytes, data_end, marker_or_data,
                  data_bytes / 2 * 63 + 1 < raw};
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_pcx(const uint8_t* file, size_t size, uint8_t** pixels, uint32_t* width,
               uint32_t* height, uint32_t* components, uint32_t* format) {
  PcxPlan plan{};
  int result = plan_pcx(file, size, &plan, width, height, components, format);
  if (result != IMAGE_OK) return result;
  uint8_t* out = alloc_pixels(plan.bytes, plan.may_fall_short);
  uint8_t* scan = static_cast<uint8_t*>(std::malloc(plan.line_bytes));
  if (!out || !scan) {
    std::free(out);
    std::free(scan);
    return fail(IMAGE_ERR_DECODE, "PCX: out of memory");
  }

  uint32_t table[256];
  if (plan.planes == 1) {
    const uint8_t* pal = file + size - kPaletteBytes;
    for (int i = 0; i < 256; ++i) table[i] = pack_rgb(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
  }
  const PcxPicture pic{out, scan, table, plan.w, plan.h, plan.planes, plan.line, plan.line_bytes, plan.bytes,
                       plan.may_fall_short};
  // The 12 can be needed only when the data before it falls short (or ends in a run header).
  if (!decode_rows(pic, file + kHeaderBytes, file + plan.data_end) && plan.marker_or_data &&
      completes_at_end(file + kHeaderBytes, file + plan.data_end + 1, uint64_t(plan.line_bytes) * plan.h))
    decode_rows(pic, file + kHeaderBytes, file + plan.data_end + 1);
  std::free(scan);
  *pixels = out;
  return IMAGE_OK;
}

int info_pcx(const uint8_t* file, size_t size, ImageInfo* info) {
  PcxPlan plan{};
  return info_from_plan(plan_pcx, file, size, &plan, info);
}

}  // namespace image_detail

int load_pcx(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return load_file(path, decode_pcx, pixels, width, height, components, format);
}
