/* Decodes a PNG, a GIF, a DDS and a BMP from their files and from memory through the image
 * library's C interface, and checks the sizes and a checksum of each (the PNG's, GIF's and
 * BMP's as Pillow decodes them). Usage: consumer_c DIR, the folder that holds the pictures. */
#include <dot3image/d3i.h>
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

/* A callback source over bytes in memory. */
struct Reader {
  const uint8_t* data;
  size_t size, pos;
};
static size_t reader_read(void* user, void* out, size_t n) {
  struct Reader* r = (struct Reader*)user;
  size_t take = r->size - r->pos < n ? r->size - r->pos : n;
  memcpy(out, r->data + r->pos, take);
  r->pos += take;
  return take;
}
static int reader_skip(void* user, uint64_t n) {
  struct Reader* r = (struct Reader*)user;
  r->pos = r->size - r->pos < n ? r->size : r->pos + (size_t)n;
  return 0;
}
static int reader_eof(void* user) { return ((struct Reader*)user)->pos >= ((struct Reader*)user)->size; }

/* The d3i_ entry points: file, memory and callbacks give the same picture; headers alone its size. */
static int check_d3i(const struct Picture* p, const char* path, const uint8_t* data, size_t size) {
  d3i_image from_file, from_memory, from_io, info;
  d3i_options options;
  d3i_io io;
  struct Reader reader;
  int ok = 1;
  memset(&options, 0, sizeof options);
  options.components = 4;
  io.read = reader_read;
  io.skip = reader_skip;
  io.eof = reader_eof;
  reader.data = data;
  reader.size = size;
  reader.pos = 0;
  if (d3i_load_file(path, NULL, &from_file) != D3I_OK || d3i_load_memory(data, size, NULL, &from_memory) != D3I_OK ||
      d3i_load_io(&io, &reader, NULL, &from_io) != D3I_OK || d3i_info_file(path, &options, &info) != D3I_OK) {
    fprintf(stderr, "%s d3i: %s\n", p->name, d3i_error_text());
    ok = 0;
  } else if (from_file.width != p->width || from_file.height != p->height || from_file.size != from_memory.size ||
             from_file.size != from_io.size || memcmp(from_file.data, from_memory.data, from_file.size) != 0 ||
             memcmp(from_file.data, from_io.data, from_file.size) != 0 || info.width != p->width) {
    fprintf(stderr, "%s d3i: the sources disagree\n", p->name);
    ok = 0;
  }
  d3i_free(&from_file);
  d3i_free(&from_memory);
  d3i_free(&from_io);
  return ok;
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
    failures += !check_d3i(p, path, data, size);
    free(data);
  }
  if (failures) return 1;
  printf("consumer_c: 4 pictures from files and from memory, and through d3i_ from files, memory and callbacks\n");
  return 0;
}
