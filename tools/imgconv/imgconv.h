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
#include "texture/mip_levels.h"

// A raw picture: rows from the top, no gaps, components 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGBA, or CMYK as a four-component JPEG delivers it under --strict). Samples are 8 bits, or
// 16 (native byte order) where the input has them and the output keeps them (PNG, PAM); every
// other step takes 8-bit pictures.
struct Picture {
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0, components = 0;
  uint32_t bits = 8;
  bool cmyk = false;

  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  Picture(Picture&& o) noexcept { *this = std::move(o); }
  Picture& operator=(Picture&& o) noexcept {
    std::swap(pixels, o.pixels);
    width = o.width, height = o.height, components = o.components, bits = o.bits, cmyk = o.cmyk;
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

// DDS block kinds: the image library's DXT format words and the two channel formats.
constexpr uint32_t kDxtDefault = 0;  // DXT1 for pictures without alpha, DXT5 for those with it
constexpr uint32_t kBc4 = 4;         // one channel: red (grey for a grey picture)
constexpr uint32_t kBc5 = 5;         // two channels: red and green, as normal maps are stored

struct WriteOptions {
  int quality = 90;        // JPEG, 1 to 100
  uint32_t dxt = kDxtDefault;  // IMAGE_DXT1, IMAGE_DXT3, IMAGE_DXT5, kBc4, kBc5 or kDxtDefault
  bool dx10 = false;       // DDS: the DX10 header, naming the block format by its DXGI number
  bool mipmaps = false;    // DDS: the whole chain down to 1 x 1
  // DDS: libsquish's cluster fit for every block, the slow search for the best endpoints;
  // otherwise the fast encoder (texture/dxt_encode.h).
  bool bestBlocks = false;
  unsigned jobs = 1;       // DDS: the threads that compress blocks
  MipFilter mipFilter;     // how each level of a chain is made from the one above
  // When not empty, a DDS writer that runs for more than a moment shows how far it has got on
  // stderr, on one line that it rewrites, under this name.
  std::string progressLabel;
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

// The DDS file of a picture (widened to RGBA) in DXT, BC4 or BC5 blocks: level 0, or with
// options.mipmaps the chain down to 1 x 1 made by options.mipFilter (both sides must then be
// powers of two), under the legacy header (FourCC DXT1/3/5, ATI1, ATI2) or with options.dx10 the
// DX10 one. DXT blocks come from the fast encoder, or from libsquish's cluster fit with
// options.bestBlocks; DXT1 blocks with texels of alpha below 128 take libsquish's three-colour
// mode (its range fit unless the best is asked for), which keeps them transparent. BC4 and BC5
// blocks come from encode_bc4_block and encode_bc5_block. The blocks go to out a row of blocks at
// a time. False, with the reason, when the picture cannot be encoded; a failed write is out's to
// report.
bool write_dds(const Picture& picture, const WriteOptions& options, Output* out, std::string* error);
// One 4 x 4 block of RGBA texels (rows from the top) as a BC4 block of their red channel, or a
// BC5 block of red and green; blocks of at most two values per channel come back exactly.
void encode_bc4_block(uint8_t block[8], const uint8_t rgba[64]);
void encode_bc5_block(uint8_t block[16], const uint8_t rgba[64]);
// Why halve_level refuses a picture of this many components with this filter: "a normal map
// has 3 or 4 components ...", "... has no alpha ..."; empty when it takes it.
std::string mip_filter_refusal(const MipFilter& filter, uint32_t components);
// Whether this build can write DDS (it has libsquish).
bool dds_writing_available();
