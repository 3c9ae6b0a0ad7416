// The Wuffs peer: its single-file release compiled here with the decoders the benchmarks
// compare against, called through its whole-image helper over the file's bytes in memory.
#include "bench/peers/wuffs_peer.h"

#include <cstdio>
#include <cstring>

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

// The whole file, as every peer of the benchmarks reads it: one fread into a vector.
bool read_whole_file(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  bytes->assign(size > 0 ? size_t(size) : 0, 0);
  const bool read = size > 0 && std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  std::fclose(f);
  return read;
}

}  // namespace

bool wuffs_decode_file(const std::string& path, bool alpha, bool targa, std::vector<uint8_t>* keep) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, &bytes)) return false;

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

bool wuffs_gif_frames_file(const std::string& path, std::vector<std::vector<uint8_t>>* keep) {
  std::vector<uint8_t> bytes;
  if (!read_whole_file(path, &bytes)) return false;

  wuffs_gif__decoder::unique_ptr decoder = wuffs_gif__decoder::alloc();
  if (!decoder) return false;
  decoder->set_quirk(WUFFS_GIF__QUIRK_IMAGE_BOUNDS_ARE_STRICT, 1);
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(bytes.data(), bytes.size(), true);
  wuffs_base__image_config config;
  if (!decoder->decode_image_config(&config, &src).is_ok()) return false;
  const uint32_t w = config.pixcfg.width(), h = config.pixcfg.height();
  config.pixcfg.set(WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  const size_t canvas_bytes = size_t(w) * h * 4;
  uint8_t* canvas = static_cast<uint8_t*>(std::calloc(canvas_bytes, 1));
  uint8_t* saved = nullptr;
  std::vector<uint8_t> work(decoder->workbuf_len().max_incl);
  wuffs_base__pixel_buffer pixbuf;
  bool ok = canvas && pixbuf.set_from_slice(&config.pixcfg, wuffs_base__make_slice_u8(canvas, canvas_bytes)).is_ok();
  wuffs_base__animation_disposal pending = WUFFS_BASE__ANIMATION_DISPOSAL__NONE;
  wuffs_base__rect_ie_u32 pending_rect = wuffs_base__make_rect_ie_u32(0, 0, 0, 0);
  // The rows of a rectangle clipped to the canvas, one call each.
  auto rows = [&](wuffs_base__rect_ie_u32 r, auto&& each) {
    r.max_excl_x = r.max_excl_x < w ? r.max_excl_x : w;
    r.max_excl_y = r.max_excl_y < h ? r.max_excl_y : h;
    for (uint32_t y = r.min_incl_y; y < r.max_excl_y && r.min_incl_x < r.max_excl_x; ++y)
      each(size_t(y) * w * 4 + size_t(r.min_incl_x) * 4, size_t(r.max_excl_x - r.min_incl_x) * 4);
  };
  while (ok) {
    wuffs_base__frame_config frame;
    wuffs_base__status status = decoder->decode_frame_config(&frame, &src);
    if (status.repr == wuffs_base__note__end_of_data) break;
    if (!status.is_ok()) {
      ok = false;
      break;
    }
    if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND)
      rows(pending_rect, [&](size_t at, size_t n) { std::memset(canvas + at, 0, n); });
    if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS)
      rows(pending_rect, [&](size_t at, size_t n) { std::memcpy(canvas + at, saved + at, n); });
    pending = frame.disposal();
    pending_rect = frame.bounds();
    if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) {
      if (!saved && !(saved = static_cast<uint8_t*>(std::malloc(canvas_bytes)))) {
        ok = false;
        break;
      }
      rows(pending_rect, [&](size_t at, size_t n) { std::memcpy(saved + at, canvas + at, n); });
    }
    status = decoder->decode_frame(&pixbuf, &src, WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
                                   wuffs_base__make_slice_u8(work.data(), work.size()), nullptr);
    if (!status.is_ok()) ok = false;
    if (ok && keep) keep->emplace_back(canvas, canvas + canvas_bytes);
  }
  std::free(saved);
  std::free(canvas);
  return ok;
}
