/* A host program with functions of its own named as two of the image library's readers. Its own
 * calls reach its own functions; the library's load_image, its format table and image_reader_for
 * keep the library's readers. Usage: host_names DIR, the folder that holds the pictures. */
#include <dot3image/image.h>

#include <stdio.h>
#include <stdlib.h>

uint32_t consumer_checksum(const uint8_t* bytes, size_t n);

static int host_calls;

int load_png(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height, uint32_t* components,
             uint32_t* format) {
  (void)path, (void)pixels, (void)width, (void)height, (void)components, (void)format;
  ++host_calls;
  return IMAGE_ERR_FORMAT;
}

int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height, uint32_t* components,
             uint32_t* format) {
  return load_png(path, pixels, width, height, components, format);
}

/* The library's reading of a picture, as the other consumer programs check it. */
static int library_reads(const char* dir, const char* name, uint32_t width, uint32_t height, size_t bytes,
                         uint32_t checksum) {
  char path[4096];
  uint8_t* pixels = NULL;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int result, ok;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  result = load_image(path, &pixels, &w, &h, &c, &f);
  ok = result == IMAGE_OK && w == width && h == height && consumer_checksum(pixels, bytes) == checksum;
  if (!ok) fprintf(stderr, "host_names: load_image(%s) gave %d (%s), %u x %u\n", name, result, image_error_text(), w, h);
  free(pixels);
  return ok;
}

int main(int argc, char** argv) {
  uint8_t* pixels = NULL;
  uint32_t w, h, c, f;
  int failures = 0;
  if (argc != 2) return 2;
  failures += !library_reads(argv[1], "pal_trns.png", 7, 5, 140, 0xe9b54286u);
  failures += !library_reads(argv[1], "noise.gif", 19, 13, 741, 0x5ef5ae76u);
  if (host_calls != 0) {
    fprintf(stderr, "host_names: the library called the host's reader %d times\n", host_calls);
    ++failures;
  }
  if (image_reader_for("a.png") == load_png || image_reader_for("a.gif") == load_gif || !image_reader_for("a.png")) {
    fprintf(stderr, "host_names: image_reader_for gives the host's function\n");
    ++failures;
  }
  if (load_png("a.png", &pixels, &w, &h, &c, &f) != IMAGE_ERR_FORMAT || host_calls != 1) {
    fprintf(stderr, "host_names: the host's own call did not reach its load_png\n");
    ++failures;
  }
  if (failures) return 1;
  printf("host_names: the library's readers stay its own beside the host's load_png and load_gif\n");
  return 0;
}
