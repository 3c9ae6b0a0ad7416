// The GIF LZW decoders: they turn one image's variable-width code stream, carried in data
// sub-blocks of a GIF file held in memory, into colour indices. There are two, which give the
// same pixels wherever both take a stream.
//
// The row decoder (lzw_start, lzw_decode_row, lzw_skip_rest) is the reference and takes any
// stream. It reads the sub-blocks as they lie in the file, one code at a time through a bit
// buffer, and keeps the classic table: for each entry a prefix link to the string it extends and
// the suffix byte it adds. A code's string is found by walking its links, pushing one pixel per
// link on a 4096-byte stack (the string comes out backwards), and is then popped into the row;
// pixels that do not fit in the row wait on the stack for the next one. Memory is bounded (the
// table and the stack, one allocation) and the state carries from row to row, so a caller may
// ask for rows one at a time, in any pass order. Damage (a code the table cannot explain, an
// end code before the last pixel) ends the row where it stands, the rest keeping what it held.
//
// The whole-image decoder (lzw_decode_image) is the fast path. Its caller joins the image's
// sub-blocks into one buffer first; it reads four codes per 64-bit load and writes the whole
// image, in decode order, into one buffer. An entry is where its string was last written in
// that output and its length, so a code is a forward copy of earlier output (8 bytes at once,
// 16-byte pieces for longer strings, whatever lands past the string overwritten by the next),
// with no walk and no stack. It decodes only streams with nothing to judge: at the first end
// code before the last pixel, a code that names neither a defined string nor the entry being
// defined, or a first code after a clear that is not a literal, it stops and answers -1 without
// having settled anything.
//
// The hand-over (decode_image_data in image/gif.cpp): the GIF reader tries the whole-image
// decoder first and copies its output into the picture's rows (through the interlace order).
// When it answers -1, or memory for its buffers cannot be had, the reader puts the stream back at
// the image's first sub-block and decodes the image again from the start with the row decoder.
// A document read by rows (GifDocument::by_rows) uses the row decoder alone.
#pragma once
#include <cstddef>
#include <cstdint>

// The GIF file the decoder and the container reader read, as bytes in memory, and the position
// of the next byte; reads past its end give zeros.
struct GifStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

constexpr int32_t LZW_TABLE_SIZE = 4096;
constexpr int32_t LZW_MAX_CODE_WIDTH = 12;
constexpr int32_t LZW_NO_CODE = 4098;  // a code that is never stored: "none" or "not defined"

struct LzwDecoder {
  int32_t code_size;     // minimum code size from the image data
  int32_t clear_code;    // 1 << code_size
  int32_t end_code;      // clear_code + 1
  int32_t code_counter;  // counts codes since the last clear; code_counter - 2 is the entry
                         // the current code defines
  int32_t code_width;    // bits per code now, code_size + 1 up to 12
  int32_t width_limit;   // 1 << code_width
  int32_t last_code;     // previous code, or LZW_NO_CODE
  int32_t stack_depth;   // pixels waiting on the stack
  int32_t bit_count;     // valid bits in bit_buffer
  uint32_t bit_buffer;   // unused bits, oldest lowest
  int32_t end_of_data;   // the empty sub-block ending the data has been read
  int32_t block_pos;     // next unread byte of block
  int32_t block_len;     // length of the sub-block in block, 0 before the first
  uint8_t block[256];
  uint8_t stack[LZW_TABLE_SIZE];   // pixels of the current string, last pixel at the bottom
  uint8_t suffix[LZW_TABLE_SIZE];  // last pixel of each table string
  int32_t prefix[LZW_TABLE_SIZE];  // each string without its last pixel, LZW_NO_CODE if undefined
};

// Minimum code sizes the decoder accepts. 0 would give one-bit codes with no room for the
// table; above 11 the first codes would already be wider than 12 bits.
constexpr int32_t LZW_MIN_CODE_SIZE = 1;
constexpr int32_t LZW_MAX_CODE_SIZE = 11;

// Reads the minimum code size byte and sets the decoder up. Returns false, reading nothing
// more, when the code size is outside LZW_MIN_CODE_SIZE..LZW_MAX_CODE_SIZE.
bool lzw_start(GifStream* file, LzwDecoder* decoder);

// Writes the next `length` pixels of the image into row. A damaged stream ends the row early:
// the pixels not reached keep what the row held. A full table is not damage: codes go on at
// 12 bits, defining nothing, until a clear code.
void lzw_decode_row(GifStream* file, LzwDecoder* decoder, uint8_t* row, int32_t length);

// Reads and drops the image's remaining data sub-blocks, up to and including the empty one.
void lzw_skip_rest(GifStream* file, LzwDecoder* decoder);

// The steps lzw_decode_row is made of, for tests and tools; the row decoder runs the same rules
// on a copy of the decoder's state held in registers.
// The next byte of the code stream, 0 once the data has ended.
uint8_t lzw_next_byte(GifStream* file, LzwDecoder* decoder);
// The next code at the current width; widens the code after the table reaches width_limit.
int32_t lzw_next_code(GifStream* file, LzwDecoder* decoder);
// The first pixel of a code's string, following at most 4096 prefix links.
int32_t lzw_first_pixel(const int32_t* prefix, int32_t code, int32_t clear_code);

// Whole-image decoding from memory, the fast path behind the GIF reader. The code stream is
// the image's sub-block data joined (no length bytes), followed by LZW_INPUT_PADDING zero
// bytes; past its end it reads as zeros, as the row decoder's stream does. Each code's string
// is kept as where it was last written and its length, so a code is a forward copy of earlier
// output. The pixels are written to `out` in decode order, rows one after another; the
// LZW_IMAGE_TAIL bytes after them take what strings write past the last pixel.
constexpr size_t LZW_INPUT_PADDING = 16;
constexpr size_t LZW_IMAGE_TAIL = 4 * LZW_TABLE_SIZE + 32;
inline size_t lzw_image_buffer_size(size_t pixels) { return pixels + LZW_IMAGE_TAIL; }

// Decodes `pixels` pixels as the row decoder would give them over rows laid end to end, and
// returns how many it wrote (those after are index 0, since the data ended). Returns -1,
// having judged nothing for the caller, when the stream holds what only the row decoder's
// rules settle: an end code before the last pixel or a code the table cannot explain. The loop
// is built twice, for the scalar CPU path and with BMI2's shifts for the AVX2 path and above
// (core/cpu_features.h chooses), with the same results.
int64_t lzw_decode_image(const uint8_t* codes, size_t size, int32_t code_size, uint8_t* out,
                         size_t pixels);

// Reads that never fail: past the end of the file they give zeros.
uint8_t gif_read_byte(GifStream* file);
uint16_t gif_read_u16(GifStream* file);  // little-endian; 0 when two bytes cannot be read
int32_t gif_read_bytes(GifStream* file, uint8_t* buffer, int32_t count);  // the unread part zeroed
