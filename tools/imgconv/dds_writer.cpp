// DDS writing for imgconv: DXT1, DXT3 or DXT5 blocks made by libsquish, level 0 alone or the
// whole chain down to 1 x 1 with each level box-filtered from the one before by the texture
// library's halve_image, the filter the demo's own uploads use. The header is filled in as DDS
// readers in general expect (flags, linear size, mipmap count, pixel format, caps).
#include <cstring>
#include <string>

#include "image/image.h"
#include "texture/upload.h"
#include "tools/imgconv/imgconv.h"

#ifdef DEMO_HAVE_SQUISH
#include <squish.h>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace
#endif

bool dds_writing_available() {
#ifdef DEMO_HAVE_SQUISH
  return true;
#else
  return false;
#endif
}

bool encode_dds(const Picture& picture, const WriteOptions& options, std::vector<uint8_t>* out, std::string* error) {
#ifndef DEMO_HAVE_SQUISH
  (void)picture, (void)options, (void)out;
  *error = "this build of imgconv has no DXT encoder (libsquish), so it cannot write .dds";
  return false;
#else
  const uint32_t w0 = picture.width, h0 = picture.height;
  if (options.mipmaps && !(power_of_two(w0) && power_of_two(h0))) {
    *error = std::to_string(w0) + " x " + std::to_string(h0) +
             " has a side that is not a power of two, which a mipmap chain needs ('imgconv resize' makes them)";
    return false;
  }
  const bool alpha = picture.components == 2 || picture.components == 4;
  const uint32_t kind = options.dxt != kDxtDefault ? options.dxt : alpha ? IMAGE_DXT5 : IMAGE_DXT1;
  const int flags = (kind == IMAGE_DXT1 ? squish::kDxt1 : kind == IMAGE_DXT3 ? squish::kDxt3 : squish::kDxt5) |
                    squish::kColourClusterFit;

  uint32_t levels = 1;
  if (options.mipmaps)
    for (uint32_t w = w0, h = h0; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++levels;

  constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PIXELFORMAT = 0x1000,
                     DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000;
  constexpr uint32_t DDPF_FOURCC = 0x4;
  constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
  const char* code = kind == IMAGE_DXT1 ? "DXT1" : kind == IMAGE_DXT3 ? "DXT3" : "DXT5";

  out->clear();
  put32(*out, 0x20534444);  // "DDS "
  put32(*out, 124);
  put32(*out, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE |
                  (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
  put32(*out, h0);
  put32(*out, w0);
  put32(*out, uint32_t(squish::GetStorageRequirements(int(w0), int(h0), flags)));
  put32(*out, 0);  // depth
  put32(*out, levels > 1 ? levels : 0);
  for (int i = 0; i < 11; ++i) put32(*out, 0);
  put32(*out, 32);  // pixel format size
  put32(*out, DDPF_FOURCC);
  out->insert(out->end(), code, code + 4);
  for (int i = 0; i < 5; ++i) put32(*out, 0);  // bit count and the four masks
  put32(*out, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_COMPLEX | DDSCAPS_MIPMAP : 0));
  for (int i = 0; i < 4; ++i) put32(*out, 0);  // caps2, caps3, caps4, reserved

  bool dropped = false;
  std::vector<uint8_t> level = with_components(picture, 4, &dropped);
  if (level.empty()) {
    *error = "out of memory";
    return false;
  }
  std::vector<uint8_t> next;
  uint32_t w = w0, h = h0;
  for (uint32_t i = 0; i < levels; ++i) {
    const size_t offset = out->size();
    out->resize(offset + size_t(squish::GetStorageRequirements(int(w), int(h), flags)));
    squish::CompressImage(level.data(), int(w), int(h), out->data() + offset, flags);
    if (i + 1 == levels) break;
    next.resize(size_t(w > 1 ? w / 2 : 1) * (h > 1 ? h / 2 : 1) * 4);
    halve_image(next.data(), level.data(), w, h, 4);
    level.swap(next);
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return true;
#endif
}
