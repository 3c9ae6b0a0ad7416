// DDS reader: DXT1, DXT3 and DXT5 block data, returned as stored (not decoded) with the
// compression kind and a mipmap flag in the format word. A file with a mipmap count above 1
// is taken to hold the whole chain down to 1 x 1.
#include "image/image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/byte_cursor.h"
#include "image/reader_common.h"
#include "platform/file.h"

namespace {

constexpr size_t kHeaderBytes = 124;

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
         (uint32_t(uint8_t(d)) << 24);
}

uint64_t level_bytes(uint64_t w, uint64_t h, uint64_t block) {
  return ((w + 3) / 4) * ((h + 3) / 4) * block;
}

}  // namespace

int load_dds(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  FILE* f = platform_fopen(path, "rb");
  if (!f) return IMAGE_ERR_OPEN;
  uint8_t magic[4];
  if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "DDS ", 4) != 0) {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }
  uint8_t header[kHeaderBytes];
  if (std::fread(header, 1, kHeaderBytes, f) != kHeaderBytes) {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }
  ByteCursor c(header, kHeaderBytes, 8);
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
  else {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }
  *format = kind;

  // A single level takes width x height bytes, or its block data where that is more (DXT3
  // and DXT5 levels with sides below 4), so that the buffer always holds the whole level.
  uint64_t block = kind == IMAGE_DXT1 ? 8 : 16;
  uint64_t total = 0;
  // Level 0 alone holds at least width x height / 2 bytes, so larger sides can be refused
  // before any level size is reckoned (and none of the products below can wrap).
  if (w == 0 || h == 0 || uint64_t(w) * h > 2 * image_detail::kMaxImageBytes) {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }
  uint64_t blocks_bytes = level_bytes(w, h, block);  // the block data the buffer is filled from
  if (mipmaps <= 1) {
    total = uint64_t(w) * h;
    if (total < blocks_bytes) total = blocks_bytes;
  } else {
    for (uint64_t lw = w, lh = h; lw > 1 || lh > 1;) {
      total += level_bytes(lw, lh, block);
      if (lw > 1) lw /= 2;
      if (lh > 1) lh /= 2;
    }
    total += block;
    blocks_bytes = total;
    *format = kind | IMAGE_HAS_MIPMAPS;
  }
  if (total > image_detail::kMaxImageBytes) {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }

  // What the file still holds decides whether the tail needs clearing; a file that ends
  // early gets zeros after its last byte.
  long here = std::ftell(f);
  long file_end = -1;
  if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) file_end = std::ftell(f);
  if (here < 0 || std::fseek(f, here, SEEK_SET) != 0) file_end = -1;
  if (file_end >= here && !image_detail::claim_fits(blocks_bytes, blocks_bytes, uint64_t(file_end - here), total)) {
    std::fclose(f);
    return IMAGE_ERR_FORMAT;
  }
  bool may_fall_short = file_end < 0 || uint64_t(file_end - here) < total;
  uint8_t* data = image_detail::alloc_pixels(size_t(total), may_fall_short);
  if (!data) {
    std::fclose(f);
    return IMAGE_ERR_DECODE;
  }
  size_t got = std::fread(data, 1, size_t(total), f);
  if (got < total && !may_fall_short) std::memset(data + got, 0, size_t(total) - got);
  std::fclose(f);
  *pixels = data;
  return IMAGE_OK;
}
