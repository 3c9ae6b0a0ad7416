// Writing 8-bit PNG files with libpng, for the tools: grey, grey + alpha, RGB or RGBA rows from
// the top down, no gaps between rows. Pictures above 16 MiB are written unfiltered at zlib's
// fastest level.
#pragma once
#include <cstdint>

// components is 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA). False when the file cannot be
// written.
bool write_png(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components);
