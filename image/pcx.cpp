// PCX reader: 8-bit colour-mapped files with the 256-colour palette in the last 768 bytes, and
// 24-bit files stored as three 8-bit planes. The whole file is read into memory. Each line
// holds every plane at the header's bytes-per-line length (odd widths are stored padded); the
// run-length stream is decoded as one stream, so a run may carry from one line into the next.
#include "image/image.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_paths.h"
#include "image/byte_cursor.h"
#include "image/pixel_rows.h"
#include "image/reader_common.h"
#include "image/readers.h"

using namespace image_detail;

namespace {

constexpr size_t kHeaderBytes = 128;
constexpr size_t kPaletteBytes = 768;

// The run-length stream: a byte of 192 or more repeats the next byte (its value - 192) times,
// any other byte stands for itself. Once the data runs out every further byte is zero.
//
// Lines are decoded into a scan buffer with kSlack bytes of room after the line: a run or a
// vector store may go on past the line's end, and what it decoded there is the next line's
// start (`ahead` bytes), moved to the buffer's start when that line is asked for. So a run that
// carries from one line into the next needs no state of its own, and the vector paths never
// stop a store at the line's end.
constexpr size_t kSlack = 64;

// Decodes packets from *pp into dst[i..] while the line (n bytes) is not full and a whole
// packet's bytes are left; returns the new i, which may lie past n (by less than kSlack), and
// leaves *pp at the next packet. The caller finishes the line where the data runs out.
using PacketSteps = size_t (*)(uint8_t* dst, size_t i, size_t n, const uint8_t** pp, const uint8_t* end);

size_t decode_packets_scalar(uint8_t* dst, size_t i, size_t n, const uint8_t** pp, const uint8_t* end) {
  const uint8_t* p = *pp;
  while (i < n && end - p >= 2) {
    const uint8_t c = *p++;
    if (c < 192) {
      dst[i++] = c;
    } else {
      std::memset(dst + i, *p++, c - 192u);
      i += c - 192u;
    }
  }
  *pp = p;
  return i;
}

#if CPU_PATHS_X86

// For each 8-bit mask, the places of its set bits in order (the rest of the 8 bytes unused),
// also as places in the upper 8 bytes of a vector, and their number: pshufb with them packs
// the bytes of the mask together.
struct PackTable {
  uint64_t lower[256];
  uint64_t upper[256];
  uint8_t count[256];
};
constexpr PackTable make_pack_table() {
  PackTable t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (m >> bit & 1) t.lower[m] |= uint64_t(bit) << (8 * k++);
    t.upper[m] = t.lower[m] | 0x0808080808080808u;
    t.count[m] = uint8_t(k);
  }
  return t;
}
constexpr PackTable kPack = make_pack_table();

// Stores the bytes of v (16 bytes) where `keep` (16 bits) has its bit, packed together at dst,
// and returns their number. Writes 16 bytes at most past dst, whatever the count.
CPU_TARGET("ssse3") inline size_t pack16(uint8_t* dst, __m128i v, uint32_t keep) {
  const size_t lo = keep & 255, hi = keep >> 8 & 255;
  const __m128i places = _mm_castps_si128(_mm_loadh_pi(
      _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPack.lower[lo]))),
      reinterpret_cast<const __m64*>(&kPack.upper[hi])));
  const __m128i packed = _mm_shuffle_epi8(v, places);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst + kPack.count[lo]), _mm_castsi128_ps(packed));
  return size_t(kPack.count[lo]) + kPack.count[hi];
}

// A run of `count` (below 64) of `value` at dst: 16 bytes stored, or 64 for more than 16.
// Returns the count.
CPU_TARGET("ssse3") inline size_t splat_run(uint8_t* dst, unsigned count, uint8_t value) {
  const __m128i v = _mm_set1_epi8(char(value));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  if (count > 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48), v);
  }
  return count;
}

// Bit i set where byte i of v is 192 or more: a run header, or the value of one.
CPU_TARGET("ssse3") inline uint32_t high_bytes(__m128i v) {
  return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(192))), v)));
}

// The steps of decode_packets_scalar, while the line (n bytes) is not full and 32 bytes of data
// are left. Writes stay within dst + n + kSlack.
//
// Two kinds of step. At a run header, a run: a 16-byte splat, or 64 bytes for more than 16, of
// which the count is kept. At a literal, 32 bytes of data at once, as long as every run among
// them is the 2-byte escape of a single byte of 192 or more: then the block's bytes less its
// headers are its output, packed by pshufb. Which bytes of 192 or more are headers follows from
// where each stretch of them begins, as with escape characters: one that begins at a packet
// goes header, value, header, value... A header of another count ends the block there: its run
// is written, and the blocks go on after it unless more runs follow. A step's data address is
// 2 or 32 bytes on from the last one's, not taken from the bytes it loaded, so that loads do
// not wait on each other; only the choice of the kind of step does.
CPU_TARGET("ssse3") size_t decode_packets_ssse3(uint8_t* dst, size_t i, size_t n, const uint8_t** pp, const uint8_t* end) {
  const uint8_t* p = *pp;
  if (i >= n || size_t(end - p) < 32) return i;
  const uint8_t* const last = end - 32;  // the last place a 32-byte step may start
  const __m128i escape = _mm_set1_epi8(char(193));
  constexpr uint64_t kOdd = 0xAAAAAAAAAAAAAAAAu;
  for (;;) {
    unsigned c = p[0];
    while (c >= 192) {
      i += splat_run(dst + i, c - 192, p[1]);
      p += 2;
      if (i >= n || p > last) goto done;
      c = p[0];
    }
    // Whether the block's first byte is the value of a header ending the block before.
    uint64_t carry = 0;
    for (;;) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const uint32_t high = high_bytes(lo) | high_bytes(hi) << 16;
      const uint32_t ones = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, escape))) |
                            uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, escape))) << 16;
      // For a stretch of candidates at bits s to e - 1, ((stretch << 1) | odd bits) - stretch
      // leaves the stretch's bits where s is even and bit e alone where s is odd, without a
      // borrow from the next stretch; the xor with the odd bits then leaves the bits of s's
      // parity within it (the headers), and bit e just when byte e is the value of the
      // stretch's last header. So bit 32 tells whether the next block begins with a value.
      const uint64_t candidates = high & ~carry;
      const uint64_t marks = (((candidates << 1) | kOdd) - candidates) ^ kOdd;
      const uint32_t headers = uint32_t(marks) & high;
      const uint32_t other = headers & ~ones;
      if (other) {
        // The bytes before that header, then its run, and on with the next block unless
        // another run of more than one (or none) follows.
        const unsigned j = unsigned(__builtin_ctz(other));
        const uint32_t keep = ~headers & ((1u << j) - 1);
        i += pack16(dst + i, lo, keep & 0xffff);
        i += pack16(dst + i, hi, keep >> 16);
        p += j;
        if (i >= n || p > last) goto done;
        i += splat_run(dst + i, p[0] - 192u, p[1]);
        p += 2;
        carry = 0;
        if (i >= n || p > last) goto done;
        if (p[0] > 193 || p[0] == 192) break;
        continue;
      }
      i += pack16(dst + i, lo, ~headers & 0xffff);
      i += pack16(dst + i, hi, ~headers >> 16);
      p += 32;
      carry = marks >> 32 & 1;
      if (i >= n || p > last) {
        p -= carry;  // the header whose value begins the next block is read again with it
        goto done;
      }
    }
  }
done:
  *pp = p;
  return i;
}

#endif

#if CPU_PATHS_X86
const PathTable<PacketSteps> kPacketPaths = {{decode_packets_scalar, nullptr, decode_packets_ssse3}};
#else
const PathTable<PacketSteps> kPacketPaths = {{decode_packets_scalar}};
#endif

struct PcxStream {
  const uint8_t* p;
  const uint8_t* end;
  uint8_t* scan;  // n + kSlack bytes
  size_t n;       // bytes of a line, every plane
  PacketSteps steps;  // the CPU path's, for the bulk of each line
  size_t ahead = 0;            // bytes of the next line decoded at scan + n
  bool value_missing = false;  // the last byte was a run header: its value was taken as 0

  // Decodes the next line into scan and returns how many of its bytes came from the data; the
  // rest, once the data has run out, are zeros.
  size_t next_line() {
    size_t i = ahead;
    if (i) std::memmove(scan, scan + n, i);
    i = steps(scan, i, n, &p, end);
    while (i < n) {
      if (p >= end) {
        std::memset(scan + i, 0, n - i);
        ahead = 0;
        return i;
      }
      const uint8_t c = *p++;
      if (c < 192) {
        scan[i++] = c;
      } else {
        uint8_t value = 0;
        if (__builtin_expect(p < end, 1))
          value = *p++;
        else
          value_missing = true;
        std::memset(scan + i, value, c - 192u);
        i += c - 192u;
      }
    }
    ahead = i - n;
    return n;
  }
};

// Whether the run-length data in [p, end) completes `needed` bytes with its very last packet:
// then every byte up to end is picture data. False when the picture is complete before the
// last packet or never.
bool completes_at_end(const uint8_t* p, const uint8_t* end, uint64_t needed) {
  uint64_t got = 0;
  while (p < end) {
    if (got >= needed) return false;
    uint8_t c = *p++;
    if (c < 192) {
      ++got;
    } else {
      if (p == end) return false;  // a run without its value
      got += c - 192u;
      ++p;
    }
  }
  return got >= needed;
}

struct PcxPicture {
  uint8_t* out;
  uint8_t* scan;  // one decoded line, every plane
  const uint32_t* table;
  uint32_t w, h;
  unsigned planes;
  size_t line, line_bytes, bytes;
  bool may_fall_short;  // the output came zeroed
};

// Decodes the stream [p, end) into the rows; false when it ran out before the last row or
// ended in a run header without its value. A function of its own, so that its loops do not
// move with the header code around them.
__attribute__((noinline)) bool decode_rows(const PcxPicture& pic, const uint8_t* p, const uint8_t* end) {
  // Locals, so that the byte stores below cannot make the compiler reload them.
  uint8_t* const out = pic.out;
  uint8_t* const scan = pic.scan;
  const uint32_t* const table = pic.table;
  const uint32_t w = pic.w, h = pic.h;
  const size_t line = pic.line, line_bytes = pic.line_bytes, row_bytes = size_t(w) * 3;
  PcxStream stream{p, end, scan, line_bytes, kPacketPaths.in_use()};
  const PictureRows rows(pic.bytes);
  for (uint32_t y = 0; y < h; ++y) {
    size_t got = stream.next_line();
    bool more = got == line_bytes;
    uint8_t* dst = out + y * row_bytes;
    if (pic.planes == 1) {
      // Pixels the data did not reach are black, not colour 0.
      size_t known = got < w ? got : w;
      rows->palette(dst, scan, known, table);
      std::memset(dst + 3 * known, 0, 3 * (w - known));
    } else {
      rows->planes_to_rgb(dst, scan, scan + line, scan + 2 * line, w);
    }
    if (!more) {
      if (!pic.may_fall_short) std::memset(dst + row_bytes, 0, pic.bytes - (y + 1) * row_bytes);
      return false;
    }
  }
  return !stream.value_missing;
}

// What the header says, judged before anything is allocated.
struct PcxPlan {
  uint32_t w, h;
  unsigned planes;
  size_t line, line_bytes, bytes, data_end;
  bool marker_or_data;  // the byte at data_end is a 12 that may be the palette's marker
  bool may_fall_short;
};

int plan_pcx(const uint8_t* file, size_t size, PcxPlan* plan, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  if (size < kHeaderBytes) return fail(IMAGE_ERR_FORMAT, "PCX: file shorter than its header");
  ByteCursor c(file, size);
  c.seek(3);
  uint8_t bits = c.u8();
  c.seek(8);
  uint32_t w = uint32_t(c.u16le()) + 1;
  uint32_t h = uint32_t(c.u16le()) + 1;
  c.seek(65);
  uint8_t planes = c.u8();
  uint32_t bytes_per_line = c.u16le();
  *width = w;
  *height = h;
  *components = 3;
  *format = IMAGE_RAW;
  // Only 8-bit samples in one plane (colour-mapped) or three planes (R, G, B) are understood;
  // other splits of the same depth, such as eight 1-bit planes, are refused with the rest.
  if (bits != 8 || (planes != 1 && planes != 3))
    return fail(IMAGE_ERR_FORMAT, "PCX: %u planes of %u bits are not read", unsigned(planes), unsigned(bits));
  if (planes == 1 && size < kHeaderBytes + kPaletteBytes) return fail(IMAGE_ERR_FORMAT, "PCX: no room for the palette");
  size_t bytes = image_bytes(w, h, 3);
  if (bytes == 0) return fail(IMAGE_ERR_FORMAT, "PCX: %u x %u pixels is too large", w, h);

  // A line shorter than the width cannot be meant; such files are read with lines of
  // exactly the width.
  size_t line = bytes_per_line >= w ? bytes_per_line : w;
  // Colour-mapped data ends at the palette, or at its marker byte (12) when there is one. A 12
  // just before the palette is a data byte, not the marker, when the picture needs exactly it
  // as its last byte; that is looked into only when the data without it falls short.
  size_t line_bytes = line * planes;
  size_t data_end = size;
  bool marker_or_data = false;
  if (planes == 1) {
    data_end = size - kPaletteBytes;
    if (data_end > kHeaderBytes && file[data_end - 1] == 12) {
      marker_or_data = true;
      --data_end;
    }
  }

  // At most 63 bytes come from every two bytes of data: a file that cannot fill the picture
  // gets a zeroed buffer and its missing rows are left as they are.
  size_t data_bytes = data_end - kHeaderBytes;
  const uint64_t raw = uint64_t(line_bytes) * h;
  if (!claim_fits({.densest_bytes = packed_bytes(raw, 63, 2), .raw_bytes = raw, .bytes_held = data_bytes, .buffer_bytes = bytes}))
    return fail(IMAGE_ERR_FORMAT, "PCX: %u x %u pixels from %zu bytes of data", w, h, data_bytes);
  *plan = PcxPlan{w, h, planes, line, line_bytes, bytes, data_end, marker_or_data,
                  data_bytes / 2 * 63 + 1 < raw};
  return IMAGE_OK;
}

}  // namespace

namespace image_detail {

int decode_pcx(const uint8_t* file, size_t size, uint8_t** pixels, uint32_t* width,
               uint32_t* height, uint32_t* components, uint32_t* format) {
  PcxPlan plan{};
  int result = plan_pcx(file, size, &plan, width, height, components, format);
  if (result != IMAGE_OK) return result;
  uint8_t* out = alloc_pixels(plan.bytes, plan.may_fall_short);
  uint8_t* scan = static_cast<uint8_t*>(std::malloc(plan.line_bytes + kSlack));
  if (!out || !scan) {
    free_output(out);
    std::free(scan);
    return fail(IMAGE_ERR_DECODE, "PCX: out of memory");
  }

  uint32_t table[256];
  if (plan.planes == 1) {
    const uint8_t* pal = file + size - kPaletteBytes;
    for (int i = 0; i < 256; ++i) table[i] = pack_rgb(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
  }
  const PcxPicture pic{out, scan, table, plan.w, plan.h, plan.planes, plan.line, plan.line_bytes, plan.bytes,
                       plan.may_fall_short};
  // The 12 can be needed only when the data before it falls short (or ends in a run header).
  if (!decode_rows(pic, file + kHeaderBytes, file + plan.data_end) && plan.marker_or_data &&
      completes_at_end(file + kHeaderBytes, file + plan.data_end + 1, uint64_t(plan.line_bytes) * plan.h))
    decode_rows(pic, file + kHeaderBytes, file + plan.data_end + 1);
  std::free(scan);
  *pixels = out;
  return IMAGE_OK;
}

int info_pcx(const uint8_t* file, size_t size, ImageInfo* info) {
  PcxPlan plan{};
  return info_from_plan(plan_pcx, file, size, &plan, info);
}

}  // namespace image_detail

int load_pcx(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  return load_file(path, decode_pcx, pixels, width, height, components, format);
}
