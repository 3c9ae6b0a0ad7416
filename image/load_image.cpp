// The image loader front end: the reader is chosen by the text from the last '.' of the path
// to its end, compared case-insensitively and whole, among the formats of image/formats.h the
// classic entry points see. The file itself is not looked at here.
#include "image/image.h"

#include "image/formats.h"
#include "image/reader_common.h"

ImageLoader image_reader_for(const char* path) {
  const image_detail::ImageFormat* format = image_detail::format_by_extension(path, image_detail::kSeenByClassic);
  return format ? format->load : nullptr;
}

int load_image(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format) {
  ImageLoader reader = image_reader_for(path);
  if (!reader) return image_detail::fail(IMAGE_ERR_FORMAT, "no reader for the file name's extension");
  return reader(path, pixels, width, height, components, format);
}
