// libFuzzer target for the d3i GIF reader: the header stage, then the decode stage and every
// frame through d3i_frames_* over the same bytes. Screens above about a megapixel (by the
// header stage) are skipped, so that the fuzzer explores structure rather than allocation.
// Every result must be a d3i code; a success must hand over buffers whose every byte can be
// read; the decode stage's picture must be the first frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/d3i.h"
#include "image/d3i_reader.h"
#include "image/gif_frames.h"

namespace {

constexpr uint64_t kFuzzMaxPixels = 1u << 20;

void touch(const uint8_t* p, size_t bytes) {
  volatile uint8_t sink = 0;
  for (size_t i = 0; i < bytes; i += 61) sink = sink + p[i];
  if (bytes) sink = sink + p[bytes - 1];
}

bool known(int result) { return result >= D3I_ERR_ARGUMENT && result <= D3I_END; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_detail::D3iCall call(nullptr);
  d3i_image info;
  int result = image_detail::gif_d3i_info(data, size, call, &info);
  if (!known(result) || result == D3I_END) std::abort();
  if (result == D3I_OK && uint64_t(info.width) * info.height > kFuzzMaxPixels) return 0;

  d3i_image first;
  result = image_detail::gif_d3i_decode(data, size, call, &first);
  if (!known(result) || result == D3I_END) std::abort();
  if (result == D3I_OK) {
    if (!first.data || first.size != size_t(first.width) * first.height * 4) std::abort();
    touch(first.data, first.size);
  } else if (first.data || first.width) {
    std::abort();
  }

  // Alternate inputs read their frames from the bottom row up.
  d3i_options options{};
  options.max_pixels = kFuzzMaxPixels;
  options.flags = (size & 1) ? D3I_FLIP_Y : 0;
  d3i_frames* frames = nullptr;
  result = d3i_frames_open_memory(data, size, &options, &frames);
  if (!known(result) || (result == D3I_OK) != (frames != nullptr)) std::abort();
  if (frames) {
    d3i_frame frame;
    uint32_t index = 0;
    while ((result = d3i_frames_next(frames, &frame)) == D3I_OK) {
      if (frame.index != index || !frame.data) std::abort();
      const size_t bytes = size_t(frame.width) * frame.height * 4;
      touch(frame.data, bytes);
      // Read the right way up, the first frame is the decode stage's picture.
      if (index == 0 && first.data && !(options.flags & D3I_FLIP_Y) && std::memcmp(frame.data, first.data, bytes) != 0)
        std::abort();
      ++index;
    }
    if (!known(result) || d3i_frames_next(frames, &frame) != result) std::abort();
    d3i_frames_close(frames);
  }
  if (first.data) call.release(first.data);
  return 0;
}
