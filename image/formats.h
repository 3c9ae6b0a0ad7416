// The formats the image library reads, one row each: how a file is known (name, content), the
// classic readers of image/image.h and the d3i_ stages (image/d3i_reader.h) that read it, and
// which entry points see it. Every list of formats in the library, its tools and its fuzz
// targets is read from here. Internal to the image library.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i_reader.h"
#include "image/image.h"
#include "image/readers.h"

namespace image_detail {

// Which entry points see a format: the classic ones (load_image, image_reader_for, the
// entry points by content and from memory, read_image_info), the d3i_ ones, or both.
constexpr uint32_t kSeenByClassic = 1u;
constexpr uint32_t kSeenByD3i = 2u;

struct ImageFormat {
  const char* name;              // "PNG": imgconv's reader names, the reasons' prefix
  const char* extensions[4];     // with the dot, compared case-insensitively; null after the last
  // A sure sign at the start of the bytes (a signature), tried for every format first.
  bool (*signature)(const uint8_t* data, size_t size);
  // A sure sign at the end of the bytes: given the source's last bytes (tail_size of them,
  // up to kTailBytes) and its size, where the end of the source is at hand. Tried with the
  // signatures.
  bool (*footer)(const uint8_t* tail, size_t tail_size, uint64_t source_size);
  // Headers that pass the format's checks, for a format without a sure sign; tried, in row
  // order, after every format's sure signs.
  bool (*plausible)(const uint8_t* data, size_t size);
  MemoryDecoder decode;          // the classic decoder from memory, quiet
  InfoReader info;               // the classic header reader
  ImageLoader load;              // the classic file loader (load_png, ...)
  D3iStage d3i_info;             // the d3i_ header stage
  D3iStage d3i_decode;           // the d3i_ decode stage
  uint32_t seen_by;              // kSeenByClassic | kSeenByD3i
  // The classic header reader looks at the start of the bytes alone (and their size), so that
  // read_image_info need not read the whole file for it.
  bool info_reads_start;
  // The decoders read their input once from front to back, saying where they are
  // (PassedBytes) or what they read next (need_bytes), so that a file is read as they go.
  bool decodes_forward;
};

// The bytes at the end of a source that footers are judged from.
constexpr size_t kTailBytes = 26;

extern const ImageFormat kImageFormats[];
extern const size_t kImageFormatCount;

// The format of the bytes among those the entry points `seen_by` see, or null: `data` is the
// start of the source (size bytes of it), `tail` its last tail_size bytes, or null when they
// are not at hand (a callback source), and source_size the whole source's size.
const ImageFormat* format_by_content(const uint8_t* data, size_t size, const uint8_t* tail,
                                     size_t tail_size, uint64_t source_size, uint32_t seen_by);
// The same, over the whole source in memory.
inline const ImageFormat* format_by_content(const uint8_t* data, size_t size, uint32_t seen_by) {
  const size_t tail = size < kTailBytes ? size : kTailBytes;
  return format_by_content(data, size, data + size - tail, tail, size, seen_by);
}
// The format named by the text from the path's last '.' to its end, or null.
const ImageFormat* format_by_extension(const char* path, uint32_t seen_by);
// The row of a name ("PNG"), or null.
const ImageFormat* format_named(const char* name);
// The row whose classic loader is `load`, or null.
const ImageFormat* format_of_loader(ImageLoader load);

}  // namespace image_detail
