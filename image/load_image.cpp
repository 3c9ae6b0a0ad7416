// The image loader front end: the reader is chosen by the text from the last '.' of the path
// to its end, compared case-insensitively and whole. The file itself is not looked at here.
#include "image/image.h"

#include <strings.h>

#include <cstring>

#include "image/reader_common.h"

namespace {

struct Extension {
  const char* text;
  ImageLoader reader;
};

const Extension kExtensions[] = {
    {".tga", load_tga}, {".pcx", load_pcx}, {".bmp", load_bmp},  {".jpg", load_jpeg},
    {".jpeg", load_jpeg}, {".png", load_png}, {".gif", load_gif}, {".dds", load_dds},
};

}  // namespace

ImageLoader image_reader_for(const char* path) {
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  if (!dot) return nullptr;
  for (const Extension& e : kExtensions)
    if (strcasecmp(dot, e.text) == 0) return e.reader;
  return nullptr;
}

int load_image(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format) {
  ImageLoader reader = image_reader_for(path);
  if (!reader) return image_detail::fail(IMAGE_ERR_FORMAT, "no reader for the file name's extension");
  return reader(path, pixels, width, height, components, format);
}
