// Reading a large raw picture from a file holds little more than its output: the file's bytes
// the reader has passed are let go as it goes. Measured in a child process, so that the peak
// resident size belongs to the one load.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/image_test_support.h"
#include "support/sanitizer.h"

namespace {

using image_writers::Bytes;

constexpr uint32_t kSide = 4096;

Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 2654435761u >> 13);
  return b;
}

Bytes grey_table() {
  Bytes t;
  for (int i = 0; i < 256; ++i) t.insert(t.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  return t;
}

Bytes bmp(uint16_t bits) {
  image_writers::BmpHeader h;
  h.width = int32_t(kSide);
  h.height = int32_t(kSide);
  h.bits = bits;
  return image_writers::bmp_file(h, bits == 8 ? grey_table() : Bytes(), pattern(size_t(kSide) * kSide * bits / 8));
}

Bytes tga(uint8_t depth) {
  image_writers::TgaHeader h;
  h.width = uint16_t(kSide);
  h.height = uint16_t(kSide);
  h.depth = depth;
  return image_writers::tga_file(h, {}, {}, pattern(size_t(kSide) * kSide * depth / 8));
}

struct Growth {
  bool ok = false;
  long peak_growth_kib = 0;
  uint64_t output_bytes = 0;
};

// Loads the file in a child process and answers how far its peak resident size rose.
Growth peak_growth_of_load(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    Decoded d = run_reader(load_image, path);
    getrusage(RUSAGE_SELF, &after);
    Growth g{d.result == IMAGE_OK, after.ru_maxrss - before.ru_maxrss, d.size()};
    bool sent = write(fds[1], &g, sizeof g) == ssize_t(sizeof g);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  Growth g;
  bool got = pid > 0 && read(fds[0], &g, sizeof g) == ssize_t(sizeof g);
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? g : Growth{};
}

}  // namespace

TEST(PeakMemory, RawFilesCostLittleMoreThanTheirOutput) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  struct Case {
    const char* name;
    const char* ext;
    Bytes (*file)();
  } cases[] = {
      {"24-bit BMP", ".bmp", [] { return bmp(24); }},
      {"8-bit BMP", ".bmp", [] { return bmp(8); }},
      {"24-bit TGA", ".tga", [] { return tga(24); }},
      {"32-bit TGA", ".tga", [] { return tga(32); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_path(std::string("peak_memory") + c.ext);
    ASSERT_TRUE(image_writers::write_file(path, c.file()));
    Growth g = peak_growth_of_load(path);
    std::remove(path.c_str());
    ASSERT_TRUE(g.ok);
    const double ratio = double(g.peak_growth_kib) * 1024 / double(g.output_bytes);
    EXPECT_LE(ratio, 1.1) << g.peak_growth_kib << " KiB for " << g.output_bytes << " bytes of output";
  }
}
