// imgconv converting a large BMP holds little more than the decoded picture, whatever it writes:
// the writers send their bytes on as they make them. Each run is a process of its own, its peak
// resident size taken from the kernel when it ends.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/image_test_support.h"
#include "support/sanitizer.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSide = 4096;

struct Measured {
  int status = -1;
  long peakKib = -1;
  std::string err;
};

// imgconv run with these arguments from `dir`, its standard output thrown away. A child's peak
// counts what the process it was forked from held (the kernel carries the high-water mark over
// exec), so a shell, which is small, starts imgconv in the background and leaves it to this
// process, its subreaper, to collect.
Measured run_measured(const std::string& args, const fs::path& dir) {
  Measured m;
  const std::string err = (dir / "stderr.txt").string();
  const std::string line = "cd '" + dir.string() + "' || exit 1; '" + std::string(TEST_BIN_DIR) + "/imgconv' " +
                           args + " </dev/null >/dev/null 2>'" + err + "' & echo $!";
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return m;
  long pid = -1;
  if (FILE* shell = popen(line.c_str(), "r")) {
    if (std::fscanf(shell, "%ld", &pid) != 1) pid = -1;
    pclose(shell);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && wait4(pid_t(pid), &status, 0, &usage) == pid_t(pid)) {
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peakKib = usage.ru_maxrss;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  m.err = slurp(err);
  return m;
}

// A 24-bit BMP of kSide x kSide whose 4 x 4 blocks are each of one colour: every row differs, yet
// DXT compression, which is quick on such blocks, keeps the DDS runs short.
image_writers::Bytes blocky_bmp() {
  image_writers::Bytes rows(size_t(kSide) * kSide * 3);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t k = 0; k < 3; ++k)
        rows[(size_t(y) * kSide + x) * 3 + k] = uint8_t(((x / 4) * 2654435761u + (y / 4) * 40503u + k * 97u) >> 11);
  image_writers::BmpHeader h;
  h.width = int32_t(kSide);
  h.height = int32_t(kSide);
  return image_writers::bmp_file(h, {}, rows);
}

}  // namespace

TEST(ImgconvPeakMemory, ConvertingALargeBmpHoldsLittleMoreThanThePicture) {
  SKIP_UNDER_ADDRESS_SANITIZER();
  const fs::path dir = fs::path(testing::TempDir()) / ("imgconv_peak_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(image_writers::write_file((dir / "big.bmp").string(), blocky_bmp()));

  const Measured idle = run_measured("--version", dir);
  ASSERT_EQ(idle.status, 0) << idle.err;
  const double picture = double(kSide) * kSide * 3;
  const char* const cases[] = {
      "big.png", "big.pam", "big.ppm", "big.pgm", "big.bmp.bmp", "big.tga", "big.jpg", "big.dds", "--dxt5 big5.dds",
      "--mipmaps chain.dds", "- --to png", "- --to bmp", "- --to dds",
  };
  for (const char* out : cases) {
    SCOPED_TRACE(out);
    const Measured m = run_measured(std::string("convert big.bmp ") + out, dir);
    ASSERT_EQ(m.status, 0) << m.err;
    const double ratio = double(m.peakKib - idle.peakKib) * 1024 / picture;
    EXPECT_LE(ratio, 1.1) << m.peakKib << " KiB at the peak, " << idle.peakKib << " KiB idle";
  }
  EXPECT_EQ(fs::file_size(dir / "big.bmp.bmp"), fs::file_size(dir / "big.bmp"));
  fs::remove_all(dir);
}
