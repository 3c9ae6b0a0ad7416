// The C++ side of the consumer: the same pictures through the same header, read by content
// from files and from memory. Usage: consumer_cpp DIR.
#include <dot3image/image.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" uint32_t consumer_checksum(const uint8_t* bytes, size_t n);

namespace {

struct Picture {
  const char* name;
  uint32_t width, height, components, format;
  size_t bytes;
  uint32_t checksum;
};

constexpr Picture kPictures[] = {
    {"pal_trns.png", 7, 5, 4, IMAGE_RAW, 140, 0xe9b54286u},
    {"noise.gif", 19, 13, 3, IMAGE_RAW, 741, 0x5ef5ae76u},
    {"dxt1.dds", 7, 5, 3, IMAGE_DXT1, 35, 0x33f6796fu},
    {"rgb24.bmp", 7, 5, 3, IMAGE_RAW, 105, 0xee466fbdu},
};

struct Decoded {
  int result = -1;
  uint8_t* pixels = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  ~Decoded() { std::free(pixels); }
};

bool matches(const Picture& p, const char* how, const Decoded& d) {
  bool ok = d.result == IMAGE_OK && d.w == p.width && d.h == p.height && d.c == p.components && d.f == p.format &&
            consumer_checksum(d.pixels, p.bytes) == p.checksum;
  if (!ok) std::fprintf(stderr, "%s %s: result %d (%s)\n", p.name, how, d.result, image_error_text());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int failures = 0;
  for (const Picture& p : kPictures) {
    const std::string path = std::string(argv[1]) + "/" + p.name;
    Decoded file;
    file.result = load_image_by_content(path.c_str(), &file.pixels, &file.w, &file.h, &file.c, &file.f);
    failures += !matches(p, "file", file);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Decoded memory;
    memory.result = load_image_from_memory(bytes.data(), bytes.size(), &memory.pixels, &memory.w, &memory.h,
                                           &memory.c, &memory.f);
    failures += !matches(p, "memory", memory);
  }
  if (failures) return 1;
  std::printf("consumer_cpp: 4 pictures from files and from memory\n");
  return 0;
}
