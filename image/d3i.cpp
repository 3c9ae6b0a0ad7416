// The d3i_ entry points: the source's bytes (a file read a piece at a time or whole, memory,
// callbacks), the format from the table (image/formats.h), its header stage, the limits and the
// caller's buffer judged before anything is decoded, its decode stage, then the common layer:
// the component count asked for, the orientation, the vertical flip and the copy into the
// caller's buffer, in one pass.
#include "image/d3i.h"

#include <cstdio>
#include <cstring>

#include "image/d3i_reader.h"
#include "image/dds_d3i.h"
#include "image/file_bytes.h"
#include "image/formats.h"
#include "image/reader_common.h"

namespace image_detail {

void d3i_set_raw(d3i_image* image, uint32_t width, uint32_t height, uint32_t components, uint32_t layout,
                 uint32_t bits) {
  image->width = width;
  image->height = height;
  image->components = components;
  image->bits = bits;
  image->format = D3I_RAW;
  image->levels = image->depth = image->faces = image->layers = 1;
  image->layout = layout;
  if (!image->orientation) image->orientation = 1;
  image->row_pitch = size_t(width) * components * (bits / 8);
  image->size = image->row_pitch * height;
}

int d3i_from_classic(int result) {
  switch (result) {
    case IMAGE_OK: return D3I_OK;
    case IMAGE_ERR_OPEN: return D3I_ERR_OPEN;
    case IMAGE_ERR_FORMAT: return D3I_ERR_FORMAT;
    default: return D3I_ERR_DECODE;
  }
}

namespace {

uint32_t layout_of_components(uint32_t c) {
  return c == 1 ? D3I_LAYOUT_GREY : c == 2 ? D3I_LAYOUT_GREY_ALPHA : c == 3 ? D3I_LAYOUT_RGB : D3I_LAYOUT_RGBA;
}

// Bytes of one level of block data.
size_t block_level_bytes(uint32_t format, uint64_t w, uint64_t h) {
  const uint64_t block = (format == D3I_BC1 || format == D3I_BC4 || format == D3I_BC1_SRGB || format == D3I_BC4_SNORM) ? 8 : 16;
  return size_t(((w + 3) / 4) * ((h + 3) / 4) * block);
}

}  // namespace

int d3i_classic_info(InfoReader info, const uint8_t* data, size_t size, d3i_image* image) {
  ImageInfo got{};
  int result = info(data, size, &got);
  if (result != IMAGE_OK) return d3i_from_classic(result);
  const uint32_t kind = got.format & IMAGE_KIND_MASK;
  if (kind == IMAGE_RAW) {
    d3i_set_raw(image, got.width, got.height, got.components, layout_of_components(got.components));
    return D3I_OK;
  }
  image->width = got.width;
  image->height = got.height;
  image->bits = 8;
  image->format = kind;  // DXT1, 3, 5 are BC1, 2, 3
  image->levels = got.levels;
  image->depth = image->faces = image->layers = 1;
  image->layout = D3I_LAYOUT_BLOCKS;
  image->orientation = 1;
  image->row_pitch = block_level_bytes(kind, got.width, 4);
  size_t total = 0;
  for (uint32_t l = 0, w = got.width, h = got.height; l < got.levels; ++l, w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1)
    total += block_level_bytes(kind, w, h);
  image->size = total;
  return D3I_OK;
}

int d3i_classic_decode(MemoryDecoder decode, const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int result;
  {
    CallHeapScope scope(call.heap());
    result = decode(data, size, &pixels, &w, &h, &c, &f);
  }
  if (result != IMAGE_OK) return d3i_from_classic(result);
  const uint32_t kind = f & IMAGE_KIND_MASK;
  if (kind == IMAGE_RAW) {
    d3i_set_raw(image, w, h, c, layout_of_components(c));
  } else {
    // The levels as the classic reader counts them: a chain down to 1 x 1, or one.
    uint32_t levels = 1;
    if (f & IMAGE_HAS_MIPMAPS)
      for (uint32_t lw = w, lh = h; lw > 1 || lh > 1; ++levels, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
      }
    image->width = w;
    image->height = h;
    image->bits = 8;
    image->format = kind;
    image->levels = levels;
    image->depth = image->faces = image->layers = 1;
    image->layout = D3I_LAYOUT_BLOCKS;
    image->orientation = 1;
    image->row_pitch = block_level_bytes(kind, w, 4);
    size_t total = 0;
    for (uint32_t l = 0, lw = w, lh = h; l < levels; ++l, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1)
      total += block_level_bytes(kind, lw, lh);
    image->size = total;
  }
  image->data = pixels;
  image->owns_data = 1;
  image->allocator = call.allocator();
  return D3I_OK;
}

}  // namespace image_detail

using namespace image_detail;

namespace {

constexpr size_t kFirstPiece = 4096;

// The picture's shape after the common layer: the components asked for and the orientation.
struct Shape {
  uint32_t width, height, components;
  size_t row_bytes, pitch, bytes;
};

bool swaps_sides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// A picture of one surface: one level of one face of one layer, one slice deep.
bool single_surface(const d3i_image& image) {
  return image.levels <= 1 && image.faces <= 1 && image.layers <= 1 && image.depth <= 1;
}

// Blocks, half floats and pictures of many surfaces (whose stage gives them in the components
// asked) are given as the stage laid them out; a single raw surface is shaped here.
Shape final_shape(const d3i_image& header, const D3iCall& call) {
  Shape s{header.width, header.height, header.components, 0, 0, 0};
  if (header.format != D3I_RAW || !single_surface(header)) {
    s.row_bytes = header.row_pitch;
    s.pitch = header.row_pitch;
    s.bytes = header.size;
    return s;
  }
  if (call.options().components) s.components = call.options().components;
  if ((call.flags() & D3I_APPLY_ORIENTATION) && swaps_sides(header.orientation)) {
    s.width = header.height;
    s.height = header.width;
  }
  s.row_bytes = size_t(s.width) * s.components * (header.bits / 8);
  s.pitch = call.options().buffer && call.options().buffer_pitch ? call.options().buffer_pitch : s.row_bytes;
  s.bytes = s.height ? s.pitch * (s.height - 1) + s.row_bytes : 0;
  return s;
}

// One pixel of `from` samples as `to` samples (of `bytes` bytes each): grey from R, G, B as
// (77 R + 150 G + 29 B + 128) / 256, grey copied to R, G and B, alpha added opaque or dropped.
template <typename T>
void convert_pixel(T* out, const T* in, uint32_t from, uint32_t to) {
  const uint32_t opaque = T(~T(0));
  uint32_t r, g, b, a;
  if (from <= 2) {
    r = g = b = in[0];
    a = from == 2 ? in[1] : opaque;
  } else {
    r = in[0];
    g = in[1];
    b = in[2];
    a = from == 4 ? in[3] : opaque;
  }
  switch (to) {
    case 1: out[0] = T(from <= 2 ? r : (77 * r + 150 * g + 29 * b + 128) / 256); break;
    case 2:
      out[0] = T(from <= 2 ? r : (77 * r + 150 * g + 29 * b + 128) / 256);
      out[1] = T(a);
      break;
    case 3:
      out[0] = T(r);
      out[1] = T(g);
      out[2] = T(b);
      break;
    default:
      out[0] = T(r);
      out[1] = T(g);
      out[2] = T(b);
      out[3] = T(a);
  }
}

// Where the pixel (x, y) of the shown picture lies in the stored one (w x h), for each EXIF
// orientation.
inline void stored_position(uint32_t orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t* sx,
                            uint32_t* sy) {
  switch (orientation) {
    case 2: *sx = w - 1 - x; *sy = y; break;
    case 3: *sx = w - 1 - x; *sy = h - 1 - y; break;
    case 4: *sx = x; *sy = h - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = h - 1 - x; break;
    case 7: *sx = w - 1 - y; *sy = h - 1 - x; break;
    case 8: *sx = w - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y;
  }
}

template <typename T>
void transform_rows(uint8_t* out, const Shape& s, const d3i_image& in, uint32_t orientation, bool flip) {
  const uint32_t from = in.components, to = s.components;
  const size_t in_pixel = from;
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint32_t shown_y = flip ? s.height - 1 - y : y;
    T* dst = reinterpret_cast<T*>(out + size_t(y) * s.pitch);
    if (orientation == 1) {
      const T* src = reinterpret_cast<const T*>(in.data + size_t(shown_y) * in.row_pitch);
      if (from == to) {
        std::memcpy(dst, src, s.row_bytes);
      } else {
        for (uint32_t x = 0; x < s.width; ++x) convert_pixel(dst + size_t(x) * to, src + size_t(x) * in_pixel, from, to);
      }
      continue;
    }
    for (uint32_t x = 0; x < s.width; ++x) {
      uint32_t sx, sy;
      stored_position(orientation, x, shown_y, in.width, in.height, &sx, &sy);
      const T* src = reinterpret_cast<const T*>(in.data + size_t(sy) * in.row_pitch) + size_t(sx) * in_pixel;
      convert_pixel(dst + size_t(x) * to, src, from, to);
    }
  }
}

// The decoded picture made what the call asks: in place when nothing changes, else written once
// into the caller's buffer or a new one, the decoded one then freed.
int finish(D3iCall& call, d3i_image* decoded, d3i_image* image) {
  const Shape s = final_shape(*decoded, call);
  const d3i_options& o = call.options();
  const bool raw = decoded->format == D3I_RAW && single_surface(*decoded);
  const uint32_t orientation = raw && (call.flags() & D3I_APPLY_ORIENTATION) ? decoded->orientation : 1;
  const bool flip = raw && (call.flags() & D3I_FLIP_Y) && s.height > 1;
  const bool reshape = raw && (s.components != decoded->components || orientation != 1 || flip);
  if (!reshape && !o.buffer) {
    *image = *decoded;
    return D3I_OK;
  }
  uint8_t* out = o.buffer;
  if (!out) {
    if (s.bytes > kMaxImageBytes) {
      call.release(decoded->data);
      return d3i_fail(D3I_ERR_LIMIT, "the picture needs more than 2 GiB");
    }
    out = static_cast<uint8_t*>(call.allocate(s.bytes));
    if (!out) {
      call.release(decoded->data);
      return D3I_ERR_MEMORY;
    }
  }
  if (!raw) {
    std::memcpy(out, decoded->data, s.bytes);
  } else if (decoded->bits == 16) {
    transform_rows<uint16_t>(out, s, *decoded, orientation, flip);
  } else {
    transform_rows<uint8_t>(out, s, *decoded, orientation, flip);
  }
  call.release(decoded->data);
  *image = *decoded;
  image->data = out;
  image->owns_data = o.buffer ? 0 : 1;
  image->width = s.width;
  image->height = s.height;
  image->components = raw ? s.components : decoded->components;
  image->row_pitch = raw ? s.pitch : decoded->row_pitch;
  image->size = s.bytes;
  if (image->orientation && orientation != 1) image->orientation = 1;
  return D3I_OK;
}

int check_options(const D3iCall& call) {
  const d3i_options& o = call.options();
  if (o.components > 4) return d3i_fail(D3I_ERR_ARGUMENT, "components %u: 0 to 4", o.components);
  if (o.bits != 0 && o.bits != 8 && o.bits != 16) return d3i_fail(D3I_ERR_ARGUMENT, "bits %u: 0, 8 or 16", o.bits);
  if (o.bits == 16 && call.strict()) return d3i_fail(D3I_ERR_FORMAT, "16-bit samples are not what the classic readers give");
  if (o.buffer && o.buffer_pitch == 0 && false) return D3I_ERR_ARGUMENT;
  return D3I_OK;
}

// The header stage's picture as the call will give it, judged against the limits and the
// caller's buffer.
int judge(const ImageFormat& format, const d3i_image& header, const D3iCall& call) {
  if (header.format != D3I_RAW && header.format != D3I_RGBA16F && (call.flags() & D3I_DECODE_BLOCKS))
    return d3i_fail(D3I_ERR_FORMAT, "%s: block data is given as stored; decoding it is not built in yet", format.name);
  const Shape s = final_shape(header, call);
  int result = call.check_limits(format.name, uint64_t(header.width) * header.height * header.depth * header.faces * header.layers,
                                 header.format == D3I_RAW ? uint64_t(s.row_bytes) * s.height : header.size);
  if (result != D3I_OK) return result;
  const d3i_options& o = call.options();
  if (o.buffer) {
    if (header.format == D3I_RAW && o.buffer_pitch && o.buffer_pitch < s.row_bytes)
      return d3i_fail(D3I_ERR_BUFFER, "a pitch of %zu bytes is shorter than a row of %zu", o.buffer_pitch, s.row_bytes);
    if (o.buffer_size < s.bytes)
      return d3i_fail(D3I_ERR_BUFFER, "the picture needs %zu bytes, the buffer holds %zu", s.bytes, o.buffer_size);
  }
  return D3I_OK;
}

void fill_info(const d3i_image& header, const D3iCall& call, d3i_image* image) {
  const Shape s = final_shape(header, call);
  *image = header;
  image->data = nullptr;
  image->owns_data = 0;
  image->allocator = call.allocator();
  if (header.format == D3I_RAW) {
    image->width = s.width;
    image->height = s.height;
    image->components = s.components;
    image->row_pitch = s.pitch;
    image->size = s.bytes;
    if ((call.flags() & D3I_APPLY_ORIENTATION)) image->orientation = 1;
  }
}

// The classic header reader of a strict call and the d3i stage otherwise.
int header_stage(const ImageFormat& format, const uint8_t* data, size_t size, D3iCall& call, d3i_image* header) {
  *header = d3i_image{};
  if (call.strict() && !format.info)
    return d3i_fail(D3I_ERR_FORMAT, "%s: not a format of the classic readers", format.name);
  int result = call.strict() ? d3i_classic_info(format.info, data, size, header)
                             : format.d3i_info(data, size, call, header);
  if (result != D3I_OK) *header = d3i_image{};
  return result;
}

int load_bytes(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  if (!data && size) return d3i_fail(D3I_ERR_ARGUMENT, "no data");
  const ImageFormat* format = format_by_content(data, size, kSeenByD3i);
  if (!format)
    return d3i_fail(D3I_ERR_FORMAT, size == 0 ? "the source is empty" : "not a picture of a format this library reads");
  // The headers are judged first where the caller set a limit or gave a buffer (so that
  // nothing is allocated or written for a picture refused); the decode stages hold every
  // picture to the library's own 2 GiB rule themselves.
  if (call.strict() && !format->decode)
    return d3i_fail(D3I_ERR_FORMAT, "%s: not a format of the classic readers", format->name);
  const d3i_options& o = call.options();
  const bool judge_first = o.max_pixels || o.max_bytes || o.buffer || (o.flags & D3I_DECODE_BLOCKS);
  d3i_image header{};
  int result = judge_first ? header_stage(*format, data, size, call, &header) : D3I_OK;
  if (result == D3I_OK && judge_first) result = judge(*format, header, call);
  if (result != D3I_OK) return result;
  d3i_image decoded{};
  result = call.strict() ? d3i_classic_decode(format->decode, data, size, call, &decoded)
                         : format->d3i_decode(data, size, call, &decoded);
  if (result != D3I_OK) return result;
  if (call.strict()) decoded.orientation = 1;
  // A decode that disagrees with its headers (it should not) must not overrun the caller's buffer.
  if (call.options().buffer && (decoded.width != header.width || decoded.height != header.height ||
                                decoded.components != header.components || decoded.bits != header.bits)) {
    call.release(decoded.data);
    return d3i_fail(D3I_ERR_DECODE, "%s: the data does not match its headers", format->name);
  }
  return finish(call, &decoded, image);
}

// Every entry point: the image zeroed, the reason emptied, the options judged; on failure the
// image zeroed again and a reason given.
template <typename Body>
int run(d3i_image* image, const d3i_options* options, Body body) {
  if (!image) return d3i_fail(D3I_ERR_ARGUMENT, "no image");
  *image = d3i_image{};
  clear_error();
  D3iCall call(options);
  CallHeapScope scope(call.heap());
  int result = check_options(call);
  if (result == D3I_OK) result = body(call);
  if (result != D3I_OK) {
    *image = d3i_image{};
    if (result == kD3iNeedMore) result = d3i_fail(D3I_ERR_FORMAT, "the source ends inside its headers");
    if (!*image_error_text()) d3i_fail(result, "%s", d3i_result_name(result));
  } else {
    clear_error();
  }
  return result;
}

// A source read a piece at a time, for the header stages.
struct PieceSource {
  virtual ~PieceSource() = default;
  // Appends up to n bytes; the bytes appended, 0 at the end; -1 on an error (the reason set).
  virtual long long read(uint8_t* out, size_t n) = 0;
  // The source's last bytes, when they can be had (a file); 0 otherwise.
  virtual size_t tail(uint8_t* out, size_t n, uint64_t* source_size) = 0;
  // Passes over n bytes; false on an error (the reason set).
  virtual bool skip(uint64_t n) = 0;
};

int info_pieces(PieceSource& source, D3iCall& call, d3i_image* image) {
  size_t capacity = kFirstPiece, size = 0;
  uint8_t* data = static_cast<uint8_t*>(call.allocate(capacity));
  if (!data) return D3I_ERR_MEMORY;
  uint8_t tail[kTailBytes];
  uint64_t source_size = 0;
  const size_t tail_size = source.tail(tail, sizeof tail, &source_size);
  bool at_end = false;
  const ImageFormat* format = nullptr;
  int result = kD3iNeedMore;
  while (result == kD3iNeedMore) {
    while (size < capacity && !at_end) {
      long long got = source.read(data + size, capacity - size);
      if (got < 0) {
        call.release(data);
        return D3I_ERR_IO;
      }
      if (got == 0) at_end = true;
      size += size_t(got);
    }
    if (!format) {
      format = format_by_content(data, size, tail_size ? tail : nullptr, tail_size, tail_size ? source_size : size,
                                 kSeenByD3i);
      if (!format) {
        call.release(data);
        return d3i_fail(D3I_ERR_FORMAT, size == 0 ? "the source is empty" : "not a picture of a format this library reads");
      }
    }
    call.set_partial(!at_end);
    d3i_image header{};
    result = format->d3i_info(data, size, call, &header);
    if (result == D3I_OK) {
      result = judge(*format, header, call);
      if (result == D3I_OK) fill_info(header, call, image);
    } else if (result == kD3iNeedMore && call.skip_target() > call.offset()) {
      // The stage goes on from a later point: the bytes before it are dropped, or not read.
      const uint64_t drop = call.skip_target() - call.offset();
      if (drop <= size) {
        std::memmove(data, data + drop, size - size_t(drop));
        size -= size_t(drop);
      } else {
        if (!source.skip(drop - size)) {
          call.release(data);
          return D3I_ERR_IO;
        }
        size = 0;
      }
      call.set_offset(call.skip_target());
    } else if (result == kD3iNeedMore) {
      // Eight times the bytes, while the headers need more: each try parses them again.
      uint8_t* more = static_cast<uint8_t*>(call.allocate(capacity * 8));
      if (!more) {
        call.release(data);
        return D3I_ERR_MEMORY;
      }
      std::memcpy(more, data, size);
      call.release(data);
      data = more;
      capacity *= 8;
    }
  }
  call.release(data);
  return result;
}

#ifdef _WIN32
int seek64(FILE* f, long long at, int whence) { return _fseeki64(f, at, whence); }
long long tell64(FILE* f) { return _ftelli64(f); }
#else
int seek64(FILE* f, long long at, int whence) { return fseeko(f, off_t(at), whence); }
long long tell64(FILE* f) { return (long long)ftello(f); }
#endif

struct FilePieces : PieceSource {
  explicit FilePieces(FILE* f) : file(f) {}
  long long read(uint8_t* out, size_t n) override {
    size_t got = std::fread(out, 1, n, file);
    if (got == 0 && std::ferror(file)) return d3i_fail(D3I_ERR_IO, "cannot read the file"), -1;
    return (long long)got;
  }
  size_t tail(uint8_t* out, size_t n, uint64_t* source_size) override {
    if (seek64(file, 0, SEEK_END) != 0) return 0;
    long long end = tell64(file);
    size_t got = 0;
    if (end > 0) {
      const size_t take = size_t(end) < n ? size_t(end) : n;
      if (seek64(file, end - (long long)take, SEEK_SET) == 0) got = std::fread(out, 1, take, file);
    }
    *source_size = end > 0 ? uint64_t(end) : 0;
    if (seek64(file, 0, SEEK_SET) != 0) return 0;
    return got;
  }
  bool skip(uint64_t n) override {
    if (seek64(file, (long long)n, SEEK_CUR) == 0) return true;
    d3i_fail(D3I_ERR_IO, "cannot seek in the file");
    return false;
  }
  FILE* file;
};

struct IoPieces : PieceSource {
  IoPieces(const d3i_io* i, void* u) : io(i), user(u) {}
  long long read(uint8_t* out, size_t n) override {
    size_t got = io->read(user, out, n);
    if (got > n) return d3i_fail(D3I_ERR_IO, "the read callback gave more bytes than asked"), -1;
    return (long long)got;
  }
  size_t tail(uint8_t*, size_t, uint64_t*) override { return 0; }
  bool skip(uint64_t n) override {
    if (io->skip) {
      if (io->skip(user, n) == 0) return true;
      d3i_fail(D3I_ERR_IO, "the skip callback failed");
      return false;
    }
    uint8_t scratch[4096];
    while (n > 0) {
      size_t got = io->read(user, scratch, n < sizeof scratch ? size_t(n) : sizeof scratch);
      if (got == 0 || got > sizeof scratch) break;  // the end: the stage finds it
      n -= got;
    }
    return true;
  }
  const d3i_io* io;
  void* user;
};

struct MemoryBytes {
  D3iCall& call;
  D3iBytes bytes;
  ~MemoryBytes() { call.release(bytes.data); }
};

// A file with the library's own allocator, where the format's decoder reads forward: read as
// the decoder goes, through the thread's windows (image/file_bytes.h). kD3iNeedMore, with the
// file let go, for a format whose decoder needs the whole file at once.
int load_file_forward(const char* path, D3iCall& call, d3i_image* image) {
  // The format from the file's first and last bytes first: a forward reading costs a mapping
  // of the file's size, worth it only where the decoder goes forward.
  {
    FILE* f = open_file(path, "rb");
    if (!f) return D3I_ERR_OPEN;
    FilePieces pieces(f);
    uint8_t head[256], tail[kTailBytes];
    uint64_t source_size = 0;
    const size_t got = std::fread(head, 1, sizeof head, f);
    const size_t tail_size = pieces.tail(tail, sizeof tail, &source_size);
    std::fclose(f);
    const ImageFormat* format = format_by_content(head, got, tail_size ? tail : nullptr, tail_size, source_size, kSeenByD3i);
    if (!format || !format->decodes_forward) return kD3iNeedMore;
  }
  FileBytes bytes;
  int result = bytes.open(path, FileBytes::Reading::kForward);
  if (result != IMAGE_OK) return result == IMAGE_ERR_OPEN ? D3I_ERR_OPEN : D3I_ERR_MEMORY;
  result = load_bytes(bytes.data(), bytes.size(), call, image);
  if (bytes.finish() != IMAGE_OK) {
    if (result == D3I_OK) d3i_free(image);
    return d3i_fail(D3I_ERR_IO, "the file changed while it was read");
  }
  return result;
}

}  // namespace

int d3i_load_memory(const void* data, size_t size, const d3i_options* options, d3i_image* image) {
  return run(image, options, [&](D3iCall& call) {
    return load_bytes(static_cast<const uint8_t*>(data), size, call, image);
  });
}

int d3i_load_file(const char* path, const d3i_options* options, d3i_image* image) {
  return run(image, options, [&](D3iCall& call) {
    if (!call.custom_allocator() && path) {
      const int forward = load_file_forward(path, call, image);
      if (forward != kD3iNeedMore) return forward;
    }
    MemoryBytes source{call, {}};
    int result = d3i_read_file(path, call, &source.bytes);
    if (result != D3I_OK) return result;
    call.set_writable_input(source.bytes.data);
    return load_bytes(source.bytes.data, source.bytes.size, call, image);
  });
}

int d3i_load_io(const d3i_io* io, void* user, const d3i_options* options, d3i_image* image) {
  return run(image, options, [&](D3iCall& call) {
    MemoryBytes source{call, {}};
    int result = d3i_read_io(io, user, call, &source.bytes);
    if (result != D3I_OK) return result;
    call.set_writable_input(source.bytes.data);
    return load_bytes(source.bytes.data, source.bytes.size, call, image);
  });
}

namespace {

// The header stage over a whole source in memory, judged against the call.
int info_whole(const uint8_t* bytes, size_t size, D3iCall& call, d3i_image* image) {
  if (!bytes && size) return d3i_fail(D3I_ERR_ARGUMENT, "no data");
  const ImageFormat* format = format_by_content(bytes, size, kSeenByD3i);
  if (!format)
    return d3i_fail(D3I_ERR_FORMAT, size == 0 ? "the source is empty" : "not a picture of a format this library reads");
  d3i_image header{};
  int result = header_stage(*format, bytes, size, call, &header);
  if (result == D3I_OK) result = judge(*format, header, call);
  if (result == D3I_OK) fill_info(header, call, image);
  return result;
}

}  // namespace

int d3i_info_memory(const void* data, size_t size, const d3i_options* options, d3i_image* image) {
  return run(image, options,
             [&](D3iCall& call) { return info_whole(static_cast<const uint8_t*>(data), size, call, image); });
}

int d3i_info_file(const char* path, const d3i_options* options, d3i_image* image) {
  return run(image, options, [&](D3iCall& call) {
    if (call.strict()) {
      // The classic header readers judge the whole file.
      MemoryBytes source{call, {}};
      const int result = d3i_read_file(path, call, &source.bytes);
      return result != D3I_OK ? result : info_whole(source.bytes.data, source.bytes.size, call, image);
    }
    if (!path) return d3i_fail(D3I_ERR_ARGUMENT, "no path");
    FILE* f = open_file(path, "rb");
    if (!f) return D3I_ERR_OPEN;
    FilePieces pieces(f);
    int result = info_pieces(pieces, call, image);
    std::fclose(f);
    return result;
  });
}

int d3i_info_io(const d3i_io* io, void* user, const d3i_options* options, d3i_image* image) {
  return run(image, options, [&](D3iCall& call) {
    if (!io || !io->read) return d3i_fail(D3I_ERR_ARGUMENT, "no read callback");
    if (call.strict()) {
      MemoryBytes source{call, {}};
      const int result = d3i_read_io(io, user, call, &source.bytes);
      return result != D3I_OK ? result : info_whole(source.bytes.data, source.bytes.size, call, image);
    }
    IoPieces pieces(io, user);
    return info_pieces(pieces, call, image);
  });
}

void d3i_free(d3i_image* image) {
  if (!image) return;
  if (image->data && image->owns_data && image->allocator.free) image->allocator.free(image->data, image->allocator.user);
  *image = d3i_image{};
}

size_t d3i_level_size(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer) {
  size_t offset = 0, size = 0;
  return image && dds_level_span(image, level, face, layer, &offset, &size) ? size : 0;
}

size_t d3i_level_offset(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer) {
  size_t offset = 0, size = 0;
  return image && dds_level_span(image, level, face, layer, &offset, &size) ? offset : 0;
}

const char* d3i_error_text(void) { return image_error_text(); }

const char* d3i_result_name(int result) {
  switch (result) {
    case D3I_OK: return "D3I_OK";
    case D3I_END: return "D3I_END";
    case D3I_ERR_OPEN: return "D3I_ERR_OPEN";
    case D3I_ERR_FORMAT: return "D3I_ERR_FORMAT";
    case D3I_ERR_DECODE: return "D3I_ERR_DECODE";
    case D3I_ERR_LIMIT: return "D3I_ERR_LIMIT";
    case D3I_ERR_MEMORY: return "D3I_ERR_MEMORY";
    case D3I_ERR_IO: return "D3I_ERR_IO";
    case D3I_ERR_BUFFER: return "D3I_ERR_BUFFER";
    case D3I_ERR_ARGUMENT: return "D3I_ERR_ARGUMENT";
    default: return "unknown";
  }
}

uint32_t d3i_version(void) { return D3I_VERSION_MAJOR * 10000u + D3I_VERSION_MINOR * 100u + D3I_VERSION_PATCH; }
