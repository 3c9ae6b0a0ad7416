// DDS reader: DXT1, DXT3 and DXT5 block data, returned as stored (not decoded) with the
// compression kind and a mipmap flag in the format word. A file with a mipmap count above 1
// is taken to hold the whole chain down to 1 x 1.
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "image/byte_cursor.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

constexpr size_t kMagicBytes = 4;
constexpr size_t kHeaderBytes = 124;

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

uint64_t level_bytes(uint64_t w, uint64_t h, uint64_t block) {
  return ((w + 3) / 4) * ((h + 3) / 4) * block;
}

// What the header says, judged before anything is allocated.
struct DdsPlan {
  uint64_t total;  // bytes of the buffer
  uint32_t levels;
};

int plan_dds(const uint8_t* file, size_t size, DdsPlan* plan, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (size < kMagicBytes || std::memcmp(file, "DDS ", 4) != 0) return fail(IMAGE_ERR_FORMAT, "DDS: no DDS signature");
  if (size < kMagicBytes + kHeaderBytes) return fail(IMAGE_ERR_FORMAT, "DDS: file shorter than its header");
  ByteCursor c(file + kMagicBytes, kHeaderBytes, 8);
  uint32_t h = c.u32le();
  uint32_t w = c.u32le();
  c.seek(24);
  uint32_t mipmaps = c.u32le();
  c.seek(80);
  uint32_t kind_code = c.u32le();
  *height = h;
  *width = w;
  *components = kind_code == fourcc('D', 'X', 'T', '1') ? 3 : 4;
  uint32_t kind;
  if (kind_code == fourcc('D', 'X', 'T', '1'))
    kind = IMAGE_DXT1;
  else if (kind_code == fourcc('D', 'X', 'T', '3'))
    kind = IMAGE_DXT3;
  else if (kind_code == fourcc('D', 'X', 'T', '5'))
    kind = IMAGE_DXT5;
  else if (kind_code == 0)
    return fail(IMAGE_ERR_FORMAT, "DDS: no FourCC (uncompressed data is not read)");
  else
    return fail(IMAGE_ERR_FORMAT, "DDS: FourCC %08x is not read", kind_code);
  *format = kind;

  // A single level takes width x height bytes, or its block data where that is more (DXT3
  // and DXT5 levels with sides below 4), so that the buffer always holds the whole level.
  uint64_t block = kind == IMAGE_DXT1 ? 8 : 16;
  uint64_t total = 0;
  uint32_t levels = 1;
  // Level 0 alone holds at least width x height / 2 bytes, so larger sides can be refused
  // before any level size is reckoned (and none of the products below can wrap).
  if (w == 0 || h == 0 || uint64_t(w) * h > 2 * kMaxImageBytes)
    return fail(IMAGE_ERR_FORMAT, "DDS: %u x %u pixels is empty or too large", w, h);
  uint64_t blocks_bytes = level_bytes(w, h, block);  // the block data the buffer is filled from
  if (mipmaps <= 1) {
    total = uint64_t(w) * h;
    if (total < blocks_bytes) total = blocks_bytes;
  } else {
    for (uint64_t lw = w, lh = h; lw > 1 || lh > 1; ++levels) {
      total += level_bytes(lw, lh, block);
      if (lw > 1) lw /= 2;
      if (lh > 1) lh /= 2;
    }
    total += block;
    blocks_bytes = total;
    *format = kind | IMAGE_HAS_MIPMAPS;
  }
  if (total > kMaxImageBytes) return fail(IMAGE_ERR_FORMAT, "DDS: %llu bytes of blocks is too large", (unsigned long long)total);
  const uint64_t held = size - kMagicBytes - kHeaderBytes;
  if (!claim_fits({.densest_bytes = blocks_bytes, .raw_bytes = blocks_bytes, .bytes_held = held, .buffer_bytes = total}))
    return fail(IMAGE_ERR_FORMAT, "DDS: %u x %u pixels from %llu bytes of blocks", w, h, (unsigned long long)held);
  *plan = DdsPlan{total, levels};
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_dds(const uint8_t* file, size_t size, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format) {
  DdsPlan plan{};
  int result = plan_dds(file, size, &plan, width, height, components, format);
  if (result != IMAGE_OK) return result;
  // A file that ends early gets zeros after its last byte.
  const size_t held = size - kMagicBytes - kHeaderBytes;
  const size_t total = size_t(plan.total);
  const size_t got = held < total ? held : total;
  uint8_t* data = alloc_pixels(total, got < total);
  if (!data) return fail(IMAGE_ERR_DECODE, "DDS: out of memory");
  std::memcpy(data, file + kMagicBytes + kHeaderBytes, got);
  *pixels = data;
  return IMAGE_OK;
}

int info_dds(const uint8_t* file, size_t size, ImageInfo* info) {
  DdsPlan plan{};
  int result = info_from_plan(plan_dds, file, size, &plan, info);
  if (result == IMAGE_OK) info->levels = plan.levels;
  return result;
}

}  // namespace image_detail

int load_dds(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return load_file(path, decode_dds, pixels, width, height, components, format);
}
