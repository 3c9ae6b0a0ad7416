// Helpers shared by the readers: the size limit every output buffer is held to and its
// allocation, and the reason for a failure. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>  // MinGW's printf format name
#include <cstdlib>
#include <cstring>

#include "image/pixel_rows.h"

namespace image_detail {

// The largest pixel buffer a reader hands out. Larger claims are refused with
// IMAGE_ERR_FORMAT before anything is allocated, so that width x height x components can
// never wrap and a tiny file cannot ask for an absurd buffer.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;

// width x height x components in bytes, or 0 when a side is zero or the product passes
// kMaxImageBytes.
inline size_t image_bytes(uint64_t width, uint64_t height, uint64_t components) {
  if (width == 0 || height == 0 || components == 0) return 0;
  if (width > kMaxImageBytes || height > kMaxImageBytes) return 0;
  uint64_t row = width * components;
  if (row > kMaxImageBytes || height > kMaxImageBytes / row) return 0;
  return static_cast<size_t>(row * height);
}

// What a file can ask for is bounded by what it could hold. A reader refuses a picture, with
// IMAGE_ERR_FORMAT and before allocating anything, when the bytes the file holds for it are
// fewer than both
//   - 1/kClaimMargin of the picture's data stored raw (the bytes of every pixel), and
//   - the picture's data at the densest encoding its format allows (run-length data: the
//     longest run of one packet; LZW data: the longest string each code can stand for; JPEG:
//     one bit per 8 x 8 block of a Huffman-coded frame; DXT blocks are their own raw form).
// Pictures whose buffer is at most kSmallPicture bytes are read whatever the file holds. So a
// raw file cut short in the ordinary way still reads (with zeros where it ends) down to a
// sixteenth of its data, a compressed one down to what its densest encoding needs, and a few
// bytes claiming gigabytes do not: a file can never ask for much more than it could describe.
constexpr uint64_t kClaimMargin = 16;
constexpr uint64_t kSmallPicture = uint64_t(1) << 20;

struct PictureClaim {
  uint64_t densest_bytes;  // the picture's data at the densest encoding its format allows
  uint64_t raw_bytes;      // the picture's data stored raw
  uint64_t bytes_held;     // what the file holds for the picture
  uint64_t buffer_bytes;   // the output buffer the picture needs
};

inline bool claim_fits(const PictureClaim& c) {
  if (c.buffer_bytes <= kSmallPicture || c.bytes_held >= c.densest_bytes) return true;
  return c.bytes_held > (uint64_t(1) << 56) || c.raw_bytes <= kClaimMargin * c.bytes_held;
}

// The bytes of `units` stored in packets of at most `per_packet` units and `packet_bytes`
// bytes each.
inline uint64_t packed_bytes(uint64_t units, uint64_t per_packet, uint64_t packet_bytes) {
  return (units / per_packet + (units % per_packet != 0)) * packet_bytes;
}

// The most pixels `bytes` bytes of GIF LZW codes can stand for. After a clear, the k-th code
// is at least as wide as the code counter needs (2 bits at first, 12 at most) and stands for
// at most k pixels; no string is longer than the 4096 entries of the table.
inline uint64_t lzw_most_pixels(uint64_t bytes) {
  if (bytes > (uint64_t(1) << 56)) bytes = uint64_t(1) << 56;
  const uint64_t bits = bytes * 8;
  uint64_t used = 0, pixels = 0;
  for (uint64_t k = 1; k < 4096; ++k) {
    uint64_t width = 2;
    while (width < 12 && (uint64_t(1) << width) < k + 3) ++width;
    if (used + width > bits) return pixels;
    used += width;
    pixels += k;
  }
  return pixels + (bits - used) / 12 * 4096;
}

// The allocator of the d3i_ call running on this thread (null outside one): while it is set,
// the readers' output buffers and the GIF layer's blocks come from it, and running out of
// memory never ends the program.
struct CallHeap {
  void* (*alloc)(size_t size, void* user);
  void (*free)(void* p, void* user);
  void* user;
};
inline thread_local const CallHeap* current_call_heap = nullptr;

// Sets this thread's call heap for its lifetime.
class CallHeapScope {
 public:
  explicit CallHeapScope(const CallHeap* heap) : outer_(current_call_heap) { current_call_heap = heap; }
  ~CallHeapScope() { current_call_heap = outer_; }
  CallHeapScope(const CallHeapScope&) = delete;
  CallHeapScope& operator=(const CallHeapScope&) = delete;

 private:
  const CallHeap* outer_;
};

// An output buffer of `bytes` from malloc, or from the call heap when one is set; freed with
// free_output.
inline uint8_t* alloc_output(size_t bytes) {
  if (const CallHeap* h = current_call_heap) return static_cast<uint8_t*>(h->alloc(bytes ? bytes : 1, h->user));
  return static_cast<uint8_t*>(std::malloc(bytes));
}
inline void free_output(void* p) {
  if (const CallHeap* h = current_call_heap) {
    if (p) h->free(p, h->user);
    return;
  }
  std::free(p);
}

// An output buffer of `bytes`, which the caller frees with free() (with free_output under a
// call heap, which then serves it). When the input cannot fill
// it (`may_fall_short`), the buffer comes zeroed from calloc, which leaves untouched pages
// unmapped; otherwise the decoder writes every byte and plain malloc saves the clearing pass.
// A picture large enough for the streaming row kernels starts on a 64-byte line where the
// system can align what free() takes back (POSIX), so that rows of whole lines stream whole.
inline uint8_t* alloc_pixels(size_t bytes, bool may_fall_short) {
  if (current_call_heap) {
    uint8_t* p = alloc_output(bytes);
    if (p && may_fall_short) std::memset(p, 0, bytes);
    return p;
  }
  if (may_fall_short) return static_cast<uint8_t*>(std::calloc(bytes, 1));
#ifndef _WIN32
  if (bytes >= kStreamingBytes) {
    void* p = nullptr;
    return posix_memalign(&p, 64, bytes) == 0 ? static_cast<uint8_t*>(p) : nullptr;
  }
#endif
  return static_cast<uint8_t*>(std::malloc(bytes));
}

// Sets this thread's reason for the failure (image_error_text), formatted like printf, and
// returns `code`, so that a reader can `return fail(IMAGE_ERR_FORMAT, "BMP: ...")`.
#ifdef __MINGW_PRINTF_FORMAT  // MinGW's own printf family, which takes %zu
int fail(int code, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
#else
int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif
// Empties this thread's reason; every entry point starts with it.
void clear_error();
// Whether an exhausted heap in the GIF layer ends the program (set_image_out_of_memory_exits).
bool out_of_memory_exits();

}  // namespace image_detail
