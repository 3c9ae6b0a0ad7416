// A bounded little-endian reader over a byte buffer. Reads past the end give zeros and set a
// sticky `ran_out` flag instead of touching memory beyond the buffer, so a reader can parse a
// header straight through and judge the flag once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct ByteCursor {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  bool ran_out = false;

  ByteCursor() = default;
  ByteCursor(const uint8_t* d, size_t n, size_t start = 0) : data(d), size(n), pos(start) {
    if (pos > size) {
      pos = size;
      ran_out = true;
    }
  }

  size_t remaining() const { return size - pos; }
  const uint8_t* here() const { return data + pos; }

  uint8_t u8() {
    if (pos >= size) {
      ran_out = true;
      return 0;
    }
    return data[pos++];
  }
  uint16_t u16le() {
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32le() {
    uint32_t lo = u16le();
    return lo | (static_cast<uint32_t>(u16le()) << 16);
  }
  // Copies n bytes; whatever the buffer does not hold is written as zeros. Returns the number
  // of bytes that came from the buffer.
  size_t bytes(void* dst, size_t n) {
    size_t have = n < remaining() ? n : remaining();
    if (have) std::memcpy(dst, data + pos, have);
    if (have < n) {
      std::memset(static_cast<uint8_t*>(dst) + have, 0, n - have);
      ran_out = true;
    }
    pos += have;
    return have;
  }
  void skip(size_t n) {
    if (n > remaining()) {
      pos = size;
      ran_out = true;
    } else {
      pos += n;
    }
  }
  void seek(size_t offset) {
    pos = offset <= size ? offset : size;
    if (offset > size) ran_out = true;
  }
};
