// imgconv: reads a picture with load_image and reports on it or writes it out again, for users
// and for checking the image library against other decoders.
//   imgconv info FILE          one line of JSON: result, width, height, components, format
//   imgconv convert FILE OUT   OUT as PNG, or as a Netpbm PAM when its name ends in .pam
// Block-compressed DDS data is decoded (level 0) before it is written, into a buffer held to the
// readers' own size limit. Two components (a two-component JPEG) are grey and alpha.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/image.h"
#include "image/png_write.h"
#include "image/reader_common.h"
#include "texture/dxt.h"

namespace {

using image_detail::image_bytes;

const char* result_name(int result) {
  switch (result) {
    case IMAGE_OK: return "IMAGE_OK";
    case IMAGE_ERR_OPEN: return "IMAGE_ERR_OPEN";
    case IMAGE_ERR_FORMAT: return "IMAGE_ERR_FORMAT";
    case IMAGE_ERR_DECODE: return "IMAGE_ERR_DECODE";
    default: return "unknown result";
  }
}

bool ends_with(const char* text, const char* suffix) {
  size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// Four JPEG components are CMYK; four of any other reader are R, G, B, A.
bool is_cmyk(const char* path, uint32_t components) {
  return components == 4 && (ends_with(path, ".jpg") || ends_with(path, ".jpeg"));
}

bool write_pam(const char* out, const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t c, bool cmyk) {
  const char* type = c == 1 ? "GRAYSCALE" : c == 2 ? "GRAYSCALE_ALPHA" : c == 3 ? "RGB" : cmyk ? "CMYK" : "RGB_ALPHA";
  FILE* f = std::fopen(out, "wb");
  if (!f) return false;
  std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, h, c, type);
  size_t bytes = size_t(w) * h * c;
  bool ok = std::fwrite(pixels, 1, bytes, f) == bytes;
  return std::fclose(f) == 0 && ok;
}

int usage() {
  std::fprintf(stderr, "usage: imgconv info FILE\n       imgconv convert FILE OUT(.png|.pam)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string command = argv[1];
  const char* path = argv[2];
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, format = 0;

  if (command == "info" && argc == 3) {
    int result = load_image(path, &pixels, &w, &h, &c, &format);
    if (result != IMAGE_OK) w = h = c = format = 0;
    std::printf("{\"result\": %d, \"width\": %u, \"height\": %u, \"components\": %u, \"format\": %u}\n",
                result, w, h, c, format);
    std::free(result == IMAGE_OK ? pixels : nullptr);
    return result == IMAGE_OK ? 0 : 1;
  }
  if (command != "convert" || argc != 4) return usage();
  const char* out = argv[3];
  int result = load_image(path, &pixels, &w, &h, &c, &format);
  if (result != IMAGE_OK) {
    std::fprintf(stderr, "imgconv: %s: %s (%d)\n", path, result_name(result), result);
    return 1;
  }
  uint32_t kind = format & IMAGE_KIND_MASK;
  if (kind != IMAGE_RAW) {
    if (kind > IMAGE_DXT5 || (c != 3 && c != 4)) {
      std::fprintf(stderr, "imgconv: %s: unknown compression kind %u\n", path, kind);
      std::free(pixels);
      return 1;
    }
    size_t bytes = image_bytes(w, h, c);
    if (bytes == 0) {
      std::fprintf(stderr, "imgconv: %s: %u x %u is too large to decode\n", path, w, h);
      std::free(pixels);
      return 1;
    }
    uint8_t* texels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!texels) {
      std::fprintf(stderr, "imgconv: %s: out of memory\n", path);
      std::free(pixels);
      return 1;
    }
    const uint8_t* src = pixels;
    decode_dxt_level(texels, src, w, h, c, kind);
    std::free(pixels);
    pixels = texels;
  }
  bool cmyk = is_cmyk(path, c);
  bool ok;
  if (ends_with(out, ".pam")) {
    ok = write_pam(out, pixels, w, h, c, cmyk);
  } else if (cmyk) {
    std::fprintf(stderr, "imgconv: %s: CMYK samples can only be written as .pam\n", path);
    std::free(pixels);
    return 1;
  } else {
    ok = write_png(out, pixels, w, h, c);
  }
  std::free(pixels);
  if (!ok) {
    std::fprintf(stderr, "imgconv: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
