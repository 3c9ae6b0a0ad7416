// imgconv's options for people who know other image tools, run as its users run it: info from the
// headers alone and in words, resize to a size or a percentage against Pillow's filters, the
// mipmap filters, DDS blocks from the fast encoder by default, the batch summary, the refusals,
// and a program that links nothing for a window or GL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/png_write.h"
#include "texture/dxt.h"
#include "tools/tool_run.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class ImgconvOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("imgconv_options_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "run");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // imgconv with these arguments, run in the test's folder.
  ToolRun run(const std::string& args) const {
    return run_tool("cd '" + dir_.string() + "' && '" + std::string(TEST_BIN_DIR) + "/imgconv' " + args, dir_ / "run");
  }

  void write(const std::string& name, const Bytes& p, uint32_t w, uint32_t h, uint32_t c) const {
    ASSERT_TRUE(write_png(path(name).c_str(), p.data(), w, h, c));
  }

  fs::path dir_;
};

struct Read {
  int result = -1;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  Bytes pixels;
};

// The file through load_image; DXT data decoded (level 0), as RGBA when `rgba` says so (DXT1's
// transparent texels then have alpha 0).
Read read_image(const std::string& file, bool rgba = false) {
  Read r;
  uint8_t* pixels = nullptr;
  r.result = load_image(file.c_str(), &pixels, &r.width, &r.height, &r.components, &r.format);
  if (r.result != IMAGE_OK) return r;
  if (rgba && (r.format & IMAGE_KIND_MASK)) r.components = 4;
  const size_t bytes = size_t(r.width) * r.height * r.components;
  if (r.format & IMAGE_KIND_MASK) {
    r.pixels.resize(bytes);
    const uint8_t* src = pixels;
    decode_dxt_level(r.pixels.data(), src, r.width, r.height, r.components, r.format & IMAGE_KIND_MASK);
  } else {
    r.pixels.assign(pixels, pixels + bytes);
  }
  std::free(pixels);
  return r;
}

Bytes file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A photograph-like picture: smooth shading in each channel, edges, and grain.
Bytes photo(uint32_t w, uint32_t h, uint32_t c, uint32_t seed = 1) {
  Bytes p(size_t(w) * h * c);
  std::mt19937 rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < c; ++k) {
        double v = 128 + 70 * std::sin(x / 17.0 + k) * std::cos(y / 23.0 - k) + 30 * std::sin((x + 2 * y) / (9.0 + k));
        if ((x / 24 + y / 31) % 3 == 0) v -= 40;  // edges
        v += int(rng() % 9) - 4;
        p[(size_t(y) * w + x) * c + k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return p;
}

// Decoded DXT1 has no alpha: RGB widened to RGBA, alpha 255.
void widen(Read& r) {
  if (r.components != 3) return;
  Bytes rgba;
  for (size_t i = 0; i < r.pixels.size(); i += 3) {
    rgba.insert(rgba.end(), &r.pixels[i], &r.pixels[i] + 3);
    rgba.push_back(255);
  }
  r.pixels.swap(rgba);
  r.components = 4;
}

double psnr(const Bytes& a, const Bytes& b, uint32_t c, uint32_t first, uint32_t count) {
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += c)
    for (uint32_t k = first; k < first + count; ++k, ++n) se += std::pow(double(a[i + k]) - b[i + k], 2);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// info reads the headers: a PNG whose image data is damaged passes there (and fails to convert);
// the reader is still the one the name chooses, so content of another format is refused in that
// reader's words, as before; standard input is read by its content.
TEST_F(ImgconvOptions, InfoReadsTheHeadersAlone) {
  write("good.png", photo(16, 8, 3), 16, 8, 3);
  Bytes png = file_bytes(path("good.png"));
  Bytes damaged = png;
  for (size_t i = damaged.size() - 30; i < damaged.size() - 16; ++i) damaged[i] ^= 0x5A;  // inside IDAT
  std::ofstream(path("damaged.png"), std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), long(damaged.size()));
  std::ofstream(path("png_named.tga"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
  std::ofstream(path("png_named.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));

  struct Case {
    const char* file;
    const char* starts;
    const char* has;
  };
  const Case cases[] = {
      {"good.png", "{\"result\": 0, \"width\": 16, \"height\": 8, \"components\": 3, \"format\": 0,", "\"description\": \"RGB\""},
      {"damaged.png", "{\"result\": 0, \"width\": 16, \"height\": 8, \"components\": 3,", "\"reader\": \"PNG\""},
      {"png_named.bmp", "{\"result\": 2,", "\"reader\": \"BMP\""},
      {"png_named.tga", "{\"result\": ", "\"reader\": \"TGA\", \"error\""},
  };
  for (const Case& k : cases) {
    const ToolRun r = run(std::string("info ") + k.file);
    EXPECT_EQ(r.out.rfind(k.starts, 0), 0u) << k.file << ": " << r.out;
    EXPECT_NE(r.out.find(k.has), std::string::npos) << k.file << ": " << r.out;
  }
  EXPECT_EQ(run("convert damaged.png out.bmp").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out.bmp"));

  const ToolRun in = run("info - < good.png");
  EXPECT_EQ(in.status, 0);
  EXPECT_EQ(in.out.rfind("{\"result\": 0, \"width\": 16, \"height\": 8,", 0), 0u) << in.out;
}

// One line a file in words: name, format, size, layout, bit depth, levels, file size; a failure
// goes to stderr with its reason.
TEST_F(ImgconvOptions, InfoTextIsOneLineInWords) {
  write("rgba.png", photo(64, 16, 4), 64, 16, 4);
  ASSERT_EQ(run("convert --mipmaps --dxt5 rgba.png chain.dds").status, 0);
  ASSERT_EQ(run("convert rgba.png grey.pgm").status, 0);
  const ToolRun r = run("info --text rgba.png chain.dds missing.png");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const auto size_of = [&](const char* f) { return std::to_string(fs::file_size(dir_ / f)); };
  const std::string pngSize = size_of("rgba.png");
  // Below 1024 bytes the size is in bytes; above, in KiB with one decimal.
  const uintmax_t bytes = fs::file_size(dir_ / "rgba.png");
  char kib[32];
  std::snprintf(kib, sizeof kib, "%.1fKiB", bytes / 1024.0);
  EXPECT_EQ(lines[0], "rgba.png PNG 64x16 RGBA 8-bit 1 level " + (bytes < 1024 ? pngSize + "B" : std::string(kib)));
  EXPECT_EQ(lines[1].rfind("chain.dds DDS 64x16 DXT5 8-bit 7 levels ", 0), 0u) << lines[1];
  EXPECT_NE(r.err.find("missing.png: cannot open"), std::string::npos) << r.err;
  EXPECT_EQ(run("info --text - < rgba.png").out.rfind("- PNG 64x16 RGBA", 0), 0u);
}

// resize to W x H or a percentage with each filter, against Pillow's resize with the same filter
// (BOX, BILINEAR, LANCZOS: Pillow's triangle is its bilinear), shrinking and enlarging: within one
// or two steps of rounding on each sample, and less than a quarter on average.
TEST_F(ImgconvOptions, ResizeMatchesPillowsFilters) {
  if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "python3-pil missing";
  write("src.png", photo(64, 48, 3), 64, 48, 3);
  struct Case {
    const char* size;
    uint32_t w, h;
  };
  const Case sizes[] = {{"37x23", 37, 23}, {"50%", 32, 24}, {"150%", 96, 72}, {"200x20", 200, 20}};
  const struct {
    const char* ours;
    const char* pillow;
  } filters[] = {{"box", "BOX"}, {"triangle", "BILINEAR"}, {"lanczos", "LANCZOS"}};
  for (const Case& s : sizes)
    for (const auto& f : filters) {
      SCOPED_TRACE(std::string(s.size) + " " + f.ours);
      const ToolRun r = run(std::string("resize ") + s.size + " --filter " + f.ours + " src.png ours.png");
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string script = "from PIL import Image; Image.open('src.png').resize((" + std::to_string(s.w) + ", " +
                                 std::to_string(s.h) + "), Image.Resampling." + f.pillow + ").save('pil.png')";
      ASSERT_EQ(std::system(("cd '" + dir_.string() + "' && /usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
      const Read ours = read_image(path("ours.png")), pil = read_image(path("pil.png"));
      ASSERT_EQ(ours.width, s.w);
      ASSERT_EQ(ours.height, s.h);
      ASSERT_EQ(ours.pixels.size(), pil.pixels.size());
      int worst = 0;
      double sum = 0;
      for (size_t i = 0; i < ours.pixels.size(); ++i) {
        const int d = std::abs(int(ours.pixels[i]) - int(pil.pixels[i]));
        worst = std::max(worst, d);
        sum += d;
      }
      EXPECT_LE(worst, 2);
      EXPECT_LT(sum / double(ours.pixels.size()), 0.25);
    }
}

TEST_F(ImgconvOptions, ResizeSizesAndTheirRefusals) {
  write("src.png", photo(10, 6, 3), 10, 6, 3);
  struct Case {
    const char* args;
    uint32_t w, h;
  };
  // Without a size the power-of-two rule stays; a percentage rounds each side, at least 1.
  for (const Case& k : {Case{"resize src.png out.png", 8, 8}, Case{"resize 3x200 src.png out.png", 3, 200},
                        Case{"resize 25% src.png out.png", 3, 2}, Case{"resize 1% src.png out.png", 1, 1},
                        Case{"resize 12.5% --filter box src.png -o sub", 1, 1}}) {
    fs::create_directories(dir_ / "sub");
    const ToolRun r = run(k.args);
    ASSERT_EQ(r.status, 0) << k.args << ": " << r.err;
    const Read back = read_image(path(std::string(k.args).find("-o sub") != std::string::npos ? "sub/src.png" : "out.png"));
    EXPECT_EQ(back.width, k.w) << k.args;
    EXPECT_EQ(back.height, k.h) << k.args;
  }
  for (const char* bad : {"resize 0x5 src.png out.png", "resize 5x0 src.png out.png", "resize 0% src.png out.png",
                          "resize 70000x2 src.png out.png", "resize 20000% src.png out.png",
                          "resize --filter cubic src.png out.png", "convert --filter box src.png out.png"}) {
    const ToolRun r = run(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("imgconv --help"), std::string::npos) << bad << ": " << r.err;
  }
  // A picture past the readers' 2 GiB limit is refused before anything is allocated.
  const ToolRun huge = run("resize 65535x65535 src.png out.png");
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.err.find("too large"), std::string::npos) << huge.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.png.tmp"));
}

// The mipmap filters from the command line, each level written as a PNG of its own: sRGB
// checkerboards average to half the light, normals keep unit length, and a cut-out keeps its
// alpha-test coverage; and the options refused where they cannot apply.
TEST_F(ImgconvOptions, MipmapFiltersFromTheCommandLine) {
  Bytes checker(8 * 8 * 3);
  for (size_t i = 0; i < 64; ++i) checker[i * 3] = checker[i * 3 + 1] = checker[i * 3 + 2] = ((i % 8) + i / 8) % 2 ? 255 : 0;
  write("checker.png", checker, 8, 8, 3);
  ASSERT_EQ(run("mipmaps --linear checker.png lin.png").status, 0);
  EXPECT_EQ(read_image(path("lin_3.png")).pixels, Bytes({188, 188, 188}));
  ASSERT_EQ(run("mipmaps checker.png box.png").status, 0);
  EXPECT_EQ(read_image(path("box_3.png")).pixels, Bytes({128, 128, 128}));

  Bytes normals(32 * 32 * 3);
  std::mt19937 rng(2);
  std::normal_distribution<double> g;
  for (size_t i = 0; i < 32 * 32; ++i) {
    double v[3] = {g(rng), g(rng), std::fabs(g(rng)) + 0.5};
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; ++k) normals[i * 3 + k] = uint8_t(std::lround((v[k] / l + 1) * 127.5));
  }
  write("normals.png", normals, 32, 32, 3);
  ASSERT_EQ(run("mipmaps --normal normals.png n.png").status, 0);
  for (int level = 1; level <= 5; ++level) {
    const Read r = read_image(path("n_" + std::to_string(level) + ".png"));
    for (size_t i = 0; i < r.pixels.size(); i += 3) {
      double l = 0;
      for (int k = 0; k < 3; ++k) l += std::pow(r.pixels[i + k] / 127.5 - 1, 2);
      ASSERT_NEAR(std::sqrt(l), 1.0, 0.015) << "level " << level;
    }
  }

  // Grass blades with soft edges and grain; the reference given as a fraction and as a byte.
  Bytes grass(64 * 64 * 4);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) {
      uint8_t* t = &grass[(y * 64 + x) * 4];
      t[0] = 50, t[1] = 150, t[2] = 40;
      const double bend = x * 0.9 + 2.5 * std::sin(y * 0.05 + x * 0.013) + 0.002 * x * x;
      const double blade = std::fabs(std::sin(bend * 0.5));
      t[3] = uint8_t(std::lround(std::clamp((0.45 - blade) * 560.0 + double(rng() % 9) - 4, 0.0, 255.0)));
    }
  write("grass.png", grass, 64, 64, 4);
  auto coverage = [](const Read& r, int ref) {
    size_t n = 0;
    for (size_t i = 3; i < r.pixels.size(); i += 4) n += r.pixels[i] > ref;
    return double(n) / double(r.pixels.size() / 4);
  };
  // Within three percent down to 16 x 16, where the box filter has lost most of it.
  const double target = coverage(read_image(path("grass.png")), 127);
  ASSERT_EQ(run("mipmaps grass.png box.png").status, 0);
  EXPECT_LT(coverage(read_image(path("box_2.png")), 127), target - 0.1);
  for (const char* ref : {"0.5", "127"}) {
    ASSERT_EQ(run(std::string("mipmaps --alpha-coverage ") + ref + " grass.png g.png").status, 0) << ref;
    for (int level = 1; level <= 2; ++level)
      EXPECT_NEAR(coverage(read_image(path("g_" + std::to_string(level) + ".png")), 127), target, 0.03)
          << ref << " level " << level;
  }
  // The same option reaches a DDS chain (DXT5 keeps the alpha within its steps).
  ASSERT_EQ(run("convert --mipmaps --alpha-coverage 127 --quality best grass.png g.dds").status, 0);
  ASSERT_EQ(run("convert --mipmaps grass.png plain.dds").status, 0);
  EXPECT_NE(file_bytes(path("g.dds")), file_bytes(path("plain.dds")));

  struct Bad {
    std::string args;
    int status;
    const char* says;
  };
  for (const Bad& b : std::vector<Bad>{Bad{"mipmaps --linear --normal normals.png x.png", 2, "one of them"},
                       Bad{"convert --linear normals.png x.png", 2, "mipmap chains"},
                       Bad{"mipmaps --alpha-coverage 256 grass.png x.png", 2, "--alpha-coverage"},
                       Bad{"mipmaps --alpha-coverage 1.5 grass.png x.png", 2, "--alpha-coverage"},
                       Bad{"mipmaps --alpha-coverage 127 normals.png x.png", 1, "no alpha"},
                       Bad{"mipmaps --normal '" + std::string(TEST_SOURCE_DIR) + "/../image/fixtures/pil_grey.jpg' x.png", 1,
                           "3 or 4 components"}}) {
    const ToolRun r = run(b.args);
    EXPECT_EQ(r.status, b.status) << b.args;
    EXPECT_NE(r.err.find(b.says), std::string::npos) << b.args << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "x_0.png")) << b.args;
  }
}

// DDS blocks by default come from the fast encoder: on a photograph-like picture within a
// decibel of libsquish's cluster fit (--quality best) in every block format; DXT1 keeps a
// cut-out's transparent texels transparent; the blocks are the same on one thread or several;
// sides that are not multiples of four are encoded from their own texels.
TEST_F(ImgconvOptions, FastDdsBlocksByDefault) {
  // DXT1 from an opaque picture (its alpha is the cut-out case below), DXT3 and DXT5 with alpha.
  Bytes rgba = photo(128, 96, 4, 5);
  write("photo.png", rgba, 128, 96, 4);
  Bytes opaque = rgba;
  for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  write("opaque.png", opaque, 128, 96, 4);
  for (const char* kind : {"--dxt1", "--dxt3", "--dxt5"}) {
    SCOPED_TRACE(kind);
    const bool dxt1 = std::string(kind) == "--dxt1";
    const std::string src = dxt1 ? " opaque.png" : " photo.png";
    const Bytes& source = dxt1 ? opaque : rgba;
    const ToolRun r = run(std::string("convert ") + kind + src + " fast.dds");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");  // no progress line where stderr is no terminal
    ASSERT_EQ(run(std::string("convert --quality best ") + kind + src + " best.dds").status, 0);
    Read fast = read_image(path("fast.dds")), best = read_image(path("best.dds"));
    ASSERT_EQ(fast.result, IMAGE_OK);
    widen(fast), widen(best);
    const double f = psnr(fast.pixels, source, 4, 0, 3), b = psnr(best.pixels, source, 4, 0, 3);
    EXPECT_GT(f, b - 1.0) << "fast " << f << " dB, best " << b << " dB";
    EXPECT_GT(f, 30.0);
    if (!dxt1) {
      const double fa = psnr(fast.pixels, rgba, 4, 3, 1), ba = psnr(best.pixels, rgba, 4, 3, 1);
      EXPECT_GT(fa, ba - 1.0) << "alpha: fast " << fa << " dB, best " << ba << " dB";
    }
    ASSERT_EQ(run(std::string("convert --jobs 1 ") + kind + src + " one.dds").status, 0);
    ASSERT_EQ(run(std::string("convert --jobs 5 ") + kind + src + " five.dds").status, 0);
    EXPECT_EQ(file_bytes(path("one.dds")), file_bytes(path("fast.dds")));
    EXPECT_EQ(file_bytes(path("five.dds")), file_bytes(path("fast.dds")));
  }

  // A cut-out: alpha 0 or 255 in blobs that cross block edges.
  Bytes cut = photo(30, 22, 4, 9);
  for (uint32_t y = 0; y < 22; ++y)
    for (uint32_t x = 0; x < 30; ++x) cut[(y * 30 + x) * 4 + 3] = (x * x + 3 * y * y) % 97 < 40 ? 0 : 255;
  write("cut.png", cut, 30, 22, 4);
  ASSERT_EQ(run("convert --dxt1 cut.png cut.dds").status, 0);
  const Read c = read_image(path("cut.dds"), true);
  double se = 0;
  size_t opaqueTexels = 0;
  for (size_t i = 0; i < size_t(30) * 22; ++i) {
    ASSERT_EQ(c.pixels[i * 4 + 3], cut[i * 4 + 3]) << "texel " << i;
    if (cut[i * 4 + 3] == 255)
      for (int k = 0; k < 3; ++k, ++opaqueTexels) se += std::pow(double(c.pixels[i * 4 + k]) - cut[i * 4 + k], 2);
  }
  // The opaque texels keep their colour as well as a block of them alone would.
  EXPECT_GT(10 * std::log10(255.0 * 255.0 * double(opaqueTexels) / se), 25.0);

  // 7 x 5: the blocks on the right and at the bottom hold texels of their own only.
  const Bytes odd = photo(7, 5, 3, 3);
  write("odd.png", odd, 7, 5, 3);
  ASSERT_EQ(run("convert odd.png odd.dds").status, 0);
  ASSERT_EQ(run("convert --quality best odd.png odd_best.dds").status, 0);
  const Read o = read_image(path("odd.dds")), ob = read_image(path("odd_best.dds"));
  ASSERT_EQ(o.pixels.size(), odd.size());
  EXPECT_GT(psnr(o.pixels, odd, 3, 0, 3), psnr(ob.pixels, odd, 3, 0, 3) - 1.0);

  EXPECT_EQ(run("convert --jobs 0 odd.png x.dds").status, 2);
  EXPECT_EQ(run("convert --quality finest odd.png x.dds").status, 2);
}

// Several files end with a summary line; a folder given as the output points to -o and nothing
// is written; --text belongs to info.
TEST_F(ImgconvOptions, BatchSummaryAndAFolderAsTheOutput) {
  write("a.png", photo(8, 8, 3), 8, 8, 3);
  write("b.png", photo(4, 4, 4), 4, 4, 4);
  fs::create_directories(dir_ / "out");
  const ToolRun r = run("convert a.png missing.png b.png -o out --to bmp");
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(), "imgconv: 2 converted, 1 failed") << r.err;
  const ToolRun one = run("convert a.png single.tga");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");

  const ToolRun folder = run("convert a.png out");
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.err.find("out is a folder: to write into it, give -o out"), std::string::npos) << folder.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "out"), fs::directory_iterator()), 2);

  EXPECT_EQ(run("convert --text a.png x.png").status, 2);
}

// imgconv draws nothing: it must start without the GL, SDL, X or FreeType libraries.
TEST_F(ImgconvOptions, LinksNoWindowOrGlLibraries) {
  const ToolRun r = run_tool("readelf -d ./imgconv", dir_ / "run");
  if (r.status != 0) GTEST_SKIP() << "readelf missing";
  EXPECT_NE(r.out.find("libpng"), std::string::npos) << r.out;
  for (const char* library : {"libGL", "libSDL2", "libX11", "libfreetype", "libEGL", "libGLU"})
    EXPECT_EQ(r.out.find(library), std::string::npos) << library << " in\n" << r.out;
}

}  // namespace
