// Writing 8-bit (and, through a sink, 16-bit) PNG files with libpng, for the tools: grey,
// grey + alpha, RGB or RGBA rows from the top down, no gaps between rows. Pictures above 16 MiB are written unfiltered at zlib's
// fastest level.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// components is 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA). False when the file cannot be
// written, with the reason in *error when given: the system's ("No space left on device") or
// libpng's ("libpng: ...").
bool write_png(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t components,
               std::string* error = nullptr);

// Takes the file's bytes as libpng makes them; false when they could not be taken, which ends
// the write.
using PngSink = bool (*)(void* context, const uint8_t* bytes, size_t size);

// The same file handed to sink a buffer at a time instead of written to a path. False when the
// sink refused bytes (*error left as it was: the sink knows why) or libpng failed (*error says
// why).
bool write_png_to(PngSink sink, void* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t components, std::string* error = nullptr);
// The same for 16-bit samples in the machine's byte order (bits 16), or 8-bit ones (bits 8).
bool write_png_to(PngSink sink, void* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t components, uint32_t bits, std::string* error);
