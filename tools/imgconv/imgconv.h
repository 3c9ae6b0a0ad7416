// imgconv's pieces: a decoded picture, the output types chosen by file extension, and the
// writers (writers.cpp, dds_writer.cpp). Pictures are malloc'd buffers, as the image library and
// the texture filters hand them around.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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
// library's weights, alpha dropped (with a note on stderr). False, with the reason in *error.
bool write_picture(OutputType type, const Picture& picture, const WriteOptions& options,
                   const std::string& path, std::string* error);

// The DDS file of a picture (widened to RGBA) in DXT blocks made by libsquish: level 0, or with
// options.mipmaps the box-filtered chain down to 1 x 1 (both sides must then be powers of two).
// False, with the reason, when this cannot be.
bool encode_dds(const Picture& picture, const WriteOptions& options, std::vector<uint8_t>* out,
                std::string* error);
// Whether this build can write DDS (it has libsquish).
bool dds_writing_available();

// The picture's samples as `components` per pixel (1, 2, 3 or 4), converted as write_picture
// says, by the image library's convert_image_components; empty when memory runs out.
// *alphaDropped tells whether alpha was thrown away.
std::vector<uint8_t> with_components(const Picture& picture, uint32_t components, bool* alphaDropped);
// Writes bytes to path whole or not at all; "-" is standard output.
bool write_output(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
