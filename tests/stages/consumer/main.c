/* Decodes a PNG, a GIF, a DDS and a BMP from their files and from memory through the image
 * library's C interface, and checks the sizes and a checksum of each (the PNG's, GIF's and
 * BMP's as Pillow decodes them). Usage: consumer_c DIR, the folder that holds the pictures. */
#include <dot3image/image.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

uint32_t consumer_checksum(const uint8_t* bytes, size_t n);

struct Picture {
  const char* name;
  uint32_t width, height, components, format;
  size_t bytes;
  uint32_t checksum;
};

static const struct Picture pictures[] = {
    {"pal_trns.png", 7, 5, 4, IMAGE_RAW, 140, 0xe9b54286u},
    {"noise.gif", 19, 13, 3, IMAGE_RAW, 741, 0x5ef5ae76u},
    {"dxt1.dds", 7, 5, 3, IMAGE_DXT1, 35, 0x33f6796fu},
    {"rgb24.bmp", 7, 5, 3, IMAGE_RAW, 105, 0xee466fbdu},
};

static int check(const struct Picture* p, const char* how, int result, uint8_t* pixels, uint32_t w, uint32_t h,
                 uint32_t c, uint32_t f) {
  int ok = result == IMAGE_OK && w == p->width && h == p->height && c == p->components && f == p->format &&
           consumer_checksum(pixels, p->bytes) == p->checksum;
  if (!ok)
    fprintf(stderr, "%s %s: result %d (%s), %u x %u x %u, format %u\n", p->name, how, result, image_error_text(), w,
            h, c, f);
  free(pixels);
  return ok;
}

static uint8_t* read_whole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  uint8_t* data = NULL;
  long n;
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
    data = (uint8_t*)malloc((size_t)n);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
      free(data);
      data = NULL;
    }
    *size = (size_t)n;
  }
  fclose(f);
  return data;
}

int main(int argc, char** argv) {
  size_t i;
  int failures = 0;
  if (argc != 2) return 2;
  for (i = 0; i < sizeof pictures / sizeof pictures[0]; ++i) {
    const struct Picture* p = &pictures[i];
    char path[4096];
    uint8_t* pixels = NULL;
    uint32_t w = 0, h = 0, c = 0, f = 0;
    size_t size = 0;
    uint8_t* data;
    ImageInfo info;
    int result;
    snprintf(path, sizeof path, "%s/%s", argv[1], p->name);
    result = load_image(path, &pixels, &w, &h, &c, &f);
    failures += !check(p, "file", result, pixels, w, h, c, f);
    data = read_whole(path, &size);
    if (!data) return 1;
    pixels = NULL;
    result = load_image_from_memory(data, size, &pixels, &w, &h, &c, &f);
    failures += !check(p, "memory", result, pixels, w, h, c, f);
    if (read_image_info_from_memory(data, size, &info) != IMAGE_OK || info.width != p->width ||
        info.height != p->height || info.levels != 1) {
      fprintf(stderr, "%s info: %s\n", p->name, image_error_text());
      ++failures;
    }
    free(data);
  }
  if (failures) return 1;
  printf("consumer_c: 4 pictures from files and from memory\n");
  return 0;
}
