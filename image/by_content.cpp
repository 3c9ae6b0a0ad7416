// The entry points that choose the reader by content: the signature bytes of each format (TGA,
// which has none, by its footer or by a header that passes its checks), then the format's
// memory decoder or header reader. The one way a file's bytes reach a decoder is here too.
#include <cstring>

#include "image/file_bytes.h"
#include "image/image.h"
#include "image/reader_common.h"
#include "image/readers.h"

namespace image_detail {

namespace {

bool starts_with(const uint8_t* data, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(data, signature, length) == 0;
}

// A PCX header: the ZSoft manufacturer byte, a known version, run-length encoding and a depth
// a PCX file can have.
bool looks_like_pcx(const uint8_t* d, size_t size) {
  if (size < 128 || d[0] != 0x0A || d[2] != 1) return false;
  const uint8_t version = d[1], bits = d[3];
  return (version == 0 || (version >= 2 && version <= 5)) && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// A TGA header whose every field holds a value the format defines.
bool looks_like_tga(const uint8_t* d, size_t size) {
  if (size < 18) return false;
  const uint8_t map_type = d[1], type = d[2], map_bits = d[7], depth = d[16];
  const uint16_t map_length = uint16_t(d[5] | (d[6] << 8));
  const uint16_t width = uint16_t(d[12] | (d[13] << 8)), height = uint16_t(d[14] | (d[15] << 8));
  const bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (!known_type || !known_depth || width == 0 || height == 0 || (d[17] & 0xC0) != 0) return false;
  if (map_type == 0) return map_length == 0 && (type & 7) != 1;
  return map_type == 1 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32);
}

struct Reader {
  MemoryDecoder decode;
  InfoReader info;
};

int decode_png_quietly(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                       uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_png(data, size, LibraryMessages::kErrorTextOnly, pixels, width, height, components, format);
}

int decode_jpeg_quietly(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                        uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_jpeg(data, size, LibraryMessages::kErrorTextOnly, pixels, width, height, components, format);
}

// The reader for the bytes, or one with nulls (and the reason set) when no format fits.
Reader reader_by_content(const uint8_t* data, size_t size) {
  switch (image_kind_of(data, size)) {
    case ImageKind::kPng: return {decode_png_quietly, info_png};
    case ImageKind::kJpeg: return {decode_jpeg_quietly, info_jpeg};
    case ImageKind::kGif: return {decode_gif, info_gif};
    case ImageKind::kBmp: return {decode_bmp, info_bmp};
    case ImageKind::kDds: return {decode_dds, info_dds};
    case ImageKind::kPcx: return {decode_pcx, info_pcx};
    case ImageKind::kTga: return {decode_tga, info_tga};
    case ImageKind::kUnknown: break;
  }
  fail(IMAGE_ERR_FORMAT, size == 0 ? "file is empty" : "not a picture of a format this library reads");
  return {nullptr, nullptr};
}

}  // namespace

ImageKind image_kind_of(const uint8_t* data, size_t size) {
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return ImageKind::kPng;
  if (starts_with(data, size, "\xFF\xD8\xFF", 3)) return ImageKind::kJpeg;
  if (starts_with(data, size, "GIF", 3)) return ImageKind::kGif;
  if (starts_with(data, size, "BM", 2)) return ImageKind::kBmp;
  if (starts_with(data, size, "DDS ", 4)) return ImageKind::kDds;
  // TGA's optional footer is a signature of its own, stronger than the PCX header checks.
  if (size >= 44 && std::memcmp(data + size - 18, "TRUEVISION-XFILE.", 18) == 0) return ImageKind::kTga;
  if (looks_like_pcx(data, size)) return ImageKind::kPcx;
  if (looks_like_tga(data, size)) return ImageKind::kTga;
  return ImageKind::kUnknown;
}

int load_file(const char* path, MemoryDecoder decode, uint8_t** pixels, uint32_t* width,
              uint32_t* height, uint32_t* components, uint32_t* format) {
  clear_error();
  FileBytes bytes;
  int result = bytes.open(path);
  if (result != IMAGE_OK) return result;
  return decode(bytes.data(), bytes.size(), pixels, width, height, components, format);
}

}  // namespace image_detail

using namespace image_detail;

int read_image_info_from_memory(const uint8_t* data, size_t size, ImageInfo* info) {
  clear_error();
  if (!data && size) return fail(IMAGE_ERR_FORMAT, "no data");
  Reader reader = reader_by_content(data, size);
  return reader.info ? reader.info(data, size, info) : IMAGE_ERR_FORMAT;
}

int read_image_info(const char* path, ImageInfo* info) {
  clear_error();
  FileBytes bytes;
  int result = bytes.open(path);
  if (result != IMAGE_OK) return result;
  return read_image_info_from_memory(bytes.data(), bytes.size(), info);
}

int load_image_from_memory(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                           uint32_t* height, uint32_t* components, uint32_t* format) {
  clear_error();
  if (!data && size) return fail(IMAGE_ERR_FORMAT, "no data");
  Reader reader = reader_by_content(data, size);
  return reader.decode ? reader.decode(data, size, pixels, width, height, components, format) : IMAGE_ERR_FORMAT;
}

int load_image_by_content(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                          uint32_t* components, uint32_t* format) {
  clear_error();
  FileBytes bytes;
  int result = bytes.open(path);
  if (result != IMAGE_OK) return result;
  return load_image_from_memory(bytes.data(), bytes.size(), pixels, width, height, components, format);
}
