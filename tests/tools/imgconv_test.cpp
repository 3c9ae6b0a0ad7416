// The imgconv tool: its JSON report, its conversions (read back by our own readers) and its
// exit status on failure.
#include <sys/wait.h>

#include <array>

#include "support/image_test_support.h"

using namespace image_writers;

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun imgconv(const std::string& args) {
  std::string command = std::string(TEST_BIN_DIR) + "/imgconv " + args + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ToolRun run{-1, ""};
  if (!p) return run;
  std::array<char, 256> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) run.out.append(buf.data(), n);
  int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(Imgconv, InfoPrintsOneLineOfJson) {
  ToolRun ok = imgconv("info ../image/fixtures/im_dxt1.dds");
  EXPECT_EQ(ok.status, 0);
  // The report's first five values, in this order, are what scripts read; more may follow.
  EXPECT_EQ(ok.out.rfind("{\"result\": 0, \"width\": 7, \"height\": 5, \"components\": 3, \"format\": 1,", 0), 0u)
      << ok.out;
  ToolRun missing = imgconv("info ../image/fixtures/missing.png");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind("{\"result\": 1,", 0), 0u) << missing.out;
  EXPECT_EQ(imgconv("info ../image/fixtures/README.md").status, 1);
}

TEST(Imgconv, ConvertWritesWhatTheReaderRead) {
  for (const char* name : {"pil_rgba_rle.tga", "pil_pal8.pcx", "pil_grey.jpg", "im_dxt1.dds"}) {
    std::string src = std::string("../image/fixtures/") + name;
    Decoded original = run_reader(load_image, src);
    ASSERT_EQ(original.result, IMAGE_OK) << name;
    std::string png = temp_path("converted.png");
    ASSERT_EQ(imgconv("convert " + src + " " + png).status, 0) << name;
    Decoded back = run_reader(load_png, png);
    ASSERT_EQ(back.result, IMAGE_OK) << name;
    EXPECT_EQ(back.width, original.width);
    EXPECT_EQ(back.height, original.height);
    if (original.format == IMAGE_RAW && original.components != 1) {
      EXPECT_EQ(back.bytes(), original.bytes()) << name;
    }
    std::remove(png.c_str());
  }
  std::string pam = temp_path("converted.pam");
  ASSERT_EQ(imgconv("convert ../image/fixtures/im_rle8.bmp " + pam).status, 0);
  FILE* f = std::fopen(pam.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Bytes got(4096), want(4096);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  f = std::fopen("../image/fixtures/expected/im_rle8.bmp.pam", "rb");
  ASSERT_NE(f, nullptr);
  want.resize(std::fread(want.data(), 1, want.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, want);
  std::remove(pam.c_str());
}

// A two-component JPEG holds grey and alpha: the PAM says so, and the PNG is grey + alpha.
TEST(Imgconv, TwoComponentsAreGreyAndAlpha) {
  const uint32_t w = 16, h = 8;
  Bytes samples(w * h * 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i % 2 ? 255 - (i / 32) * 16 : (i / 2) % 16 * 16);
  std::string jpg = temp_path("two.jpg");
  ASSERT_TRUE(write_jpeg(jpg, w, h, 2, samples.data(), 100));
  Decoded original = run_reader(load_jpeg, jpg);
  ASSERT_EQ(original.result, IMAGE_OK);
  ASSERT_EQ(original.components, 2u);

  std::string pam = temp_path("two.pam");
  ASSERT_EQ(imgconv("convert " + jpg + " " + pam).status, 0);
  FILE* f = std::fopen(pam.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Bytes got(4096);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  std::string header = "P7\nWIDTH 16\nHEIGHT 8\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n";
  ASSERT_GE(got.size(), header.size());
  EXPECT_EQ(std::string(got.begin(), got.begin() + header.size()), header);
  EXPECT_EQ(Bytes(got.begin() + header.size(), got.end()), original.bytes());

  std::string png = temp_path("two.png");
  ASSERT_EQ(imgconv("convert " + jpg + " " + png).status, 0);
  Decoded back = run_reader(load_png, png);
  ASSERT_EQ(back.result, IMAGE_OK);
  ASSERT_EQ(back.components, 4u);  // the reader widens grey + alpha to RGBA
  for (uint32_t i = 0; i < w * h; ++i) {
    EXPECT_EQ(back.pixels[4 * i], original.pixels[2 * i]) << i;
    EXPECT_EQ(back.pixels[4 * i + 2], original.pixels[2 * i]) << i;
    EXPECT_EQ(back.pixels[4 * i + 3], original.pixels[2 * i + 1]) << i;
  }
  std::remove(jpg.c_str());
  std::remove(pam.c_str());
  std::remove(png.c_str());
}

// A DDS level the reader accepts (its blocks fit the buffer limit) but whose decoded texels
// would pass that limit is refused, not decoded into gigabytes: 32768 x 21846 DXT1 texels are
// just over 2 GiB as RGB. The file holds a sixteenth of its blocks, as much as a cut-short file
// may.
TEST(Imgconv, DdsDecodingIsHeldToTheReadersLimit) {
  const uint32_t w = 32768, h = 21846;
  const size_t blocks = size_t(w / 4) * ((h + 3) / 4) * 8;
  std::string dds = temp_path("wide.dds");
  ASSERT_TRUE(write_file(dds, dds_file(w, h, "DXT1", 1, Bytes(blocks / 16 + 8, 0))));
  Decoded d = run_reader(load_dds, dds);
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.format, IMAGE_DXT1);
  std::string png = temp_path("wide.png");
  EXPECT_EQ(imgconv("convert " + dds + " " + png).status, 1);
  FILE* f = std::fopen(png.c_str(), "rb");
  EXPECT_EQ(f, nullptr) << "a picture was written";
  if (f) std::fclose(f);
  std::remove(dds.c_str());
  std::remove(png.c_str());
}

TEST(Imgconv, FailuresExitWithOne) {
  EXPECT_EQ(imgconv("convert ../image/fixtures/missing.tga " + temp_path("x.png")).status, 1);
  EXPECT_EQ(imgconv("convert ../image/fixtures/pil_rgb24.bmp /nonexistent-dir/x.png").status, 1);
  EXPECT_NE(imgconv("frobnicate ../image/fixtures/pil_rgb24.bmp").status, 0);
}
