// GIF frames through the d3i_ API: the block walk, the compositing of each image on one canvas,
// the d3i stages and d3i_frames_*. The LZW data goes through the whole-image decoder of
// image/gif_lzw.h, and through its row decoder for the streams only that one settles. Every
// allocation goes through the call's allocator; nothing here exits or prints.
#include "image/gif_frames.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "image/gif.h"
#include "image/gif_lzw.h"
#include "image/image.h"
#include "image/reader_common.h"

namespace image_detail {
// What d3i_frames is made of, and the rest of the reader.
namespace gif_frames_detail {

constexpr uint8_t kImage = 0x2C, kExtension = 0x21, kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9, kApplication = 0xFF;

// The logical screen and where its blocks start.
struct Screen {
  uint32_t width = 0, height = 0;
  size_t table_pos = 0;  // the global table's first byte
  uint32_t table_count = 0;  // 0: no global table
  size_t first_block = 0;
};

int read_screen(const uint8_t* data, size_t size, Screen* screen) {
  if (size < 3 || std::memcmp(data, "GIF", 3) != 0) return d3i_fail(D3I_ERR_FORMAT, "GIF: no GIF signature");
  if (size < 13) return d3i_fail(D3I_ERR_FORMAT, "GIF: cut off in the logical screen");
  screen->width = uint32_t(data[6] | data[7] << 8);
  screen->height = uint32_t(data[8] | data[9] << 8);
  const uint8_t packed = data[10];
  screen->table_pos = 13;
  screen->table_count = (packed & 0x80) ? 2u << (packed & 7) : 0;
  screen->first_block = 13 + size_t(screen->table_count) * 3;
  if (screen->width == 0 || screen->height == 0)
    return d3i_fail(D3I_ERR_FORMAT, "GIF: empty logical screen (%u x %u)", screen->width, screen->height);
  return D3I_OK;
}

// Past a run of sub-blocks starting at pos (its first length byte): just after the empty one,
// or the end of the bytes. `bytes` gets the data the sub-blocks hold within the file.
size_t skip_sub_blocks(const uint8_t* data, size_t size, size_t pos, size_t* bytes = nullptr) {
  size_t held = 0;
  while (pos < size) {
    const size_t length = data[pos++];
    if (length == 0) break;
    const size_t left = size - pos;
    held += length < left ? length : left;
    pos += length < left ? length : left;
  }
  if (bytes) *bytes = held;
  return pos;
}

// One image as its descriptor and the graphic control before it give it.
struct FrameInfo {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  size_t table_pos = 0;
  uint32_t table_count = 0;  // 0: no local table
  int code_size = 0;
  size_t code_pos = 0;    // the minimum code size byte
  size_t data_bytes = 0;  // the image data the sub-blocks hold
  int transparent = -1;
  int disposal = 0;
  uint32_t delay_ms = 0;
};

// The NETSCAPE2.0 (or ANIMEXTS1.0) loop count of an application extension whose first
// sub-block starts at pos, or -1 when it is another application's.
int loop_count_of(const uint8_t* data, size_t size, size_t pos) {
  if (pos + 12 > size || data[pos] != 11) return -1;
  if (std::memcmp(data + pos + 1, "NETSCAPE2.0", 11) != 0 && std::memcmp(data + pos + 1, "ANIMEXTS1.0", 11) != 0)
    return -1;
  pos += 12;
  while (pos < size && data[pos] != 0) {
    const size_t length = data[pos];
    if (length >= 3 && pos + 4 <= size && data[pos + 1] == 1) return data[pos + 2] | data[pos + 3] << 8;
    pos += 1 + length;
  }
  return -1;
}

// The walk over the blocks: graphic controls kept for the next image, application extensions
// read for the loop count, every other extension stepped over.
struct BlockWalk {
  const uint8_t* data;
  size_t size;
  size_t pos;
  int loop_count = -1;  // the last one found
  int transparent = -1, disposal = 0;
  uint32_t delay_ms = 0;

  // The next image, with pos just past its data; false at the end of the blocks (pos then
  // stays on the byte that ended them).
  bool next_image(FrameInfo* frame) {
    while (pos < size) {
      const uint8_t introducer = data[pos];
      if (introducer == kExtension) {
        if (pos + 1 >= size) return false;
        const uint8_t label = data[pos + 1];
        const size_t body = pos + 2;
        if (label == kGraphicControl && body + 5 <= size && data[body] >= 4) {
          const uint8_t packed = data[body + 1];
          disposal = (packed >> 2) & 7;
          delay_ms = uint32_t(data[body + 2] | data[body + 3] << 8) * 10u;
          transparent = (packed & 1) ? data[body + 4] : -1;
        } else if (label == kApplication) {
          const int count = loop_count_of(data, size, body);
          if (count >= 0) loop_count = count;
        }
        pos = skip_sub_blocks(data, size, body);
        continue;
      }
      // An image whose data would start past the end of the file is not there: the file was
      // cut short before it.
      if (introducer != kImage || size - pos < 10) return false;
      const uint8_t* d = data + pos;
      const size_t code_pos = pos + 10 + ((d[9] & 0x80) ? size_t(3) << ((d[9] & 7) + 1) : 0);
      if (code_pos >= size) return false;
      *frame = FrameInfo{};
      frame->left = uint32_t(d[1] | d[2] << 8);
      frame->top = uint32_t(d[3] | d[4] << 8);
      frame->width = uint32_t(d[5] | d[6] << 8);
      frame->height = uint32_t(d[7] | d[8] << 8);
      const uint8_t packed = d[9];
      frame->interlaced = (packed & 0x40) != 0;
      frame->table_pos = pos + 10;
      frame->table_count = (packed & 0x80) ? 2u << (packed & 7) : 0;
      frame->code_pos = code_pos;
      frame->code_size = data[frame->code_pos];
      frame->transparent = transparent;
      frame->disposal = disposal;
      frame->delay_ms = delay_ms;
      transparent = -1;
      disposal = 0;
      delay_ms = 0;
      pos = skip_sub_blocks(data, size, frame->code_pos + 1, &frame->data_bytes);
      return true;
    }
    return false;
  }

  // Walks every block to the end: the offset just past the trailer (or where the blocks
  // end), and the loop count.
  size_t walk_to_end() {
    FrameInfo frame;
    while (next_image(&frame)) {
    }
    if (pos < size && data[pos] == kTrailer) ++pos;
    return pos;
  }
};

// The table of the code-by-code decoder: each string as its prefix code and last pixel, its
// length and first pixel.
struct CodeTable {
  uint16_t prefix[LZW_TABLE_SIZE];
  uint16_t length[LZW_TABLE_SIZE];  // 0: not defined
  uint8_t suffix[LZW_TABLE_SIZE];
  uint8_t first[LZW_TABLE_SIZE];
};

// The rules of the whole-image decoder, code by code, for the streams it leaves alone: the same
// widths and table (the first code after a clear defines nothing, each later one the next entry,
// nothing once the table is full). Stops at an end code, at a code the table cannot explain, or
// where the data ends; answers how many pixels it wrote.
size_t decode_codes(const uint8_t* codes, size_t size, int code_size, uint8_t* out, size_t pixels, CodeTable* t) {
  const uint32_t clear = 1u << code_size, end = clear + 1;
  for (uint32_t i = 0; i < LZW_TABLE_SIZE; ++i) {
    t->length[i] = i < clear ? 1 : 0;
    t->first[i] = uint8_t(i);
    t->suffix[i] = uint8_t(i);
  }
  uint32_t width = code_size + 1, limit = 1u << width, counter = clear + 2;
  int32_t previous = -1;
  uint64_t bitpos = 0;
  size_t written = 0;
  while (written < pixels && (bitpos >> 3) < size) {
    // Codes straddling the end read zeros past it (the buffer carries padding).
    const uint8_t* p = codes + (bitpos >> 3);
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    const uint32_t code = (bits >> (bitpos & 7)) & ((1u << width) - 1);
    bitpos += width;
    if (++counter > limit && width < uint32_t(LZW_MAX_CODE_WIDTH)) {
      limit <<= 1;
      ++width;
    }
    if (code == clear) {
      for (uint32_t i = end + 1; i < LZW_TABLE_SIZE; ++i) t->length[i] = 0;
      width = code_size + 1;
      limit = 1u << width;
      counter = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) break;
    const uint32_t entry = counter - 2;  // the entry this code defines
    uint32_t length, first;
    size_t n;
    if (t->length[code]) {
      length = t->length[code];
      first = t->first[code];
      n = length < pixels - written ? length : pixels - written;
      // The string's pixels from its last back to its first; those past the output are dropped.
      uint32_t c = code;
      for (uint32_t k = length; k-- > 0; c = t->prefix[c])
        if (k < n) out[written + k] = t->suffix[c];
    } else if (code == entry && previous >= 0 && entry < uint32_t(LZW_TABLE_SIZE)) {
      // The entry being defined: the previous string and its own first pixel.
      const uint32_t p = uint32_t(previous);
      length = t->length[p] + 1u;
      first = t->first[p];
      n = length < pixels - written ? length : pixels - written;
      uint32_t c = p;
      for (uint32_t k = length - 1; k-- > 0; c = t->prefix[c])
        if (k < n) out[written + k] = t->suffix[c];
      if (length - 1 < n) out[written + length - 1] = uint8_t(first);
    } else {
      break;
    }
    written += n;
    if (previous >= 0 && entry < uint32_t(LZW_TABLE_SIZE)) {
      t->prefix[entry] = uint16_t(previous);
      t->suffix[entry] = uint8_t(first);
      t->first[entry] = t->first[previous];
      t->length[entry] = uint16_t(t->length[previous] + 1);
    }
    previous = int32_t(code);
  }
  return written;
}

struct Rect {
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// One canvas and what drawing frames on it needs, reused frame to frame.
class Canvas {
 public:
  Canvas(D3iCall& call, const uint8_t* data, size_t size, uint32_t width, uint32_t height,
         const Screen& screen, bool flip, uint64_t budget)
      : call_(call), data_(data), size_(size), width_(width), height_(height), pitch_(size_t(width) * 4),
        flip_(flip), screen_(screen), budget_(budget) {}
  ~Canvas() {
    call_.release(saved_);
    call_.release(indices_);
    call_.release(codes_);
    call_.release(table_);
    if (owns_pixels_) call_.release(pixels_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The canvas, transparent black once the first frame is drawn (it is cleared then, unless
  // that frame covers it all with opaque pixels).
  int start() {
    pixels_ = static_cast<uint8_t*>(call_.allocate(pitch_ * height_));
    return pixels_ ? D3I_OK : D3I_ERR_MEMORY;
  }
  // The canvas, handed to the caller (it is not freed with this object).
  uint8_t* release_pixels() {
    owns_pixels_ = false;
    return pixels_;
  }
  const uint8_t* pixels() const { return pixels_; }

  // Applies the previous frame's disposal, then draws this one.
  int draw(const FrameInfo& frame, uint32_t index);

 private:
  uint8_t* row(uint32_t y) const { return pixels_ + size_t(flip_ ? height_ - 1 - y : y) * pitch_; }
  // Grows one of the reused buffers to at least `bytes`.
  bool reserve(uint8_t** buffer, size_t* capacity, size_t bytes) {
    if (*capacity >= bytes) return true;
    call_.release(*buffer);
    *capacity = 0;
    *buffer = static_cast<uint8_t*>(call_.allocate(bytes));
    if (!*buffer) return false;
    *capacity = bytes;
    return true;
  }
  void dispose();
  int64_t decode(const FrameInfo& frame, size_t pixels);
  void build_table(const FrameInfo& frame, uint32_t* lut) const;

  D3iCall& call_;
  const uint8_t* data_;
  size_t size_;
  uint32_t width_, height_;
  size_t pitch_;
  bool flip_;
  Screen screen_;
  uint64_t budget_;  // pixels the frames still to come may decode
  uint8_t* pixels_ = nullptr;
  bool owns_pixels_ = true;
  uint8_t* saved_ = nullptr;  // the canvas a disposal-3 frame's rectangle goes back to
  uint8_t* indices_ = nullptr;
  size_t indices_capacity_ = 0;
  uint8_t* codes_ = nullptr;
  size_t codes_capacity_ = 0;
  CodeTable* table_ = nullptr;
  int pending_disposal_ = 0;
  Rect pending_;
  bool cleared_ = false;  // the canvas holds what the frames drew on transparent black
};

void Canvas::dispose() {
  if (pending_.empty() || (pending_disposal_ != 2 && pending_disposal_ != 3)) return;
  const size_t offset = size_t(pending_.x0) * 4, bytes = size_t(pending_.x1 - pending_.x0) * 4;
  for (uint32_t y = pending_.y0; y < pending_.y1; ++y) {
    uint8_t* dst = row(y) + offset;
    if (pending_disposal_ == 2) std::memset(dst, 0, bytes);
    else std::memcpy(dst, saved_ + (dst - pixels_), bytes);
  }
}

void Canvas::build_table(const FrameInfo& frame, uint32_t* lut) const {
  // Opaque black for every index no table reaches.
  const uint8_t black[4] = {0, 0, 0, 255};
  uint32_t opaque_black;
  std::memcpy(&opaque_black, black, 4);
  for (int i = 0; i < 256; ++i) lut[i] = opaque_black;
  size_t pos = frame.table_count ? frame.table_pos : screen_.table_pos;
  uint32_t count = frame.table_count ? frame.table_count : screen_.table_count;
  if (count > 256) count = 256;
  for (uint32_t i = 0; i < count && pos + 3 <= size_; ++i, pos += 3) {
    const uint8_t rgba[4] = {data_[pos], data_[pos + 1], data_[pos + 2], 255};
    std::memcpy(&lut[i], rgba, 4);
  }
}

// The frame's first `pixels` indices in decode order; how many of them the data reached (those
// after are not drawn), or -1 when memory runs out.
int64_t Canvas::decode(const FrameInfo& frame, size_t pixels) {
  if (!reserve(&indices_, &indices_capacity_, lzw_image_buffer_size(pixels)) ||
      !reserve(&codes_, &codes_capacity_, frame.data_bytes + LZW_INPUT_PADDING))
    return -1;
  // The sub-blocks' data joined.
  size_t pos = frame.code_pos + 1, joined = 0;
  while (pos < size_) {
    size_t length = data_[pos++];
    if (length == 0) break;
    if (length > size_ - pos) length = size_ - pos;
    std::memcpy(codes_ + joined, data_ + pos, length);
    joined += length;
    pos += length;
  }
  std::memset(codes_ + joined, 0, LZW_INPUT_PADDING);
  const int64_t decoded = lzw_decode_image(codes_, joined, frame.code_size, indices_, pixels);
  if (decoded >= 0) return decoded;

  // A stream only a code-by-code decoder settles (an end code before the last pixel, a code
  // the table cannot explain): decoded as far as it is sound.
  if (!table_) {
    table_ = static_cast<CodeTable*>(call_.allocate(sizeof(CodeTable)));
    if (!table_) return -1;
  }
  return decode_codes(codes_, joined, frame.code_size, indices_, pixels, table_);
}

int Canvas::draw(const FrameInfo& frame, uint32_t index) {
  // A code size no stream can have is damage, whether or not the image shows.
  if (frame.code_size < LZW_MIN_CODE_SIZE || frame.code_size > LZW_MAX_CODE_SIZE)
    return d3i_fail(D3I_ERR_DECODE, "GIF: frame %u has minimum code size %d", index, frame.code_size);
  dispose();
  Rect rect;
  rect.x0 = frame.left;
  rect.y0 = frame.top;
  rect.x1 = frame.left + frame.width < width_ ? frame.left + frame.width : width_;
  rect.y1 = frame.top + frame.height < height_ ? frame.top + frame.height : height_;
  // A first frame that covers the screen with no transparent index (and keeps no copy of the
  // canvas under it) writes every pixel it reaches, and those it does not are cleared after
  // it; any other starts on a clear canvas.
  const bool covers = rect.x0 == 0 && rect.y0 == 0 && rect.x1 == width_ && rect.y1 == height_ &&
                      frame.transparent < 0 && frame.disposal != 3;
  const bool clear_after = !cleared_ && covers;
  if (!cleared_ && !covers) std::memset(pixels_, 0, pitch_ * height_);
  cleared_ = true;
  if (frame.disposal == 3 && !rect.empty()) {
    if (!saved_) {
      saved_ = static_cast<uint8_t*>(call_.allocate(pitch_ * height_));
      if (!saved_) return D3I_ERR_MEMORY;
    }
    const size_t offset = size_t(rect.x0) * 4, bytes = size_t(rect.x1 - rect.x0) * 4;
    for (uint32_t y = rect.y0; y < rect.y1; ++y) {
      const uint8_t* src = row(y) + offset;
      std::memcpy(saved_ + (src - pixels_), src, bytes);
    }
  }
  pending_disposal_ = frame.disposal;
  pending_ = rect;
  if (rect.empty()) return D3I_OK;  // nothing of it shows: its data is not decoded

  // Rows below the screen are not decoded; an interlaced image's rows come in every pass.
  const uint32_t rows = frame.interlaced ? frame.height : rect.y1 - rect.y0;
  const uint64_t pixels = uint64_t(rows) * frame.width;
  if (pixels > uint64_t(gif_pixel_limit(int64_t(frame.data_bytes))) || pixels > budget_)
    return d3i_fail(D3I_ERR_LIMIT, "GIF: frame %u claims more pixels (%u x %u) than the file could hold", index,
                    frame.width, frame.height);
  budget_ -= pixels;
  const int64_t decoded = decode(frame, size_t(pixels));
  if (decoded < 0) return D3I_ERR_MEMORY;
  if (clear_after) {
    // The pixels the data did not reach.
    const size_t row_bytes = size_t(width_) * 4;
    for (uint32_t k = 0; k < rows; ++k) {
      const int64_t left = decoded - int64_t(k) * frame.width;
      const size_t reached = left <= 0 ? 0 : left < int64_t(width_) ? size_t(left) : width_;
      if (reached < width_) {
        const uint32_t y = gif_picture_row(frame.interlaced, frame.height, k);
        if (y < height_) std::memset(row(y) + reached * 4, 0, row_bytes - reached * 4);
      }
    }
  }

  uint32_t lut[256];
  build_table(frame, lut);
  const uint32_t columns = rect.x1 - rect.x0;
  const size_t offset = size_t(rect.x0) * 4;
  for (uint32_t k = 0; k < rows; ++k) {
    const int64_t left = decoded - int64_t(k) * frame.width;
    if (left <= 0) break;
    const uint32_t y = frame.top + gif_picture_row(frame.interlaced, frame.height, k);
    if (y >= height_) continue;
    const uint32_t n = left < int64_t(columns) ? uint32_t(left) : columns;
    const uint8_t* src = indices_ + size_t(k) * frame.width;
    uint32_t* dst = reinterpret_cast<uint32_t*>(row(y) + offset);
    if (frame.transparent < 0) {
      for (uint32_t x = 0; x < n; ++x) dst[x] = lut[src[x]];
    } else {
      const uint8_t t = uint8_t(frame.transparent);
      for (uint32_t x = 0; x < n; ++x) {
        const uint8_t i = src[x];
        const uint32_t v = lut[i];
        dst[x] = i == t ? dst[x] : v;
      }
    }
  }
  return D3I_OK;
}

// The header checks every entry point shares: the screen's claim against the limits and
// against what the bytes up to the trailer could hold. The pixels the images may decode
// together come back in *budget.
int check_file(const uint8_t* data, size_t size, D3iCall& call, Screen* screen, BlockWalk* walk, uint64_t* budget) {
  if (!data && size) return d3i_fail(D3I_ERR_ARGUMENT, "no data");
  int result = read_screen(data, size, screen);
  if (result != D3I_OK) return result;
  const uint64_t pixels = uint64_t(screen->width) * screen->height;
  result = call.check_limits("GIF", pixels, pixels * 4);
  if (result != D3I_OK) return result;
  BlockWalk whole{data, size, screen->first_block};
  const size_t end = whole.walk_to_end();
  *budget = uint64_t(gif_pixel_limit(int64_t(end)));
  if (pixels > *budget)
    return d3i_fail(D3I_ERR_LIMIT, "GIF: a screen of %u x %u is more than the file could hold", screen->width,
                    screen->height);
  *walk = BlockWalk{data, size, screen->first_block};
  walk->loop_count = whole.loop_count;
  return D3I_OK;
}

void fill_image(const Screen& screen, d3i_image* image) {
  *image = d3i_image{};
  image->width = screen.width;
  image->height = screen.height;
  image->components = 4;
  image->bits = 8;
  image->format = D3I_RAW;
  image->levels = 1;
  image->depth = 1;
  image->faces = 1;
  image->layers = 1;
  image->layout = D3I_LAYOUT_PALETTE;
  image->orientation = 1;
  image->row_pitch = size_t(screen.width) * 4;
  image->size = image->row_pitch * screen.height;
}

}  // namespace gif_frames_detail

using namespace gif_frames_detail;

int gif_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  if (!data && size) return d3i_fail(D3I_ERR_ARGUMENT, "no data");
  Screen screen;
  int result = read_screen(data, size, &screen);
  if (result != D3I_OK) return result;
  const uint64_t pixels = uint64_t(screen.width) * screen.height;
  result = call.check_limits("GIF", pixels, pixels * 4);
  if (result != D3I_OK) return result;
  // The blocks up to the first image descriptor; its data is not read.
  size_t pos = screen.first_block;
  while (pos + 1 < size && data[pos] == kExtension) pos = skip_sub_blocks(data, size, pos + 2);
  if (pos >= size || data[pos] != kImage || size - pos < 10) return d3i_fail(D3I_ERR_FORMAT, "GIF: no image");
  fill_image(screen, image);
  return D3I_OK;
}

int gif_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  Screen screen;
  BlockWalk walk{data, size, 0};
  uint64_t budget = 0;
  int result = check_file(data, size, call, &screen, &walk, &budget);
  if (result != D3I_OK) return result;
  FrameInfo frame;
  if (!walk.next_image(&frame)) return d3i_fail(D3I_ERR_FORMAT, "GIF: no image");
  Canvas canvas(call, data, size, screen.width, screen.height, screen, false, budget);
  if ((result = canvas.start()) != D3I_OK || (result = canvas.draw(frame, 0)) != D3I_OK) return result;
  fill_image(screen, image);
  image->data = canvas.release_pixels();
  image->allocator = call.allocator();
  image->owns_data = 1;
  return D3I_OK;
}

}  // namespace image_detail

using image_detail::D3iCall;
namespace frames_detail = image_detail::gif_frames_detail;

// The frames of one file: its bytes (owned when read from a file or callbacks), the walk over
// its blocks and the canvas.
struct d3i_frames {
  D3iCall call;
  image_detail::D3iBytes owned;
  frames_detail::Screen screen;
  frames_detail::BlockWalk walk;
  frames_detail::Canvas canvas;
  uint32_t index = 0;
  uint32_t loop_count;
  int state = D3I_OK;  // D3I_END after the last frame, or the failure that stopped the frames
  char reason[192] = {};

  d3i_frames(const D3iCall& c, image_detail::D3iBytes bytes, const uint8_t* data, size_t size,
             const frames_detail::Screen& s, const frames_detail::BlockWalk& w, uint64_t budget)
      : call(c), owned(bytes), screen(s), walk(w),
        canvas(call, data, size, s.width, s.height, s, (c.flags() & D3I_FLIP_Y) != 0, budget),
        loop_count(w.loop_count < 0 ? 1u : w.loop_count == 0 ? 0u : uint32_t(w.loop_count) + 1) {}

  // Remembers a failure that ends the frames, with its reason for the calls after.
  int stop(int result) {
    state = result;
    std::snprintf(reason, sizeof reason, "%s", image_error_text());
    return result;
  }
};

namespace {

void destroy(d3i_frames* frames) {
  if (!frames) return;
  D3iCall call = frames->call;
  image_detail::D3iBytes owned = frames->owned;
  frames->~d3i_frames();
  call.release(owned.data);
  call.release(frames);
}

// Opens over the bytes; `owned` (when not empty) passes to the frames object, or is freed.
int open_frames(const uint8_t* data, size_t size, D3iCall& call, image_detail::D3iBytes owned, d3i_frames** out) {
  frames_detail::Screen screen;
  frames_detail::BlockWalk walk{data, size, 0};
  uint64_t budget = 0;
  int result = frames_detail::check_file(data, size, call, &screen, &walk, &budget);
  void* memory = result == D3I_OK ? call.allocate(sizeof(d3i_frames)) : nullptr;
  if (!memory) {
    call.release(owned.data);
    return result == D3I_OK ? D3I_ERR_MEMORY : result;
  }
  d3i_frames* frames = new (memory) d3i_frames(call, owned, data, size, screen, walk, budget);
  if ((result = frames->canvas.start()) != D3I_OK) {
    destroy(frames);
    return result;
  }
  *out = frames;
  return D3I_OK;
}

}  // namespace

extern "C" {

int d3i_frames_open_memory(const void* data, size_t size, const d3i_options* options, d3i_frames** frames) {
  image_detail::clear_error();
  if (!frames) return image_detail::d3i_fail(D3I_ERR_ARGUMENT, "no frames pointer");
  *frames = nullptr;
  D3iCall call(options);
  return open_frames(static_cast<const uint8_t*>(data), size, call, {}, frames);
}

int d3i_frames_open_file(const char* path, const d3i_options* options, d3i_frames** frames) {
  image_detail::clear_error();
  if (!frames) return image_detail::d3i_fail(D3I_ERR_ARGUMENT, "no frames pointer");
  *frames = nullptr;
  D3iCall call(options);
  image_detail::D3iBytes bytes;
  int result = image_detail::d3i_read_file(path, call, &bytes);
  if (result != D3I_OK) return result;
  return open_frames(bytes.data, bytes.size, call, bytes, frames);
}

int d3i_frames_open_io(const d3i_io* io, void* user, const d3i_options* options, d3i_frames** frames) {
  image_detail::clear_error();
  if (!frames) return image_detail::d3i_fail(D3I_ERR_ARGUMENT, "no frames pointer");
  *frames = nullptr;
  D3iCall call(options);
  image_detail::D3iBytes bytes;
  int result = image_detail::d3i_read_io(io, user, call, &bytes);
  if (result != D3I_OK) return result;
  return open_frames(bytes.data, bytes.size, call, bytes, frames);
}

int d3i_frames_next(d3i_frames* frames, d3i_frame* frame) {
  image_detail::clear_error();
  if (frame) *frame = d3i_frame{};
  if (!frames || !frame) return image_detail::d3i_fail(D3I_ERR_ARGUMENT, "no frames or no frame");
  if (frames->state == D3I_END) return D3I_END;
  if (frames->state != D3I_OK) return image_detail::d3i_fail(frames->state, "%s", frames->reason);
  frames_detail::FrameInfo info;
  if (!frames->walk.next_image(&info)) {
    if (frames->index == 0) return frames->stop(image_detail::d3i_fail(D3I_ERR_FORMAT, "GIF: no image"));
    frames->state = D3I_END;
    return D3I_END;
  }
  // A failure ends the frames: the canvas is no longer what the file describes.
  const int result = frames->canvas.draw(info, frames->index);
  if (result != D3I_OK) return frames->stop(result);
  frame->width = frames->screen.width;
  frame->height = frames->screen.height;
  frame->delay_ms = info.delay_ms;
  frame->index = frames->index++;
  frame->data = frames->canvas.pixels();
  return D3I_OK;
}

uint32_t d3i_frames_loop_count(const d3i_frames* frames) { return frames ? frames->loop_count : 1; }

void d3i_frames_close(d3i_frames* frames) { destroy(frames); }

}  // extern "C"
