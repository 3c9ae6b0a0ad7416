// PGM, PPM and PAM: the header read token by token (comments skipped), then the raster scaled
// to 8 or 16 bits.
#include "image/pnm.h"

#include <cstring>

#include "image/reader_common.h"

namespace image_detail {

namespace {

struct PnmHeader {
  uint32_t width = 0, height = 0, depth = 0, maxval = 0;
  size_t raster = 0;  // where the samples start
};

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A cursor over the header: whitespace and comments (from '#' to the end of the line) skipped
// before each token.
struct Tokens {
  const uint8_t* data;
  size_t size, pos;

  void skip() {
    while (pos < size) {
      if (data[pos] == '#') {
        while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
      } else if (is_space(data[pos])) {
        ++pos;
      } else {
        break;
      }
    }
  }
  // A decimal number of at most 10 digits that fits 32 bits; false otherwise.
  bool number(uint32_t* v) {
    skip();
    uint64_t n = 0;
    size_t digits = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
      n = n * 10 + (data[pos++] - '0');
      if (++digits > 10 || n > 0xFFFFFFFFu) return false;
    }
    *v = uint32_t(n);
    return digits > 0;
  }
  // A word of a PAM header line (letters, digits and '_'), at most `cap - 1` characters.
  bool word(char* out, size_t cap) {
    while (pos < size && (data[pos] == ' ' || data[pos] == '\t')) ++pos;
    size_t n = 0;
    while (pos < size && !is_space(data[pos])) {
      if (n + 1 >= cap) return false;
      out[n++] = char(data[pos++]);
    }
    out[n] = 0;
    return n > 0;
  }
  void end_of_line() {
    while (pos < size && data[pos] != '\n') ++pos;
    if (pos < size) ++pos;
  }
};

int read_pam(Tokens& t, PnmHeader* h) {
  bool have_w = false, have_h = false, have_d = false, have_m = false;
  char tuple[64] = "";
  for (int lines = 0;; ++lines) {
    if (lines > 10000) return d3i_fail(D3I_ERR_FORMAT, "PAM: no ENDHDR in the header");
    // Blank lines and comment lines.
    while (t.pos < t.size && (is_space(t.data[t.pos]) || t.data[t.pos] == '#')) {
      if (t.data[t.pos] == '#') t.end_of_line();
      else ++t.pos;
    }
    char key[16];
    if (!t.word(key, sizeof key)) return d3i_fail(D3I_ERR_FORMAT, "PAM: header ends before ENDHDR");
    if (std::strcmp(key, "ENDHDR") == 0) {
      // The raster starts after the end of this line.
      while (t.pos < t.size && t.data[t.pos] != '\n') ++t.pos;
      if (t.pos >= t.size) return d3i_fail(D3I_ERR_FORMAT, "PAM: header ends before its raster");
      h->raster = t.pos + 1;
      break;
    }
    uint32_t v = 0;
    if (std::strcmp(key, "WIDTH") == 0) {
      if (!t.number(&v)) return d3i_fail(D3I_ERR_FORMAT, "PAM: WIDTH without a number");
      h->width = v, have_w = true;
    } else if (std::strcmp(key, "HEIGHT") == 0) {
      if (!t.number(&v)) return d3i_fail(D3I_ERR_FORMAT, "PAM: HEIGHT without a number");
      h->height = v, have_h = true;
    } else if (std::strcmp(key, "DEPTH") == 0) {
      if (!t.number(&v)) return d3i_fail(D3I_ERR_FORMAT, "PAM: DEPTH without a number");
      h->depth = v, have_d = true;
    } else if (std::strcmp(key, "MAXVAL") == 0) {
      if (!t.number(&v)) return d3i_fail(D3I_ERR_FORMAT, "PAM: MAXVAL without a number");
      h->maxval = v, have_m = true;
    } else if (std::strcmp(key, "TUPLTYPE") == 0) {
      if (!t.word(tuple, sizeof tuple)) return d3i_fail(D3I_ERR_FORMAT, "PAM: TUPLTYPE too long or empty");
    } else {
      return d3i_fail(D3I_ERR_FORMAT, "PAM: unknown header line %s", key);
    }
    t.end_of_line();
  }
  if (!have_w || !have_h || !have_d || !have_m)
    return d3i_fail(D3I_ERR_FORMAT, "PAM: WIDTH, HEIGHT, DEPTH and MAXVAL are all needed");
  if (h->depth < 1 || h->depth > 4) return d3i_fail(D3I_ERR_FORMAT, "PAM: depth %u is not read", h->depth);
  struct Tuple {
    const char* name;
    uint32_t depth;
  } known[] = {{"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2}, {"RGB", 3}, {"RGB_ALPHA", 4},
               {"BLACKANDWHITE", 1}, {"BLACKANDWHITE_ALPHA", 2}};
  if (tuple[0]) {
    if (std::strcmp(tuple, "CMYK") == 0) return d3i_fail(D3I_ERR_FORMAT, "PAM: CMYK tuples are not read");
    bool found = false;
    for (const Tuple& k : known)
      if (std::strcmp(tuple, k.name) == 0) {
        if (k.depth != h->depth)
          return d3i_fail(D3I_ERR_FORMAT, "PAM: tuple type %s with depth %u", tuple, h->depth);
        found = true;
      }
    if (!found) return d3i_fail(D3I_ERR_FORMAT, "PAM: tuple type %s is not read", tuple);
  }
  return D3I_OK;
}

int read_header(const uint8_t* data, size_t size, PnmHeader* h) {
  if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '7')
    return d3i_fail(D3I_ERR_FORMAT, "PNM: no PGM, PPM or PAM signature");
  const char kind = char(data[1]);
  if (kind <= '4') return d3i_fail(D3I_ERR_FORMAT, "PNM: P%c (ASCII or bitmap) is not read", kind);
  Tokens t{data, size, 2};
  if (kind == '7') {
    int r = read_pam(t, h);
    if (r != D3I_OK) return r;
  } else {
    h->depth = kind == '5' ? 1 : 3;
    if (!t.number(&h->width) || !t.number(&h->height) || !t.number(&h->maxval))
      return d3i_fail(D3I_ERR_FORMAT, "PNM: the header's width, height or maxval is missing");
    // Exactly one whitespace character ends the header.
    if (t.pos >= t.size || !is_space(data[t.pos])) return d3i_fail(D3I_ERR_FORMAT, "PNM: header ends before its raster");
    h->raster = t.pos + 1;
  }
  if (h->width == 0 || h->height == 0) return d3i_fail(D3I_ERR_FORMAT, "PNM: %u x %u pixels is empty", h->width, h->height);
  if (h->maxval < 1 || h->maxval > 65535) return d3i_fail(D3I_ERR_FORMAT, "PNM: maxval %u is not read", h->maxval);
  return D3I_OK;
}

struct Shape {
  uint32_t bits;         // of the output
  uint64_t in_bytes;     // raster bytes in the file
  uint64_t out_bytes;
};

int judge(const uint8_t* data, size_t size, D3iCall& call, PnmHeader* h, Shape* s, d3i_image* image) {
  int r = read_header(data, size, h);
  if (r != D3I_OK) return r;
  // Past 2^36 pixels the output passes 2 GiB whatever the depth; refused before the products
  // below could wrap.
  if (uint64_t(h->width) * h->height > (uint64_t(1) << 36))
    return d3i_fail(D3I_ERR_LIMIT, "PNM: the picture needs more than 2 GiB");
  const uint64_t samples = uint64_t(h->width) * h->height * h->depth;
  const uint32_t in_sample = h->maxval > 255 ? 2 : 1;
  s->bits = h->maxval > 255 && call.options().bits == 16 ? 16 : 8;
  s->in_bytes = samples * in_sample;
  s->out_bytes = samples * (s->bits / 8);
  r = call.check_limits("PNM", uint64_t(h->width) * h->height, s->out_bytes);
  if (r != D3I_OK) return r;
  *image = d3i_image{};
  image->width = h->width;
  image->height = h->height;
  image->components = h->depth;
  image->bits = s->bits;
  image->format = D3I_RAW;
  image->levels = image->depth = image->faces = image->layers = 1;
  image->layout = h->depth == 1 ? D3I_LAYOUT_GREY : h->depth == 2 ? D3I_LAYOUT_GREY_ALPHA
                  : h->depth == 3 ? D3I_LAYOUT_RGB : D3I_LAYOUT_RGBA;
  image->orientation = 1;
  image->row_pitch = size_t(h->width) * h->depth * (s->bits / 8);
  image->size = size_t(s->out_bytes);
  return D3I_OK;
}

}  // namespace

int pnm_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  PnmHeader h;
  Shape s{};
  d3i_image shape;
  int r = judge(data, size, call, &h, &s, &shape);
  if (r == D3I_OK) *image = shape;
  return r;
}

int pnm_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  *image = d3i_image{};
  PnmHeader h;
  Shape s{};
  d3i_image shape;
  int r = judge(data, size, call, &h, &s, &shape);
  if (r != D3I_OK) return r;
  if (size - h.raster < s.in_bytes)
    return d3i_fail(D3I_ERR_DECODE, "PNM: the file holds %llu bytes of its %llu-byte raster",
                    (unsigned long long)(size - h.raster), (unsigned long long)s.in_bytes);
  uint8_t* out = static_cast<uint8_t*>(call.allocate(size_t(s.out_bytes)));
  if (!out) return D3I_ERR_MEMORY;
  const uint8_t* src = data + h.raster;
  const size_t n = size_t(s.out_bytes / (s.bits / 8));
  const uint32_t maxval = h.maxval;
  if (maxval == 255) {
    std::memcpy(out, src, n);
  } else if (maxval < 255) {
    // A table of the 8-bit value of every byte, samples above the maxval as the maxval.
    uint8_t table[256];
    for (uint32_t v = 0; v < 256; ++v) table[v] = uint8_t(((v < maxval ? v : maxval) * 510 + maxval) / (2 * maxval));
    for (size_t i = 0; i < n; ++i) out[i] = table[src[i]];
  } else if (s.bits == 16) {
    uint16_t* o = reinterpret_cast<uint16_t*>(out);
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = (uint32_t(src[2 * i]) << 8) | src[2 * i + 1];
      if (v > maxval) v = maxval;
      const uint16_t w = maxval == 65535 ? uint16_t(v) : uint16_t((uint64_t(v) * 131070 + maxval) / (2 * maxval));
      std::memcpy(o + i, &w, 2);
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = (uint32_t(src[2 * i]) << 8) | src[2 * i + 1];
      if (v > maxval) v = maxval;
      out[i] = maxval == 65535 ? uint8_t((v * 255 + 32767) / 65535) : uint8_t((uint64_t(v) * 510 + maxval) / (2 * maxval));
    }
  }
  *image = shape;
  image->data = out;
  image->allocator = call.allocator();
  image->owns_data = 1;
  return D3I_OK;
}

}  // namespace image_detail
