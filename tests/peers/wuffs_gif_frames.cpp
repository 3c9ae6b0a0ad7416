// The Wuffs GIF reference: its frames composited by the GIF89a rules. Disposal "restore to
// background" clears the frame's rectangle to transparent black, "restore to previous" puts the
// canvas back as it was before the frame; transparent pixels leave the canvas (SRC_OVER).
#include "tests/peers/wuffs_gif_frames.h"

#include <cstring>

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.4.c"

bool wuffs_gif_frames(const uint8_t* data, size_t size, WuffsGifFrames* out) {
  *out = WuffsGifFrames{};
  wuffs_gif__decoder::unique_ptr decoder = wuffs_gif__decoder::alloc();
  if (!decoder) return false;
  decoder->set_quirk(WUFFS_GIF__QUIRK_IMAGE_BOUNDS_ARE_STRICT, 1);
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader(const_cast<uint8_t*>(data), size, true);
  wuffs_base__image_config config;
  wuffs_base__status status = decoder->decode_image_config(&config, &src);
  if (!status.is_ok()) {
    out->error = status.message();
    return false;
  }
  const uint32_t w = config.pixcfg.width(), h = config.pixcfg.height();
  out->width = w;
  out->height = h;
  config.pixcfg.set(WUFFS_BASE__PIXEL_FORMAT__RGBA_NONPREMUL, WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  std::vector<uint8_t> canvas(size_t(w) * h * 4, 0), saved;
  std::vector<uint8_t> work(decoder->workbuf_len().max_incl);
  wuffs_base__pixel_buffer pixbuf;
  if (!pixbuf.set_from_slice(&config.pixcfg, wuffs_base__make_slice_u8(canvas.data(), canvas.size())).is_ok())
    return false;
  wuffs_base__animation_disposal pending = WUFFS_BASE__ANIMATION_DISPOSAL__NONE;
  wuffs_base__rect_ie_u32 pending_rect = wuffs_base__make_rect_ie_u32(0, 0, 0, 0);
  for (;;) {
    wuffs_base__frame_config frame;
    status = decoder->decode_frame_config(&frame, &src);
    if (status.repr == wuffs_base__note__end_of_data) break;
    if (!status.is_ok()) {
      out->error = status.message();
      break;
    }
    wuffs_base__rect_ie_u32 r = pending_rect;
    r.max_excl_x = r.max_excl_x < w ? r.max_excl_x : w;
    r.max_excl_y = r.max_excl_y < h ? r.max_excl_y : h;
    for (uint32_t y = r.min_incl_y; y < r.max_excl_y && r.min_incl_x < r.max_excl_x; ++y) {
      uint8_t* row = canvas.data() + (size_t(y) * w + r.min_incl_x) * 4;
      const size_t n = size_t(r.max_excl_x - r.min_incl_x) * 4;
      if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND) std::memset(row, 0, n);
      if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS)
        std::memcpy(row, saved.data() + (row - canvas.data()), n);
    }
    pending = frame.disposal();
    pending_rect = frame.bounds();
    if (pending == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) saved = canvas;
    status = decoder->decode_frame(&pixbuf, &src, WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
                                   wuffs_base__make_slice_u8(work.data(), work.size()), nullptr);
    out->canvases.push_back(canvas);
    out->delays_ms.push_back(uint32_t(frame.duration() / WUFFS_BASE__FLICKS_PER_MILLISECOND));
    if (!status.is_ok()) {
      out->error = status.message();
      break;
    }
  }
  out->loop_count = decoder->num_animation_loops();
  return true;
}
