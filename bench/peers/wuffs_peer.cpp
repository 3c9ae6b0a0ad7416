// The Wuffs peer: its single-file release compiled here with the decoders the benchmarks
// compare against, called through its whole-image helper over the file's bytes in memory.
#include "bench/peers/wuffs_peer.h"

#include <cstdio>

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__AUX__BASE
#define WUFFS_CONFIG__MODULE__AUX__IMAGE
#define WUFFS_CONFIG__MODULE__ADLER32
#define WUFFS_CONFIG__MODULE__BMP
#define WUFFS_CONFIG__MODULE__CRC32
#define WUFFS_CONFIG__MODULE__DEFLATE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#define WUFFS_CONFIG__MODULE__PNG
#define WUFFS_CONFIG__MODULE__TARGA
#define WUFFS_CONFIG__MODULE__ZLIB
#include "wuffs-v0.4.c"

namespace {

class Callbacks : public wuffs_aux::DecodeImageCallbacks {
 public:
  Callbacks(bool alpha, bool targa) : alpha_(alpha), targa_(targa) {}

  wuffs_base__image_decoder::unique_ptr SelectDecoder(uint32_t fourcc, wuffs_base__slice_u8 prefix,
                                                      bool closed) override {
    if (targa_) return wuffs_targa__decoder::alloc_as__wuffs_base__image_decoder();
    return DecodeImageCallbacks::SelectDecoder(fourcc, prefix, closed);
  }

  wuffs_base__pixel_format SelectPixfmt(const wuffs_base__image_config&) override {
    return wuffs_base__make_pixel_format(alpha_ ? WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL
                                                : WUFFS_BASE__PIXEL_FORMAT__RGB);
  }

 private:
  bool alpha_;
  bool targa_;
};

}  // namespace

bool wuffs_decode_file(const std::string& path, bool alpha, bool targa, std::vector<uint8_t>* keep) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::vector<uint8_t> bytes(size > 0 ? size_t(size) : 0);
  const bool read = size > 0 && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) return false;

  Callbacks callbacks(alpha, targa);
  wuffs_aux::sync_io::MemoryInput input(bytes.data(), bytes.size());
  wuffs_aux::DecodeImageResult result = wuffs_aux::DecodeImage(callbacks, input);
  if (!result.error_message.empty()) return false;
  if (keep) {
    const wuffs_base__table_u8 plane = result.pixbuf.plane(0);
    const size_t row = plane.width;
    keep->resize(row * plane.height);
    for (size_t y = 0; y < plane.height; ++y)
      std::copy(plane.ptr + y * plane.stride, plane.ptr + y * plane.stride + row, keep->data() + y * row);
  }
  return true;
}
