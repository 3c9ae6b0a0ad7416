// JPEG reader over libjpeg with its default decompression set-up: 8-bit samples, 1 (grey),
// 3 (R, G, B) or 4 (CMYK) per pixel, the file's bytes read from memory. A file the library
// cannot decode is reported with IMAGE_ERR_DECODE; the library's message goes to standard error
// (through load_jpeg) or only to the thread's error text. Once the library has read the headers
// and before it sets up for the frame, the file is outlined here (its scans counted, its
// end-of-image marker found) and the frame judged against what the file holds.
#include "image/image.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

// A progressive file may send any number of scans, each one a pass over the whole picture
// however few bytes it takes; real files have a few dozen at most.
constexpr uint32_t kMaxScans = 1000;

// An arithmetic-coded block takes at least two binary decisions (a zero DC difference, an
// end of block), and the coder's most skewed estimate spends about 1/32768 of a bit on each:
// 16384 blocks a bit.
constexpr uint64_t kArithmeticBlocksPerBit = 16384;

// The bytes libjpeg will read (up to and including the end-of-image marker, or the whole
// buffer when there is none) and the number of scans in them. The walk may stop once it has
// passed `enough` bytes: the end is then known to lie beyond them, and the count is of the
// scans so far.
struct JpegOutline {
  size_t end;
  uint32_t scans;
};

JpegOutline outline_jpeg(const uint8_t* data, size_t size, size_t enough) {
  JpegOutline o{size, 0};
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return o;  // the library refuses it
  size_t pos = 2;  // past the start-of-image marker
  while (pos < size) {
    if (pos >= enough) {
      o.end = pos;
      break;
    }
    // Markers are 0xFF, any number of fill bytes 0xFF, then the code; other bytes between
    // segments are skipped as the library skips them.
    const uint8_t* ff = static_cast<const uint8_t*>(std::memchr(data + pos, 0xFF, size - pos));
    if (!ff) break;
    pos = size_t(ff - data);
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const uint8_t code = data[pos++];
    if (code == 0xD9) {
      o.end = pos;
      break;
    }
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;  // no length
    if (size - pos < 2) break;
    pos += (size_t(data[pos]) << 8) | data[pos + 1];
    if (code != 0xDA) continue;
    ++o.scans;
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    while (pos < size && pos < enough) {
      ff = static_cast<const uint8_t*>(std::memchr(data + pos, 0xFF, size - pos));
      if (!ff) {
        pos = size;
        break;
      }
      pos = size_t(ff - data);
      size_t next = pos + 1;
      while (next < size && data[next] == 0xFF) ++next;
      if (next < size && (data[next] == 0x00 || (data[next] >= 0xD0 && data[next] <= 0xD7))) {
        pos = next + 1;
        continue;
      }
      break;
    }
  }
  return o;
}

struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer to it is a pointer to the whole
  jmp_buf recovery;
  LibraryMessages messages;
  int failure;  // what the recovery path returns
};

// Replaces the standard exit: the message goes to standard error as the standard handler
// would print it (or nowhere), and into the error text; then back to the reader instead of
// ending the program.
void jpeg_error_return(j_common_ptr cinfo) {
  JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  char message[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, message);
  if (err->messages == LibraryMessages::kStandardError) (*cinfo->err->output_message)(cinfo);
  fail(err->failure, "JPEG: %s", message);
  longjmp(err->recovery, 1);
}

void jpeg_drop_message(j_common_ptr) {}

// The library's own count of scans, for a file whose scans the outline did not all find.
void jpeg_check_scans(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (uint32_t(d->input_scan_number) <= kMaxScans) return;
  JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  fail(IMAGE_ERR_FORMAT, "JPEG: more than %u scans", kMaxScans);
  err->failure = IMAGE_ERR_FORMAT;
  longjmp(err->recovery, 1);
}

// Everything that the recovery path releases; kept out of the setjmp frame's locals.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  jpeg_progress_mgr progress;
  uint8_t* buffer = nullptr;
};

// The header read and judged (info filled in), or the whole picture decoded (when pixels is given).
int read_jpeg(JpegRead& r, const uint8_t* data, size_t size, LibraryMessages messages, ImageInfo* info,
              uint8_t** pixels, uint32_t* width, uint32_t* height, uint32_t* components, uint32_t* format) {
  r.cinfo.err = jpeg_std_error(&r.err.pub);
  r.err.pub.error_exit = jpeg_error_return;
  if (messages == LibraryMessages::kErrorTextOnly) r.err.pub.output_message = jpeg_drop_message;
  r.err.messages = messages;
  r.err.failure = IMAGE_ERR_DECODE;
  if (setjmp(r.err.recovery)) {
    jpeg_destroy_decompress(&r.cinfo);
    free_output(r.buffer);
    r.buffer = nullptr;
    return r.err.failure;
  }
  jpeg_create_decompress(&r.cinfo);
  // Progressive and multi-scan files keep the whole image's coefficients; past this the
  // library reports an error instead of claiming more memory than any picture we accept.
  r.cinfo.mem->max_memory_to_use = long(kMaxImageBytes);
  r.progress.progress_monitor = jpeg_check_scans;
  r.cinfo.progress = &r.progress;
  jpeg_mem_src(&r.cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&r.cinfo, TRUE);
  // A frame too large for any buffer we hand out is refused before the library sets up for it,
  // and so is one the file could not hold (image/reader_common.h): a Huffman-coded frame takes
  // at least a bit for every 8 x 8 block of every component, an arithmetic-coded one a bit for
  // every kArithmeticBlocksPerBit. A file of several scans keeps every block's coefficients (128
  // bytes a block) beside the picture, and both count against the same limit.
  const uint32_t frame_components = uint32_t(r.cinfo.num_components);
  const size_t frame_bytes = image_bytes(r.cinfo.image_width, r.cinfo.image_height, frame_components);
  uint64_t blocks = 0, coefficient_blocks = 0;
  for (int ci = 0; ci < r.cinfo.num_components; ++ci) {
    const jpeg_component_info& comp = r.cinfo.comp_info[ci];
    blocks += uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
    const uint64_t across = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
    const uint64_t down = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
    coefficient_blocks += across * down;
  }
  const bool multiple_scans = r.cinfo.progressive_mode || r.cinfo.comps_in_scan < r.cinfo.num_components;
  const uint64_t coefficient_bytes = multiple_scans ? coefficient_blocks * DCTSIZE2 * sizeof(JCOEF) : 0;
  const uint64_t densest = r.cinfo.arith_code ? blocks / (8 * kArithmeticBlocksPerBit) : blocks / 8;
  // The outline: every scan of a file of several scans is counted; a file of one scan (the
  // library takes no second) is walked only as far as the claim below needs to see.
  size_t enough = size;
  if (!multiple_scans) {
    const uint64_t need = std::min<uint64_t>(densest, (frame_bytes + kClaimMargin - 1) / kClaimMargin);
    enough = frame_bytes <= kSmallPicture ? 0 : size_t(std::min<uint64_t>(need, size));
  }
  const JpegOutline outline = outline_jpeg(data, size, enough);
  if (outline.scans > kMaxScans) {
    jpeg_destroy_decompress(&r.cinfo);
    return fail(IMAGE_ERR_FORMAT, "JPEG: %u scans, more than %u", outline.scans, kMaxScans);
  }
  int refused = IMAGE_OK;
  if (frame_bytes == 0 || frame_bytes + coefficient_bytes > kMaxImageBytes)
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u x %u pixels of %u components is empty or too large",
                   r.cinfo.image_width, r.cinfo.image_height, frame_components);
  else if (!claim_fits({.densest_bytes = densest, .raw_bytes = frame_bytes, .bytes_held = outline.end,
                        .buffer_bytes = frame_bytes}))
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u x %u pixels from %zu bytes", r.cinfo.image_width,
                   r.cinfo.image_height, outline.end);
  if (refused || info) {
    if (!refused) {
      jpeg_calc_output_dimensions(&r.cinfo);
      info->width = r.cinfo.output_width;
      info->height = r.cinfo.output_height;
      info->components = uint32_t(r.cinfo.output_components);
      info->format = IMAGE_RAW;
      info->levels = 1;
    }
    jpeg_destroy_decompress(&r.cinfo);
    return refused;
  }
  jpeg_start_decompress(&r.cinfo);

  // Under the default output colour spaces the library writes as many samples per pixel as
  // the frame has components.
  uint32_t w = r.cinfo.output_width, h = r.cinfo.output_height;
  uint32_t c = uint32_t(r.cinfo.output_components);
  *components = c;
  *width = w;
  *height = h;
  *format = IMAGE_RAW;
  size_t bytes = image_bytes(w, h, c);
  refused = bytes == 0 ? fail(IMAGE_ERR_FORMAT, "JPEG: output of %u x %u pixels is empty", w, h) : IMAGE_OK;
  if (!refused) {
    r.buffer = alloc_output(bytes);
    if (!r.buffer) refused = fail(IMAGE_ERR_DECODE, "JPEG: out of memory");
  }
  if (refused) {
    jpeg_destroy_decompress(&r.cinfo);
    return refused;
  }

  size_t row_bytes = size_t(w) * c;
  uint8_t* row = r.buffer;
  while (r.cinfo.output_scanline < h) {
    JSAMPROW rows[1] = {row};
    if (jpeg_read_scanlines(&r.cinfo, rows, 1) != 1) {
      // The memory source never suspends, so this does not happen; should it, the rows that
      // did not come are black rather than undefined.
      std::memset(row, 0, size_t(r.buffer + bytes - row));
      break;
    }
    row += row_bytes;
  }
  jpeg_finish_decompress(&r.cinfo);
  jpeg_destroy_decompress(&r.cinfo);
  *pixels = r.buffer;
  r.buffer = nullptr;
  return IMAGE_OK;
}

int decode_jpeg_reporting(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                          uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_jpeg(data, size, LibraryMessages::kStandardError, pixels, width, height, components, format);
}

}  // namespace

namespace image_detail {

int decode_jpeg(const uint8_t* data, size_t size, LibraryMessages messages, uint8_t** pixels,
                uint32_t* width, uint32_t* height, uint32_t* components, uint32_t* format) {
  JpegRead r;
  return read_jpeg(r, data, size, messages, nullptr, pixels, width, height, components, format);
}

int info_jpeg(const uint8_t* data, size_t size, ImageInfo* info) {
  JpegRead r;
  ImageInfo got{};
  uint32_t w, h, c, f;
  int result = read_jpeg(r, data, size, LibraryMessages::kErrorTextOnly, &got, nullptr, &w, &h, &c, &f);
  if (result == IMAGE_OK) *info = got;
  return result;
}

}  // namespace image_detail

int load_jpeg(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
              uint32_t* components, uint32_t* format) {
  return load_file(path, decode_jpeg_reporting, pixels, width, height, components, format);
}
