// imgconv's pieces: a decoded picture, the output types chosen by file extension, and the
// writers (writers.cpp, dds_writer.cpp). Pictures are malloc'd buffers, as the image library and
// the texture filters hand them around.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "core/atomic_file.h"

// A raw picture: rows from the top, no gaps, components 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGBA, or CMYK as a four-component JPEG delivers it).
struct Picture {
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0;
  bool cmyk = false;

  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  Picture(Picture&& o) noexcept { *this = std::move(o); }
  Picture& operator=(Picture&& o) noexcept {
    std::swap(pixels, o.pixels);
    width = o.width, height = o.height, components = o.components, cmyk = o.cmyk;
    return *this;
  }
  ~Picture() { std::free(pixels); }
};

enum class OutputType { Png, Pam, Ppm, Pgm, Bmp, Tga, Jpeg, Dds, Unknown };

// The writer for a file name's extension (any case); Unknown when no writer serves it.
OutputType output_type_for(const std::string& path);
// The extension the type is named by in messages and output names (".png", ".jpg", ...).
const char* output_extension(OutputType type);
// The extensions imgconv writes, for messages: ".png .pam .ppm .pgm .bmp .tga .jpg .dds".
const char* known_output_extensions();

// DXT kinds of the image library's format word.
constexpr uint32_t kDxtDefault = 0;  // DXT1 for pictures without alpha, DXT5 for those with it

struct WriteOptions {
  int quality = 90;        // JPEG, 1 to 100
  uint32_t dxt = kDxtDefault;  // IMAGE_DXT1, IMAGE_DXT3, IMAGE_DXT5 or kDxtDefault
  bool mipmaps = false;    // DDS: the whole chain down to 1 x 1
};

// The picture in the type's file format at path ("-" for standard output), written whole or not
// at all. Samples the format cannot hold are converted: grey widened to RGB, RGB to grey by the
// library's weights, alpha dropped (with a note on stderr). The file is made as it is written,
// header first and then the samples a few rows at a time, so that the picture itself is the
// only large buffer. False, with the reason in *error.
bool write_picture(OutputType type, const Picture& picture, const WriteOptions& options,
                   const std::string& path, std::string* error);

// Where a writer's bytes go as they are made: standard output for "-", any other path through
// an AtomicFile, which finish() renames over the path only when every byte reached it, so that
// a failed run leaves no half-written file and an existing one as it was.
class Output {
 public:
  explicit Output(const std::string& path);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // False, now and on every later call, once a write has failed; nothing more is written then.
  bool put(const void* bytes, size_t n);
  bool failed() const { return failed_; }
  // Flushes the bytes and puts the file in place; false with "cannot write PATH: REASON" (or
  // "cannot write to standard output: REASON", the system's reason) when any write, the flush
  // or the rename failed.
  bool finish(std::string* error);

 private:
  std::string path_;
  std::optional<AtomicFile> file_;
  FILE* stream_ = nullptr;
  bool failed_ = false;
  int error_ = 0;  // errno of the first failure
};

// Pixels turned from one number of components to another a span at a time, by the image
// library's convert_image_components on a copy of just that span (as write_picture says), so
// that no converted copy of the whole picture is ever held.
class SpanConverter {
 public:
  SpanConverter(uint32_t from, uint32_t to) : from_(from), to_(to) {}
  SpanConverter(const SpanConverter&) = delete;
  SpanConverter& operator=(const SpanConverter&) = delete;
  ~SpanConverter() { std::free(buffer_); }

  // count pixels from src as `to` components, in a buffer of the converter's that the caller
  // may change and that lasts until the next call; null when memory runs out.
  uint8_t* convert(const uint8_t* src, size_t count);

 private:
  uint32_t from_, to_;
  uint8_t* buffer_ = nullptr;
};

// The DDS file of a picture (widened to RGBA) in DXT blocks made by libsquish: level 0, or with
// options.mipmaps the box-filtered chain down to 1 x 1 (both sides must then be powers of two).
// The blocks go to out a row of blocks at a time. False, with the reason, when the picture
// cannot be encoded; a failed write is out's to report.
bool write_dds(const Picture& picture, const WriteOptions& options, Output* out, std::string* error);
// Whether this build can write DDS (it has libsquish).
bool dds_writing_available();
