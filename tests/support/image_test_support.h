// Shared by the image tests: a decoded result that frees its buffer, and running a reader over
// bytes written to a temporary file.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/image_writers.h"

struct Decoded {
  int result = -1;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0, format = 0;

  Decoded() = default;
  Decoded(const Decoded&) = delete;
  Decoded(Decoded&& o) noexcept { *this = std::move(o); }
  Decoded& operator=(Decoded&& o) noexcept {
    std::swap(result, o.result);
    std::swap(pixels, o.pixels);
    width = o.width;
    height = o.height;
    components = o.components;
    format = o.format;
    return *this;
  }
  ~Decoded() { std::free(pixels); }

  size_t size() const { return size_t(width) * height * components; }
  std::vector<uint8_t> bytes() const {
    return pixels ? std::vector<uint8_t>(pixels, pixels + size()) : std::vector<uint8_t>();
  }
  // The `components` samples of pixel (x, y), y from the top.
  std::vector<int> at(uint32_t x, uint32_t y) const {
    const uint8_t* p = pixels + (size_t(y) * width + x) * components;
    return std::vector<int>(p, p + components);
  }
};

inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "image_test_" + std::to_string(getpid()) + "_" + name;
}

inline Decoded run_reader(ImageLoader reader, const std::string& path) {
  Decoded d;
  d.result = reader(path.c_str(), &d.pixels, &d.width, &d.height, &d.components, &d.format);
  if (d.result != IMAGE_OK && d.pixels) {
    ADD_FAILURE() << "a failed read handed over a buffer";
    std::free(d.pixels);
    d.pixels = nullptr;
  }
  return d;
}

// Writes `bytes` to a temporary file with the given extension and reads it back.
inline Decoded decode_bytes(ImageLoader reader, const image_writers::Bytes& bytes, const char* ext) {
  std::string path = temp_path(std::string("fixture") + ext);
  EXPECT_TRUE(image_writers::write_file(path, bytes));
  Decoded d = run_reader(reader, path);
  std::remove(path.c_str());
  return d;
}

inline std::vector<uint8_t> rgb(std::initializer_list<int> v) {
  return std::vector<uint8_t>(v.begin(), v.end());
}
