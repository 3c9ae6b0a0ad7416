// image_bytes: for every file under the folders given, what the classic entry points answer
// (load_image, load_image_by_content, read_image_info): result, size, components, format and an
// FNV-1a hash of the pixels, one line per file and entry point, files in name order. Two runs'
// outputs compare with diff, so that a change to the readers can be shown to keep their bytes.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

uint64_t fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Bytes of a loaded buffer: raw pixels, or a DXT chain down to 1 x 1 when it has mipmaps.
size_t buffer_bytes(uint32_t w, uint32_t h, uint32_t c, uint32_t format) {
  const uint32_t kind = format & IMAGE_KIND_MASK;
  if (kind == IMAGE_RAW) return size_t(w) * h * c;
  const size_t block = kind == IMAGE_DXT1 ? 8 : 16;
  size_t total = 0;
  for (;;) {
    total += size_t((w + 3) / 4) * ((h + 3) / 4) * block;
    if (!(format & IMAGE_HAS_MIPMAPS) || (w == 1 && h == 1)) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

void print_load(const char* what, const std::string& path,
                int (*load)(const char*, uint8_t**, uint32_t*, uint32_t*, uint32_t*, uint32_t*)) {
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int r = load(path.c_str(), &pixels, &w, &h, &c, &f);
  if (r != IMAGE_OK) {
    std::printf("%s %s result=%d\n", what, path.c_str(), r);
    return;
  }
  std::printf("%s %s result=0 %ux%u c=%u f=%08x fnv=%016" PRIx64 "\n", what, path.c_str(), w, h, c, f,
              fnv1a(pixels, buffer_bytes(w, h, c, f)));
  std::free(pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: image_bytes FOLDER...\n");
    return 2;
  }
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i]))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  for (const std::string& path : files) {
    print_load("load_image", path, load_image);
    print_load("by_content", path, load_image_by_content);
    ImageInfo info{};
    int r = read_image_info(path.c_str(), &info);
    if (r != IMAGE_OK) std::printf("info %s result=%d\n", path.c_str(), r);
    else
      std::printf("info %s result=0 %ux%u c=%u f=%08x levels=%u\n", path.c_str(), info.width, info.height,
                  info.components, info.format, info.levels);
  }
  return 0;
}
