// Wuffs' GIF decoder as the tests' reference for animation: every frame of a file decoded with
// image bounds clipped to the logical screen, composited on an RGBA canvas by the GIF89a rules
// here (Wuffs itself only draws each frame). Built only when ../shared/peers/wuffs-v0.4.c is
// beside the source folder (WUFFS_PEER is then defined).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct WuffsGifFrames {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> canvases;  // RGBA, top row first, one per frame
  std::vector<uint32_t> delays_ms;
  uint32_t loop_count = 0;  // Wuffs' num_animation_loops after the last frame
  std::string error;        // empty when every frame decoded
};

// False when not even the header decodes; otherwise the frames up to the first error.
bool wuffs_gif_frames(const uint8_t* data, size_t size, WuffsGifFrames* out);
