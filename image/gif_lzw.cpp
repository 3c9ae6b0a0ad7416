// GIF LZW decoding and the zero-filling reads shared with the GIF container reader.
// The decoder's hot state (bits, sub-block position, code counter and width) is copied into a
// CodeReader for the length of a row so that it stays in registers while row bytes are written.
#include "image/gif_lzw.h"

#include <cstring>
#include <type_traits>

#include "core/cpu_paths.h"

uint8_t gif_read_byte(GifStream* file) {
  return file->pos < file->size ? file->data[file->pos++] : 0;
}

uint16_t gif_read_u16(GifStream* file) {
  if (file->size - file->pos < 2) {
    file->pos = file->size;
    return 0;
  }
  const uint8_t* p = file->data + file->pos;
  file->pos += 2;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t gif_read_bytes(GifStream* file, uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  size_t left = file->size - file->pos;
  size_t got = left < static_cast<size_t>(count) ? left : static_cast<size_t>(count);
  if (got) std::memcpy(buffer, file->data + file->pos, got);
  if (got < static_cast<size_t>(count)) std::memset(buffer + got, 0, static_cast<size_t>(count) - got);
  file->pos += got;
  return static_cast<int32_t>(got);
}

namespace {

// The decoder's bit-level state, held in locals between load and store.
struct CodeReader {
  GifStream* file;
  LzwDecoder* d;
  uint32_t bit_buffer;
  int32_t bit_count;
  int32_t code_width;
  int32_t width_limit;
  int32_t code_counter;
  int32_t block_pos;
  int32_t block_len;

  CodeReader(GifStream* f, LzwDecoder* decoder)
      : file(f), d(decoder), bit_buffer(decoder->bit_buffer), bit_count(decoder->bit_count),
        code_width(decoder->code_width), width_limit(decoder->width_limit),
        code_counter(decoder->code_counter), block_pos(decoder->block_pos),
        block_len(decoder->block_len) {}

  void store() const {
    d->bit_buffer = bit_buffer;
    d->bit_count = bit_count;
    d->code_width = code_width;
    d->width_limit = width_limit;
    d->code_counter = code_counter;
    d->block_pos = block_pos;
    d->block_len = block_len;
  }

  // Starts the next sub-block; its first byte, or 0 once the empty sub-block has been read.
  uint8_t next_block() {
    if (d->end_of_data) return 0;
    block_len = gif_read_byte(file);
    if (block_len == 0) {
      d->end_of_data = 1;
      block_pos = 0;
      return 0;
    }
    gif_read_bytes(file, d->block, block_len);
    block_pos = 1;
    return d->block[0];
  }

  uint8_t next_byte() {
    if (d->end_of_data) return 0;
    if (block_pos == block_len) return next_block();
    return d->block[block_pos++];
  }

  int32_t next_code() {
    while (bit_count < code_width) {
      bit_buffer |= static_cast<uint32_t>(next_byte()) << bit_count;
      bit_count += 8;
    }
    int32_t code = static_cast<int32_t>(bit_buffer & ((1u << code_width) - 1u));
    bit_buffer >>= code_width;
    bit_count -= code_width;
    ++code_counter;
    if (code_counter > width_limit && code_width < LZW_MAX_CODE_WIDTH) {
      width_limit <<= 1;
      ++code_width;
    }
    return code;
  }
};

void reset_table(LzwDecoder* d) {
  for (int32_t& link : d->prefix) link = LZW_NO_CODE;
}

// Whether a code names a string of the table, whose first pixel is found by following prefix
// links: the rule of lzw_first_pixel and of the row decoder's walk.
inline bool names_table_string(int32_t code, int32_t clear_code) {
  return code > clear_code && code < LZW_TABLE_SIZE;
}

}  // namespace

bool lzw_start(GifStream* file, LzwDecoder* d) {
  d->code_size = gif_read_byte(file);
  if (d->code_size < LZW_MIN_CODE_SIZE || d->code_size > LZW_MAX_CODE_SIZE) return false;
  d->clear_code = 1 << d->code_size;
  d->end_code = d->clear_code + 1;
  d->code_counter = d->clear_code + 2;
  d->code_width = d->code_size + 1;
  d->width_limit = 1 << d->code_width;
  d->last_code = LZW_NO_CODE;
  d->stack_depth = 0;
  d->bit_count = 0;
  d->bit_buffer = 0;
  d->block_pos = 0;
  d->block_len = 0;
  d->end_of_data = 0;
  reset_table(d);
  return true;
}

uint8_t lzw_next_byte(GifStream* file, LzwDecoder* decoder) {
  CodeReader reader(file, decoder);
  uint8_t byte = reader.next_byte();
  reader.store();
  return byte;
}

int32_t lzw_next_code(GifStream* file, LzwDecoder* decoder) {
  CodeReader reader(file, decoder);
  int32_t code = reader.next_code();
  reader.store();
  return code;
}

int32_t lzw_first_pixel(const int32_t* prefix, int32_t code, int32_t clear_code) {
  for (int32_t links = 0; names_table_string(code, clear_code) && links < LZW_TABLE_SIZE; ++links)
    code = prefix[code];
  return code;
}

// Codes are read by CodeReader::next_code, the rule behind lzw_next_code, and strings are walked
// as lzw_first_pixel walks them (names_table_string). Once the table is full (entry 4095 defined)
// codes go on at 12 bits and define nothing until a clear code comes: encoders may defer the
// clear. A defect (a code the table cannot explain) ends the row where it stands. The pending stack
// depth and the last code are stored only on a clean end of row or by a clear code, so the next
// row carries on from those; the stream position and the table keep what this row did.
void lzw_decode_row(GifStream* file, LzwDecoder* d, uint8_t* row, int32_t length) {
  int32_t i = 0;
  int32_t depth = d->stack_depth;
  int32_t last_code = d->last_code;
  while (depth > 0) {
    if (i >= length) {
      d->stack_depth = depth;
      return;
    }
    row[i++] = d->stack[--depth];
  }

  CodeReader reader(file, d);
  const int32_t clear_code = d->clear_code;
  const int32_t end_code = d->end_code;
  uint8_t* const stack = d->stack;
  uint8_t* const suffix = d->suffix;
  int32_t* const prefix = d->prefix;

  while (i < length) {
    const int32_t code = reader.next_code();
    int32_t first;  // the first pixel of the code's string
    if (code == end_code) {
      if (i != length - 1) goto defect;
      ++i;
      continue;
    }
    if (code == clear_code) {
      reset_table(d);
      reader.code_counter = end_code + 1;
      reader.code_width = d->code_size + 1;
      reader.width_limit = 1 << reader.code_width;
      last_code = LZW_NO_CODE;
      d->last_code = LZW_NO_CODE;
      continue;
    }
    if (code < clear_code) {
      row[i++] = static_cast<uint8_t>(code);
      first = code;
    } else {
      if (code >= LZW_TABLE_SIZE) goto defect;
      int32_t sp = 0;
      int32_t walk = code;
      const bool next_entry = prefix[code] == LZW_NO_CODE;
      if (next_entry) {
        // The string being defined right now: the previous string plus its own first pixel,
        // which goes to the bottom of the stack once the walk has found it.
        if (code != reader.code_counter - 2) goto defect;
        sp = 1;
        walk = last_code;
      }
      // The walk of lzw_first_pixel, pushing each string's last pixel on the way.
      for (int32_t links = 0; names_table_string(walk, clear_code);) {
        stack[sp++] = suffix[walk];
        walk = prefix[walk];
        if (++links == LZW_TABLE_SIZE - 2) goto defect;
      }
      if (walk >= LZW_TABLE_SIZE) goto defect;
      first = walk;
      stack[sp++] = static_cast<uint8_t>(first);
      if (next_entry) {
        stack[0] = static_cast<uint8_t>(first);
        suffix[code] = static_cast<uint8_t>(first);
      }
      // The top of the stack is the string's first pixel.
      const int32_t n = sp < length - i ? sp : length - i;
      for (int32_t k = 0; k < n; ++k) row[i + k] = stack[sp - 1 - k];
      i += n;
      depth = sp - n;
    }
    if (last_code != LZW_NO_CODE) {
      const int32_t n = reader.code_counter - 2;
      if (__builtin_expect(static_cast<uint32_t>(n) >= static_cast<uint32_t>(LZW_TABLE_SIZE), 0)) {
        if (n < 0) goto defect;
        // Past 4095: the table is full and defines nothing more until a clear code.
      } else {
        prefix[n] = last_code;
        suffix[n] = static_cast<uint8_t>(first);
      }
    }
    last_code = code;
  }
  d->stack_depth = depth;
  d->last_code = last_code;
defect:
  reader.store();
}

namespace {

inline uint64_t load64le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void store64le(uint8_t* p, uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

inline void copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t chunk[16];
  std::memcpy(chunk, src, 16);
  std::memcpy(dst, chunk, 16);
}

// Copies at least `length` bytes forward in 16-byte chunks: the source lies wholly before
// dst, and what lands past dst + length is rewritten by the strings that follow.
inline void copy_string(uint8_t* dst, const uint8_t* src, uint32_t length) {
  copy16(dst, src);
  for (uint32_t k = 16; k < length; k += 16) copy16(dst + k, src + k);
}

// The strings of the literal codes: byte i at i, then room for an 8-byte load from any of them.
struct LiteralBytes {
  uint8_t bytes[256 + 8];
  constexpr LiteralBytes() : bytes() {
    for (int i = 0; i < 256; ++i) bytes[i] = uint8_t(i);
  }
};
constexpr LiteralBytes kLiterals{};

struct ImageDecode {
  const uint8_t* codes;
  size_t size;
  uint8_t* out;
  uint8_t* stop;  // out + pixels
  uint32_t code_size;
};

enum StepResult { kNextCode, kLookCloser, kTableFull };

template <int k>
using GroupStep = std::integral_constant<int, k>;

// The whole-image decoder's loop, compiled once for any processor and, on x86, once with BMI2
// shifts, which take their count from any register and leave their source alone.
template <int kVariant>
__attribute__((always_inline)) inline int64_t decode_image(const ImageDecode& job) {
  const uint8_t* const codes = job.codes;
  const size_t size = job.size;
  uint8_t* const out = job.out;
  uint8_t* const stop = job.stop;
  const uint32_t clear_code = 1u << job.code_size;
  const uint32_t end_code = clear_code + 1;
  const uint32_t first_width = job.code_size + 1;
  // Where each string is (earlier output, or kLiterals) and its length, 0 when not defined.
  const uint8_t* src_of[LZW_TABLE_SIZE];
  uint16_t length_of[LZW_TABLE_SIZE];
  for (uint32_t i = 0; i < clear_code; ++i) {
    src_of[i] = kLiterals.bytes + (i & 255);  // a pixel is a byte whatever the code size
    length_of[i] = 1;
  }
  std::memset(length_of + clear_code, 0, (LZW_TABLE_SIZE - clear_code) * sizeof(uint16_t));

  uint64_t bitpos = 0;  // bits of codes read, or to be read by the group of codes under way
  uint64_t bits = 0;    // the group's codes, lowest first
  size_t width = first_width;
  size_t mask = (size_t(1) << width) - 1;
  size_t slot = 0;  // the entry the next code defines
  size_t code = 0;
  uint8_t* dst = out;       // where the next string goes
  uint8_t* last_dst = out;  // the previous string
  size_t last_length = 0;

  // After each string: the entry the code defines (the previous string and this one's first
  // pixel) and the width of the codes after it, `later` more of them in the group.
  auto define = [&](size_t length, size_t later) __attribute__((always_inline)) {
    src_of[slot] = last_dst;
    length_of[slot] = uint16_t(last_length + 1);
    last_dst = dst;
    last_length = length;
    dst += length;
    if (__builtin_expect(slot == mask, 0)) {
      if (width == size_t(LZW_MAX_CODE_WIDTH)) return kTableFull;
      ++width;
      mask = mask * 2 + 1;
      bitpos += later;
    }
    ++slot;
    return kNextCode;
  };
  // Code k of a group of four, whose bits bitpos already counts: on leaving the group the
  // later codes are taken back.
  auto step = [&](auto k) __attribute__((always_inline)) {
    constexpr size_t later = 3 - decltype(k)::value;
    code = bits & mask;
    bits >>= width;
    const size_t length = length_of[code];
    const uint8_t* const src = src_of[code];
    if (__builtin_expect(length == 0, 0)) {
      bitpos -= later * width;
      return kLookCloser;
    }
    store64le(dst, load64le(src));
    if (__builtin_expect(length > 8, 0)) copy_string(dst + 8, src + 8, length - 8);
    const StepResult result = define(length, later);
    if (__builtin_expect(result == kTableFull, 0)) bitpos -= later * width;
    return result;
  };

start:
  // After a clear code (or at the start): the first code defines nothing; a literal starts
  // the strings, a clear code clears again, anything else is for the row decoder to judge.
  width = first_width;
  mask = (size_t(1) << width) - 1;
  for (;;) {
    if (dst >= stop) return int64_t(stop - out);
    if ((bitpos >> 3) >= size) return int64_t(dst - out);
    code = (load64le(codes + (bitpos >> 3)) >> (bitpos & 7)) & mask;
    bitpos += width;
    if (code == clear_code) continue;
    if (code > clear_code) return -1;
    // It counts as defining the end code's entry, which widens one-bit codes at once.
    if (end_code == mask) {
      ++width;
      mask = mask * 2 + 1;
    }
    *dst = uint8_t(code);
    last_dst = dst;
    last_length = 1;
    dst += 1;
    slot = end_code + 1;
    break;
  }

  for (;;) {
    if (dst >= stop) return int64_t(stop - out);
    // Past the data every code is 0, a literal: the pixels from here on are 0.
    if ((bitpos >> 3) >= size) return int64_t(dst - out);
    // 57 bits or more: four codes of up to 12 bits each.
    bits = load64le(codes + (bitpos >> 3)) >> (bitpos & 7);
    bitpos += 4 * width;
    StepResult result;
    if ((result = step(GroupStep<0>())) == kNextCode && (result = step(GroupStep<1>())) == kNextCode &&
        (result = step(GroupStep<2>())) == kNextCode && (result = step(GroupStep<3>())) == kNextCode)
      continue;
    if (result == kTableFull) break;
    if (dst >= stop) return int64_t(stop - out);  // codes after the last pixel are not read
    if (code == clear_code) {
      std::memset(length_of + end_code + 1, 0, (slot - end_code - 1) * sizeof(uint16_t));
      goto start;
    }
    if (code != slot) return -1;
    // The entry being defined: the previous string and its own first pixel.
    const uint8_t first = *last_dst;
    if (last_length <= 8) store64le(dst, load64le(last_dst));
    else copy_string(dst, last_dst, last_length);
    dst[last_length] = first;
    if (define(last_length + 1, 0) == kTableFull) break;
  }

  // The table is full: 12-bit codes that define nothing until a clear code.
  for (;;) {
    if (dst >= stop) return int64_t(stop - out);
    if ((bitpos >> 3) >= size) return int64_t(dst - out);
    bits = load64le(codes + (bitpos >> 3)) >> (bitpos & 7);
    for (int k = 0; k < 4; ++k) {
      code = bits & 0xfff;
      bits >>= 12;
      bitpos += 12;
      const size_t length = length_of[code];
      const uint8_t* const src = src_of[code];
      if (__builtin_expect(length != 0, 1)) {
        store64le(dst, load64le(src));
        if (length > 8) copy_string(dst + 8, src + 8, length - 8);
        dst += length;
        continue;
      }
      if (dst >= stop) return int64_t(stop - out);
      if (code != clear_code) return -1;
      std::memset(length_of + end_code + 1, 0, (LZW_TABLE_SIZE - end_code - 1) * sizeof(uint16_t));
      goto start;
    }
  }
}

int64_t decode_image_scalar(const ImageDecode& job) { return decode_image<0>(job); }

#if CPU_PATHS_X86
// BMI2 comes with the AVX2 path.
CPU_TARGET("bmi2") int64_t decode_image_bmi2(const ImageDecode& job) { return decode_image<1>(job); }

const PathTable<int64_t (*)(const ImageDecode&)> kImagePaths = {
    {decode_image_scalar, nullptr, nullptr, decode_image_bmi2, nullptr}};
#else
const PathTable<int64_t (*)(const ImageDecode&)> kImagePaths = {{decode_image_scalar}};
#endif

}  // namespace

// The rules of lzw_decode_row over a stream with no damage in it: the same code widths and
// counter, the same table (an entry is defined from the previous code's string plus the
// current string's first pixel, nothing once the table is full), strings that run on across
// row ends. An entry is where its string was first written and its length, so a code is a
// forward copy of earlier output (a literal's string lies in kLiterals). Eight bytes are copied
// whatever the length: a short string costs one load and one store, and the load waits for
// stores to land only when the code names one of the last few entries. Entries not defined
// have length 0, so one load tells a string from a code that needs a closer look (clear, end,
// the entry being defined, or damage); a clear code zeroes the lengths it had defined. Codes
// go in groups of four per load of the code bits (57 bits or more hold four 12-bit codes), and
// the end of the output is looked at once a group, so up to four strings may land past it, in
// the tail.
int64_t lzw_decode_image(const uint8_t* codes, size_t size, int32_t code_size, uint8_t* out,
                         size_t pixels) {
  if (code_size < LZW_MIN_CODE_SIZE || code_size > LZW_MAX_CODE_SIZE) return -1;
  if (pixels > (size_t(1) << 31)) return -1;
  return kImagePaths.in_use()(ImageDecode{codes, size, out, out + pixels, uint32_t(code_size)});
}

void lzw_skip_rest(GifStream* file, LzwDecoder* d) {
  uint8_t discard[256];
  while (d->block_len != 0) {
    d->block_len = gif_read_byte(file);
    if (d->block_len == 0) {
      d->end_of_data = 1;
      break;
    }
    gif_read_bytes(file, discard, d->block_len);
  }
}
