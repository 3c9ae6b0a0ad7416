// The entry points that choose the reader by content (the format table's signatures, footers
// and plausible headers, image/formats.h), then the format's memory decoder or header reader.
// The one way a file's bytes reach a classic decoder is here too.
#include <cstdlib>
#include <cstring>

#include "image/file_bytes.h"
#include "image/formats.h"
#include "image/image.h"
#include "image/reader_common.h"
#include "image/readers.h"

namespace image_detail {

namespace {

// The format of the bytes for the classic entry points, or null with the reason set.
const ImageFormat* classic_format(const uint8_t* data, size_t size) {
  const ImageFormat* format = format_by_content(data, size, kSeenByClassic);
  if (!format) fail(IMAGE_ERR_FORMAT, size == 0 ? "file is empty" : "not a picture of a format this library reads");
  return format;
}

}  // namespace

int load_file(const char* path, MemoryDecoder decode, uint8_t** pixels, uint32_t* width,
              uint32_t* height, uint32_t* components, uint32_t* format, bool forward) {
  clear_error();
  FileBytes bytes;
  int result = bytes.open(path, forward ? FileBytes::Reading::kForward : FileBytes::Reading::kWhole);
  if (result != IMAGE_OK) return result;
  result = decode(bytes.data(), bytes.size(), pixels, width, height, components, format);
  const int read = bytes.finish();
  if (read != IMAGE_OK && result == IMAGE_OK) {
    std::free(*pixels);
    *pixels = nullptr;
  }
  return read != IMAGE_OK ? read : result;
}

}  // namespace image_detail

using namespace image_detail;

int read_image_info_from_memory(const uint8_t* data, size_t size, ImageInfo* info) {
  clear_error();
  if (!data && size) return fail(IMAGE_ERR_FORMAT, "no data");
  const ImageFormat* format = classic_format(data, size);
  return format ? format->info(data, size, info) : IMAGE_ERR_FORMAT;
}

int read_image_info(const char* path, ImageInfo* info) {
  clear_error();
  // The start and end of the file are read at once, the rest only for a header reader that
  // looks further.
  FileBytes bytes;
  int result = bytes.open(path, FileBytes::Reading::kForward);
  if (result != IMAGE_OK) return result;
  const ImageFormat* format = classic_format(bytes.data(), bytes.size());
  if (!format) return IMAGE_ERR_FORMAT;
  if (!format->info_reads_start) need_bytes(bytes.data(), bytes.size());
  ImageInfo got{};
  result = format->info(bytes.data(), bytes.size(), &got);
  const int read = bytes.finish();
  if (read != IMAGE_OK) return read;
  if (result == IMAGE_OK) *info = got;
  return result;
}

int load_image_from_memory(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                           uint32_t* height, uint32_t* components, uint32_t* format) {
  clear_error();
  if (!data && size) return fail(IMAGE_ERR_FORMAT, "no data");
  const ImageFormat* found = classic_format(data, size);
  return found ? found->decode(data, size, pixels, width, height, components, format) : IMAGE_ERR_FORMAT;
}

int load_image_by_content(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                          uint32_t* components, uint32_t* format) {
  clear_error();
  FileBytes bytes;
  int result = bytes.open(path);
  if (result != IMAGE_OK) return result;
  return load_image_from_memory(bytes.data(), bytes.size(), pixels, width, height, components, format);
}
