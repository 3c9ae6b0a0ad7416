// GIF reader.
#include "image/image.h"

int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format) {
  (void)path;
  (void)pixels;
  (void)width;
  (void)height;
  (void)components;
  (void)format;
  return IMAGE_ERR_FORMAT;
}
