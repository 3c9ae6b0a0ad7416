// How a format's reader plugs into the d3i_ API (image/d3i.h): one call's settings and
// allocator, the reason for a failure, and the two stages every reader gives, over bytes in
// memory. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i.h"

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

  // Through the caller's allocator (malloc by default). Null, with the reason set, on failure.
  void* allocate(size_t bytes);
  void release(void* p);

  // D3I_OK, or D3I_ERR_LIMIT with a reason naming the format, when a picture of `pixels`
  // pixels needs `bytes` bytes of output: the caller's max_pixels and max_bytes, and the
  // library's own rule of at most 2 GiB of output.
  int check_limits(const char* format_name, uint64_t pixels, uint64_t bytes) const;

 private:
  d3i_options options_{};
};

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
int d3i_read_io(const d3i_io* io, void* user, D3iCall& call, D3iBytes* bytes);

}  // namespace image_detail
