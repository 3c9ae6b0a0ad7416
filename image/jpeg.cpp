// JPEG reader over libjpeg with its default decompression set-up: 8-bit samples, 1 (grey),
// 3 (R, G, B) or 4 (CMYK) per pixel, the file's bytes read from memory. A file the library
// cannot decode is reported with IMAGE_ERR_DECODE; the library's message goes to standard error
// (through load_jpeg) or only to the thread's error text. Once the library has read the headers
// and before it sets up for the frame, the file is outlined here (its scans counted, its
// end-of-image marker found) and the frame and its scans judged against what the file holds
// (image/jpeg_bound.h).
#include "image/image.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "image/jpeg_bound.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

// A progressive file may send any number of scans, each one a pass over the whole picture
// however few bytes it takes; real files have a few dozen at most.
constexpr uint32_t kMaxScans = 1000;

// An arithmetic-coded block of a sequential frame takes at least two binary decisions (a zero
// DC difference, an end of block): 16384 blocks a bit at the coder's most skewed estimate.
constexpr uint64_t kArithmeticBlocksPerBit = kArithmeticDecisionsPerBit / 2;

// The blocks each component of the frame puts in a scan, by component identifier: alone (a
// non-interleaved scan codes the component's own blocks) and padded to whole MCUs (an
// interleaved scan codes every block of every MCU).
struct ComponentBlocks {
  int id;
  uint64_t alone, padded;
};

// The bytes libjpeg will read (up to and including the end-of-image marker, or the whole
// buffer when there is none), and the scans in them with the entropy-coded bytes that follow
// each. The walk may stop once it has passed `enough` bytes: the end is then known to lie
// beyond them, and the scans are those so far.
struct JpegOutline {
  size_t end;
  JpegWork work;
};

// The blocks a scan of these components codes; a component the frame does not have counts
// for nothing (the library refuses the scan).
uint64_t scan_blocks(const uint8_t* ids, uint32_t count, const ComponentBlocks* components, int frame_components) {
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < count; ++i)
    for (int c = 0; c < frame_components; ++c)
      if (components[c].id == ids[2 * i]) blocks += count == 1 ? components[c].alone : components[c].padded;
  return blocks;
}

JpegOutline outline_jpeg(const uint8_t* data, size_t size, size_t enough, const ComponentBlocks* components,
                         int frame_components, bool arithmetic) {
  JpegOutline o{size, {}};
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
    const size_t length = (size_t(data[pos]) << 8) | data[pos + 1];
    const size_t segment = pos;
    pos += length;
    if (code != 0xDA) continue;
    // The scan header: its components (identifier and tables, two bytes each), then the
    // spectral selection and successive approximation.
    JpegScanFacts scan{0, 0, 63, 0};
    if (length >= 3 && size - segment >= 3) {
      const uint32_t count = data[segment + 2];
      const size_t tail = segment + 3 + 2 * size_t(count);
      if (2 * size_t(count) + 6 <= length && tail + 3 <= size) {
        scan.blocks = scan_blocks(data + segment + 3, count, components, frame_components);
        scan.first_coefficient = data[tail];
        scan.last_coefficient = data[tail + 1];
        scan.approximation_high = data[tail + 2] >> 4;
      }
    }
    o.work.add_scan(scan, arithmetic);
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    const size_t coded = std::min(pos, size);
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
    o.work.entropy_bytes += std::min(pos, size) - coded;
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

// The library's own count of scans and of the blocks they code, for a file whose scans the
// outline did not all find: checked as the library reads each scan's header.
struct JpegProgress {
  jpeg_progress_mgr pub;  // first, so the library's pointer to it is a pointer to the whole
  int last_scan = 0;
  uint64_t block_scans = 0;
};

void jpeg_check_scans(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  JpegProgress* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  if (d->input_scan_number != progress->last_scan && d->comps_in_scan > 0) {
    progress->last_scan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i) {
      const jpeg_component_info* comp = d->cur_comp_info[i];
      progress->block_scans += d->comps_in_scan == 1 ? uint64_t(comp->width_in_blocks) * comp->height_in_blocks
                                                     : uint64_t(comp->MCU_blocks) * d->MCUs_per_row * d->MCU_rows_in_scan;
    }
  }
  const bool too_many_scans = uint32_t(d->input_scan_number) > kMaxScans;
  if (!too_many_scans && progress->block_scans <= kMaxJpegBlockScans) return;
  JpegErrorManager* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (too_many_scans) fail(IMAGE_ERR_FORMAT, "JPEG: more than %u scans", kMaxScans);
  else fail(IMAGE_ERR_FORMAT, "JPEG: more than %llu block-scans", (unsigned long long)kMaxJpegBlockScans);
  err->failure = IMAGE_ERR_FORMAT;
  longjmp(err->recovery, 1);
}

// Everything that the recovery path releases; kept out of the setjmp frame's locals.
struct JpegRead {
  jpeg_decompress_struct cinfo;
  JpegErrorManager err;
  JpegProgress progress;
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
  r.progress.pub.progress_monitor = jpeg_check_scans;
  r.cinfo.progress = &r.progress.pub;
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
  ComponentBlocks frame_blocks[MAX_COMPONENTS];
  const int frame_count = std::min(r.cinfo.num_components, MAX_COMPONENTS);
  for (int ci = 0; ci < frame_count; ++ci) {
    const jpeg_component_info& comp = r.cinfo.comp_info[ci];
    const uint64_t alone = uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
    blocks += alone;
    const uint64_t across = (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
    const uint64_t down = (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
    coefficient_blocks += across * down;
    frame_blocks[ci] = {comp.component_id, alone, across * down};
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
  const JpegOutline outline =
      outline_jpeg(data, size, enough, frame_blocks, frame_count, r.cinfo.arith_code != FALSE);
  if (outline.work.scans > kMaxScans) {
    jpeg_destroy_decompress(&r.cinfo);
    return fail(IMAGE_ERR_FORMAT, "JPEG: %u scans, more than %u", outline.work.scans, kMaxScans);
  }
  int refused = IMAGE_OK;
  if (frame_bytes == 0 || frame_bytes + coefficient_bytes > kMaxImageBytes)
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u x %u pixels of %u components is empty or too large",
                   r.cinfo.image_width, r.cinfo.image_height, frame_components);
  else if (!claim_fits({.densest_bytes = densest, .raw_bytes = frame_bytes, .bytes_held = outline.end,
                        .buffer_bytes = frame_bytes}))
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u x %u pixels from %zu bytes", r.cinfo.image_width,
                   r.cinfo.image_height, outline.end);
  else if (const JpegWorkVerdict work = multiple_scans ? judge_jpeg_work(outline.work, frame_bytes)
                                                      : JpegWorkVerdict::kFits;
           work == JpegWorkVerdict::kTooManyBlockScans)
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u scans of %u x %u pixels, %llu block-scans, more than %llu",
                   outline.work.scans, r.cinfo.image_width, r.cinfo.image_height,
                   (unsigned long long)outline.work.block_scans, (unsigned long long)kMaxJpegBlockScans);
  else if (work == JpegWorkVerdict::kBytesCannotHold)
    refused = fail(IMAGE_ERR_FORMAT, "JPEG: %u scans of %u x %u pixels from %llu bytes of coded data",
                   outline.work.scans, r.cinfo.image_width, r.cinfo.image_height,
                   (unsigned long long)outline.work.entropy_bytes);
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
