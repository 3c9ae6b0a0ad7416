// libFuzzer target for the LZW decoder alone: byte 0 is the row length - 1, byte 1 the number
// of rows - 1, byte 2 the minimum code size, and the rest the code stream, carried in 255-byte
// sub-blocks. Each row is its own exact-size buffer so that a write past it is caught. The
// whole-image decoder runs on the same codes (both its builds) and, where it takes the stream,
// must give the row decoder's pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_features.h"
#include "image/gif_lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t length = int32_t(data[0]) + 1;
  const int32_t rows = int32_t(data[1]) + 1;
  std::vector<uint8_t> stream{data[2]};
  for (size_t pos = 3; pos < size; pos += 255) {
    size_t n = size - pos < 255 ? size - pos : 255;
    stream.push_back(uint8_t(n));
    stream.insert(stream.end(), data + pos, data + pos + n);
  }
  stream.push_back(0);
  GifStream source{stream.data(), stream.size(), 0};
  GifStream* file = &source;
  const size_t pixels = size_t(length) * size_t(rows);
  std::vector<uint8_t> reference(pixels, 0);
  LzwDecoder* decoder = static_cast<LzwDecoder*>(std::calloc(1, sizeof(LzwDecoder)));
  const bool started = lzw_start(file, decoder);
  if (started) {
    for (int32_t y = 0; y < rows; ++y) {
      uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(length)));
      std::memset(row, 0, size_t(length));
      lzw_decode_row(file, decoder, row, length);
      std::memcpy(reference.data() + size_t(y) * size_t(length), row, size_t(length));
      std::free(row);
      if (decoder->stack_depth < 0 || decoder->stack_depth > LZW_TABLE_SIZE ||
          decoder->code_width > LZW_MAX_CODE_WIDTH || decoder->block_pos > decoder->block_len)
        std::abort();
    }
    lzw_skip_rest(file, decoder);
  }
  std::free(decoder);

  if (started) {
    const size_t code_bytes = size - 3;
    uint8_t* codes = static_cast<uint8_t*>(std::calloc(code_bytes + LZW_INPUT_PADDING, 1));
    std::memcpy(codes, data + 3, code_bytes);
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(lzw_image_buffer_size(pixels)));
    const int64_t written = lzw_decode_image(codes, code_bytes, data[2], buffer, pixels);
    if (written > int64_t(pixels)) std::abort();
    if (written >= 0) {
      if (std::memcmp(buffer, reference.data(), size_t(written)) != 0) std::abort();
      for (size_t i = size_t(written); i < pixels; ++i)
        if (reference[i] != 0) std::abort();
    }
    // The scalar build takes the same streams and gives the same pixels.
    const int path = cpu_path();
    select_cpu_path(CPU_PATH_SCALAR);
    const int64_t written_scalar = lzw_decode_image(codes, code_bytes, data[2], buffer, pixels);
    select_cpu_path(path);
    if (written_scalar != written) std::abort();
    if (written >= 0 && std::memcmp(buffer, reference.data(), size_t(written)) != 0) std::abort();
    std::free(buffer);
    std::free(codes);
  }
  return 0;
}
