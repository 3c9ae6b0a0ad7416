// Test-only GIF writing: an LZW code packer for hand-made streams, a plain LZW encoder, and a
// byte builder for whole files. Independent of the reader: it follows the published format.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace giftest {

using Bytes = std::vector<uint8_t>;

// Packs codes of given widths, lowest bits first, as GIF code streams are stored.
struct CodePacker {
  Bytes bytes;
  uint32_t acc = 0;
  int bits = 0;
  void put(int code, int width) {
    acc |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  Bytes finish() {
    if (bits > 0) bytes.push_back(uint8_t(acc));
    bits = 0;
    acc = 0;
    return bytes;
  }
};

// A plain GIF LZW encoder: clear code first, a clear whenever the table is full, end code last.
// Widths grow when the next free code no longer fits, checked after each emitted code. With
// clear_when_full false it defers the clear for ever: once the table is full it goes on with
// 12-bit codes of the table as it stands.
inline Bytes lzw_encode(const std::vector<uint8_t>& pixels, int code_size, bool clear_when_full = true) {
  const int clear = 1 << code_size;
  CodePacker out;
  int width = code_size + 1;
  int next = clear + 2;
  std::map<std::pair<int, int>, int> table;
  auto emit = [&](int code) {
    out.put(code, width);
    if (next >= (1 << width) && width < 12) ++width;
  };
  out.put(clear, width);
  if (pixels.empty()) {
    emit(clear + 1);
    return out.finish();
  }
  int current = pixels[0];
  for (size_t i = 1; i < pixels.size(); ++i) {
    auto key = std::make_pair(current, int(pixels[i]));
    auto found = table.find(key);
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (next < 4096) {
      table[key] = next++;
    } else if (clear_when_full) {
      out.put(clear, width);
      table.clear();
      next = clear + 2;
      width = code_size + 1;
    }
    current = pixels[i];
  }
  emit(current);
  emit(clear + 1);
  return out.finish();
}

// The code size byte, then the data in sub-blocks of at most chunk bytes, then the empty one.
inline Bytes image_data(int code_size, const Bytes& data, size_t chunk = 255, bool terminate = true) {
  Bytes out{uint8_t(code_size)};
  for (size_t pos = 0; pos < data.size(); pos += chunk) {
    size_t n = std::min(chunk, data.size() - pos);
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + pos, data.begin() + pos + n);
  }
  if (terminate) out.push_back(0);
  return out;
}

struct Rgb {
  uint8_t r, g, b;
};

// A whole file, piece by piece.
struct GifBuilder {
  Bytes bytes;

  GifBuilder& u8(int v) {
    bytes.push_back(uint8_t(v));
    return *this;
  }
  GifBuilder& u16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
  GifBuilder& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  GifBuilder& table(const std::vector<Rgb>& colours) {
    for (const Rgb& c : colours) u8(c.r).u8(c.g).u8(c.b);
    return *this;
  }
  // Signature and logical screen; a non-empty table is written as the global table, its size
  // field taken from table_field (entries = 2 << table_field).
  GifBuilder& screen(int w, int h, const std::vector<Rgb>& global, int table_field,
                     const std::string& signature = "GIF87a") {
    for (char c : signature) u8(c);
    u16(w).u16(h);
    u8((global.empty() ? 0 : 0x80) | 0x70 | (table_field & 7)).u8(0).u8(0);
    return table(global);
  }
  GifBuilder& image_descriptor(int left, int top, int w, int h, int packed = 0) {
    return u8(0x2C).u16(left).u16(top).u16(w).u16(h).u8(packed);
  }
  // A whole image: descriptor, then the pixels encoded at the given code size.
  GifBuilder& image(int w, int h, const std::vector<uint8_t>& pixels, int code_size = 8,
                    bool interlaced = false) {
    image_descriptor(0, 0, w, h, interlaced ? 0x40 : 0);
    return raw(image_data(code_size, lzw_encode(pixels, code_size)));
  }
  GifBuilder& extension(int label, const std::vector<Bytes>& sub_blocks) {
    u8(0x21).u8(label);
    for (const Bytes& b : sub_blocks) u8(int(b.size())).raw(b);
    return u8(0);
  }
  GifBuilder& trailer() { return u8(0x3B); }
};

}  // namespace giftest
