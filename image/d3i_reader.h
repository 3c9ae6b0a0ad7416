// How a format's reader plugs into the d3i_ API (image/d3i.h): one call's settings and
// allocator, the reason for a failure, and the two stages every reader gives, over bytes in
// memory. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i.h"
#include "image/image.h"
#include "image/readers.h"
#include "image/reader_common.h"

namespace image_detail {

// One d3i_ call: its options with the defaults filled in (a null pointer or struct_size 0 is
// this version's defaults), its allocator, and its limits.
class D3iCall {
 public:
  explicit D3iCall(const d3i_options* options);

  const d3i_options& options() const { return options_; }
  uint32_t flags() const { return options_.flags; }
  bool strict() const { return (options_.flags & D3I_STRICT) != 0; }
  d3i_allocator allocator() const { return {options_.alloc, options_.free, options_.user}; }
  // Whether the caller gave an allocator of its own.
  bool custom_allocator() const { return custom_allocator_; }

  // Through the caller's allocator (malloc by default). Null, with the reason set, on failure.
  void* allocate(size_t bytes);
  void release(void* p);

  // D3I_OK, or D3I_ERR_LIMIT with a reason naming the format, when a picture of `pixels`
  // pixels needs `bytes` bytes of output: the caller's max_pixels and max_bytes, and the
  // library's own rule of at most 2 GiB of output.
  int check_limits(const char* format_name, uint64_t pixels, uint64_t bytes) const;

  // The call's allocator as the readers' call heap (image/reader_common.h).
  const CallHeap* heap() const { return &heap_; }

  // Whether a header stage sees only the start of the source (a file or callbacks read a
  // piece at a time): it then answers kD3iNeedMore when the headers run past the bytes given.
  bool partial() const { return partial_; }
  void set_partial(bool partial) { partial_ = partial; }

  // A partial header stage that has judged everything before a point of the source can ask to
  // go on from there (answering kD3iNeedMore): it is then called with the bytes from `at` on,
  // offset() telling where they start, and what it kept of the bytes before in state().
  void skip_to(uint64_t at) { skip_to_ = at; }
  uint64_t skip_target() const { return skip_to_; }
  uint64_t offset() const { return offset_; }
  void set_offset(uint64_t offset) {
    offset_ = offset;
    skip_to_ = 0;
  }
  uint8_t* state() { return state_; }
  static constexpr size_t kStateBytes = 32;

  // The source's bytes when they are the call's own (a file or callbacks read into memory for
  // it), which a decode stage may overwrite; null for a caller's memory.
  uint8_t* writable_input() const { return writable_input_; }
  void set_writable_input(uint8_t* bytes) { writable_input_ = bytes; }

 private:
  d3i_options options_{};
  CallHeap heap_{};
  bool partial_ = false;
  bool custom_allocator_ = false;
  uint64_t skip_to_ = 0, offset_ = 0;
  uint8_t* writable_input_ = nullptr;
  alignas(8) uint8_t state_[kStateBytes] = {};
};

// A header stage's answer when the headers run past the bytes it was given and the call is
// partial: the caller reads more and asks again. Never an answer of the API.
constexpr int kD3iNeedMore = 0x7ffe;

// Fills the fields every stage fills alike for a raw picture of packed rows: components, 8-bit
// samples unless told, one level, face and layer, row_pitch and size.
void d3i_set_raw(d3i_image* image, uint32_t width, uint32_t height, uint32_t components, uint32_t layout,
                 uint32_t bits = 8);

// The EXIF orientation (1 to 8) of a TIFF structure (the body of a JPEG's APP1 "Exif" segment
// after its six-byte name, or a PNG's eXIf chunk), 1 when it states none or cannot be read.
uint32_t exif_orientation(const uint8_t* tiff, size_t size);

// A classic decoder's output as a d3i_ picture: the decoder runs under the call's heap (its
// buffer comes from the call's allocator) and its IMAGE_ codes become D3I_ codes.
int d3i_classic_decode(MemoryDecoder decode, const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);
int d3i_classic_info(InfoReader info, const uint8_t* data, size_t size, d3i_image* image);
// An IMAGE_ result as a D3I_ one.
int d3i_from_classic(int result);

// Sets this thread's reason for the failure (d3i_error_text, formatted like printf) and
// returns `code`: `return d3i_fail(D3I_ERR_FORMAT, "GIF: ...")`.
#ifdef __MINGW_PRINTF_FORMAT
int d3i_fail(int code, const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
#else
int d3i_fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
#endif

// A format's stages over the whole of its bytes in memory.
//   The header stage fills every field of the image but data from the headers alone: the
//   picture as the decode stage will give it (size, components, bits, format, levels, depth,
//   faces, layers, layout, orientation, colour, row_pitch and size of the data).
//   The decode stage fills the same fields and data, allocated with call.allocate
//   (owns_data 1, allocator from the call). It gives the samples as the d3i defaults want
//   them (16-bit samples where options().bits is 16 and the file has them, else 8), or what
//   D3I_STRICT asks; a change of component count, the vertical flip, the orientation and the
//   copy into a caller's buffer are the common layer's, after it.
// Both answer D3I_OK or a D3I_ERR_ code with the reason set, and leave *image zeroed on failure.
using D3iStage = int (*)(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);

// The whole of a file or of a callback source, in memory allocated through the call.
struct D3iBytes {
  uint8_t* data = nullptr;
  size_t size = 0;
};
int d3i_read_file(const char* path, D3iCall& call, D3iBytes* bytes);

// A buffer of several MiB about to be written from start to end: asks the kernel for 2 MiB
// pages where they fit, so that writing it takes a few faults instead of one per 4 KiB (each
// of which costs more than writing its page). Advice only: nothing changes where it is not
// taken.
void advise_large_pages(void* p, size_t bytes);
int d3i_read_io(const d3i_io* io, void* user, D3iCall& call, D3iBytes* bytes);

}  // namespace image_detail
