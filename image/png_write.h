// Writing 8-bit PNG files with libpng, for the tools: grey, RGB or RGBA rows from the top down,
// no gaps between rows.
#pragma once
#include <cstdint>

// components is 1 (grey), 3 (RGB) or 4 (RGBA). False when the file cannot be written.
bool write_png(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components);
