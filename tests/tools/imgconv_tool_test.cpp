// imgconv as a texture tool, run as a user runs it: every writer read back by our own readers,
// the output type refused when no writer serves it, standard output, DDS with mipmap chains,
// resize, mipmaps and normalmap against the figures of the texture rules, several inputs into
// a folder, and info's descriptions and reasons.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <squish.h>

#include "image/image.h"
#include "image/png_write.h"
#include "texture/dxt.h"
#include "texture/upload.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct ToolRun {
  int status = -1;
  std::string out, err;
};

class ImgconvTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("imgconv_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // imgconv with these arguments, run in the test's folder; stdout and stderr kept apart.
  ToolRun run(const std::string& args) const { return shell(std::string(TEST_BIN_DIR) + "/imgconv " + args); }

  // A shell command run in the test's folder.
  ToolRun shell(const std::string& line) const {
    const std::string err = path("stderr.txt");
    const std::string command = "cd '" + dir_.string() + "' && " + line + " 2>'" + err + "'";
    ToolRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(err);
    std::stringstream s;
    s << in.rdbuf();
    r.err = s.str();
    fs::remove(err);
    return r;
  }

  // A w x h picture with c components (3 or 4): smooth gradients, so lossy writers stay close.
  std::string picture(const std::string& name, uint32_t w, uint32_t h, uint32_t c) const {
    Bytes p(size_t(w) * h * c);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* t = &p[(size_t(y) * w + x) * c];
        t[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
        t[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
        t[2] = uint8_t((x + y) * 127 / (w + h));
        if (c == 4) t[3] = uint8_t(255 - x * 200 / (w > 1 ? w - 1 : 1));
      }
    EXPECT_TRUE(write_png(path(name).c_str(), p.data(), w, h, c));
    return name;
  }

  fs::path dir_;
};

struct Read {
  int result = -1;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  Bytes pixels;
};

Read read_image(const std::string& file) {
  Read r;
  uint8_t* pixels = nullptr;
  r.result = load_image(file.c_str(), &pixels, &r.width, &r.height, &r.components, &r.format);
  if (r.result != IMAGE_OK) return r;
  size_t bytes = size_t(r.width) * r.height * r.components;
  if (r.format & IMAGE_KIND_MASK) bytes = dxt_data_size(r.width, r.height, r.format);
  r.pixels.assign(pixels, pixels + bytes);
  std::free(pixels);
  return r;
}

// Decoded DXT texels of the whole buffer (every level the format word announces).
Bytes decode(const Read& r) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(r.pixels.size()));
  std::copy(r.pixels.begin(), r.pixels.end(), p);
  uint32_t w = r.width, h = r.height, c = r.components, f = r.format;
  EXPECT_EQ(decode_dxt_chain(p, w, h, c, f, r.pixels.size()), DXT_OK);
  Bytes out(p, p + mip_chain_size(w, h, c));
  std::free(p);
  return out;
}

// Samples of a and b (same layout, `c` per pixel) compared on their first `compare` components.
double mean_difference(const Bytes& a, uint32_t ca, const Bytes& b, uint32_t cb, size_t pixels, uint32_t compare) {
  double sum = 0;
  for (size_t i = 0; i < pixels; ++i)
    for (uint32_t k = 0; k < compare; ++k) sum += std::abs(int(a[i * ca + k]) - int(b[i * cb + k]));
  return sum / double(pixels * compare);
}

Bytes file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Netpbm P5/P6/P7 header fields and the samples after it.
struct Netpbm {
  std::string magic;
  uint32_t width = 0, height = 0, depth = 0;
  std::string tuple;
  Bytes samples;
};

Netpbm read_netpbm(const std::string& file) {
  const Bytes b = file_bytes(file);
  Netpbm n;
  std::string text(b.begin(), b.end());
  std::istringstream s(text);
  s >> n.magic;
  if (n.magic == "P7") {
    std::string key;
    while (s >> key && key != "ENDHDR") {
      if (key == "WIDTH") s >> n.width;
      else if (key == "HEIGHT") s >> n.height;
      else if (key == "DEPTH") s >> n.depth;
      else if (key == "TUPLTYPE") s >> n.tuple;
      else s >> key;
    }
  } else {
    int maxval = 0;
    s >> n.width >> n.height >> maxval;
    n.depth = n.magic == "P5" ? 1 : 3;
  }
  s.get();  // the one white-space byte before the samples
  const size_t at = size_t(s.tellg());
  n.samples.assign(b.begin() + long(at), b.end());
  return n;
}

}  // namespace

TEST_F(ImgconvTool, EveryWriterReadsBackThroughOurReaders) {
  struct Case {
    const char* out;
    const char* options;
    uint32_t components;  // of the source
    uint32_t readComponents;
    double worstMean;      // mean difference per sample allowed; 0 is exact
  };
  const Case cases[] = {
      {"rgb.png", "", 3, 3, 0},        {"rgba.png", "", 4, 4, 0},          {"rgb.bmp", "", 3, 3, 0},
      {"rgb.tga", "", 3, 3, 0},        {"rgba.tga", "", 4, 4, 0},          {"rgb.jpg", "--quality 95", 3, 3, 3},
      {"rgb.JPEG", "", 3, 3, 4},       {"rgb.dds", "", 3, 3, 4},           {"rgb1.dds", "--dxt1", 3, 3, 4},
      {"rgba3.dds", "--dxt3", 4, 4, 6}, {"rgba5.dds", "--dxt5", 4, 4, 4},
  };
  for (const Case& c : cases) {
    const std::string src = picture(std::string("src") + std::to_string(c.components) + ".png", 64, 32, c.components);
    const ToolRun r = run(std::string("convert ") + c.options + " " + src + " " + c.out);
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    const Read original = read_image(path(src));
    const Read back = read_image(path(c.out));
    ASSERT_EQ(back.result, IMAGE_OK) << c.out;
    EXPECT_EQ(back.width, 64u) << c.out;
    EXPECT_EQ(back.height, 32u) << c.out;
    ASSERT_EQ(back.components, c.readComponents) << c.out;
    const Bytes samples = back.format ? decode(back) : back.pixels;
    const double diff = mean_difference(original.pixels, original.components, samples, back.components, 64 * 32,
                                        c.readComponents);
    if (c.worstMean == 0) EXPECT_EQ(diff, 0) << c.out;
    else EXPECT_LT(diff, c.worstMean) << c.out;
  }
  // The DXT kind asked for, and DXT5 by default where the picture has alpha.
  EXPECT_EQ(read_image(path("rgb.dds")).format, IMAGE_DXT1);
  EXPECT_EQ(read_image(path("rgba3.dds")).format, IMAGE_DXT3);
  ASSERT_EQ(run("convert " + picture("a.png", 16, 16, 4) + " a.dds").status, 0);
  EXPECT_EQ(read_image(path("a.dds")).format, IMAGE_DXT5);
  ASSERT_EQ(run("convert --quality=10 src3.png rough.jpg").status, 0);
  EXPECT_LT(fs::file_size(path("rough.jpg")), fs::file_size(path("rgb.jpg")));
}

TEST_F(ImgconvTool, NetpbmWritersHoldTheSamplesTheirTypeNames) {
  const std::string src = picture("src.png", 7, 5, 4);
  const Read original = read_image(path(src));
  ASSERT_EQ(run("convert " + src + " out.pam").status, 0);
  ASSERT_EQ(run("convert " + src + " out.ppm").status, 0);
  ASSERT_EQ(run("convert " + src + " out.pgm").status, 0);

  const Netpbm pam = read_netpbm(path("out.pam"));
  EXPECT_EQ(pam.magic, "P7");
  EXPECT_EQ(pam.tuple, "RGB_ALPHA");
  EXPECT_EQ(pam.samples, original.pixels);

  const Netpbm ppm = read_netpbm(path("out.ppm"));
  EXPECT_EQ(ppm.magic, "P6");
  ASSERT_EQ(ppm.samples.size(), 7u * 5 * 3);
  const Netpbm pgm = read_netpbm(path("out.pgm"));
  EXPECT_EQ(pgm.magic, "P5");
  ASSERT_EQ(pgm.samples.size(), 7u * 5);
  for (size_t i = 0; i < 7 * 5; ++i) {
    const uint8_t* p = &original.pixels[i * 4];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ppm.samples[i * 3 + k], p[k]) << i;
    // Luma in 256ths: 0.299, 0.587, 0.114.
    EXPECT_EQ(pgm.samples[i], (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) / 256) << i;
  }
}

TEST_F(ImgconvTool, AnOutputTypeWithoutAWriterIsRefusedWithStatusTwoAndNothingWritten) {
  const std::string src = picture("src.png", 8, 8, 3);
  for (const char* args : {"convert src.png out.xyz", "convert src.png out", "convert src.png out.gif",
                           "convert src.png - --to xyz", "convert src.png -o . --to webp", "resize src.png out.jpg2"}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("imgconv writes .png"), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"src.png"});
}

TEST_F(ImgconvTool, DashIsStandardOutputInTheTypeOfTo) {
  const std::string src = picture("src.png", 16, 8, 4);
  const Read original = read_image(path(src));
  const ToolRun png = run("convert " + src + " -");
  ASSERT_EQ(png.status, 0) << png.err;
  {
    std::ofstream(path("from_stdout.png"), std::ios::binary) << png.out;
  }
  const Read back = read_image(path("from_stdout.png"));
  ASSERT_EQ(back.result, IMAGE_OK);
  EXPECT_EQ(back.pixels, original.pixels);

  const ToolRun bmp = run("convert --to bmp " + src + " -");
  ASSERT_EQ(bmp.status, 0) << bmp.err;
  EXPECT_EQ(bmp.out.substr(0, 2), "BM");
  EXPECT_NE(bmp.err.find("alpha"), std::string::npos) << "dropping alpha goes unsaid";
  const ToolRun dds = run("convert --dxt1 " + src + " -");
  ASSERT_EQ(dds.status, 0) << dds.err;
  EXPECT_EQ(dds.out.substr(0, 4), "DDS ");
  EXPECT_FALSE(fs::exists(dir_ / "-"));

  // Not onto a terminal: script(1) gives the run one.
  if (std::system("command -v script > /dev/null 2>&1") == 0) {
    const ToolRun tty = shell("script -qec '" + std::string(TEST_BIN_DIR) + "/imgconv convert " + src + " -' /dev/null");
    EXPECT_EQ(tty.status, 2);
    EXPECT_NE(tty.out.find("standard output is a terminal"), std::string::npos) << tty.out;
  }
}

// Standard input has no name: its reader is the one its content names.
TEST_F(ImgconvTool, DashAsInputIsStandardInputReadByContent) {
  const std::string src = picture("src.png", 16, 8, 3);
  ASSERT_EQ(run("convert src.png src.tga").status, 0);
  const ToolRun tga = run("convert - back.bmp < src.tga");
  ASSERT_EQ(tga.status, 0) << tga.err;
  EXPECT_EQ(read_image(path("back.bmp")).pixels, read_image(path(src)).pixels);
  const ToolRun info = run("info - < src.png");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind("{\"result\": 0, \"width\": 16, \"height\": 8, \"components\": 3,", 0), 0u) << info.out;
  std::ofstream(path("junk.bin")) << "not a picture";
  const ToolRun junk = run("info - < junk.bin");
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.out.rfind("{\"result\": 2,", 0), 0u) << junk.out;
  EXPECT_NE(junk.out.find("\"reason\": \""), std::string::npos) << junk.out;
}

TEST_F(ImgconvTool, DdsWithMipmapsReadsBackWithEveryLevel) {
  const std::string src = picture("src.png", 64, 16, 4);
  ASSERT_EQ(run("convert --dxt5 --mipmaps " + src + " chain.dds").status, 0);
  ASSERT_EQ(run("mipmaps " + src + " mipmaps.dds").status, 0);
  ASSERT_EQ(run("convert --dxt1 " + src + " single.dds").status, 0);

  const Read chain = read_image(path("chain.dds"));
  ASSERT_EQ(chain.result, IMAGE_OK);
  EXPECT_EQ(chain.format, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);
  // 64 x 16 down to 1 x 1: 7 levels; the reader took exactly their blocks from the file.
  size_t blocks = 0;
  for (uint32_t w = 64, h = 16;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
    blocks += dxt_level_size(w, h, IMAGE_DXT5);
    if (w == 1 && h == 1) break;
  }
  EXPECT_EQ(fs::file_size(path("chain.dds")), 128 + blocks);
  const Bytes texels = decode(chain);
  // The smallest level is the mean of the whole picture.
  const Read original = read_image(path(src));
  for (int k = 0; k < 4; ++k) {
    double mean = 0;
    for (size_t i = 0; i < 64 * 16; ++i) mean += original.pixels[i * 4 + k];
    mean /= 64 * 16;
    EXPECT_NEAR(texels[texels.size() - 4 + size_t(k)], mean, 6) << "component " << k;
  }
  EXPECT_EQ(read_image(path("mipmaps.dds")).format, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);  // alpha: DXT5
  EXPECT_EQ(read_image(path("single.dds")).format, IMAGE_DXT1);

  const ToolRun info = run("info chain.dds single.dds");
  EXPECT_NE(info.out.find("\"description\": \"DXT5, 7 levels\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"description\": \"DXT1, 1 level\""), std::string::npos) << info.out;
}

// imgconv compresses rows of blocks on several threads as it makes them, and the levels below 0
// row by row; with --quality best its blocks are those libsquish's CompressImage makes of each
// whole level with the cluster fit, every level halved whole from the RGBA level above.
TEST_F(ImgconvTool, DdsBlocksAreThoseOfEachWholeLevel) {
  struct Case {
    uint32_t w, h, c;
    const char* options;
    int flags;
  };
  const Case cases[] = {
      {7, 5, 3, "--dxt1", squish::kDxt1},       {13, 6, 4, "--dxt5", squish::kDxt5},
      {33, 17, 1, "--dxt3", squish::kDxt3},     {130, 66, 2, "", squish::kDxt5},
      {1030, 70, 3, "", squish::kDxt1},         {64, 16, 4, "--mipmaps --dxt5", squish::kDxt5},
      {1, 32, 3, "--mipmaps", squish::kDxt1},   {128, 2, 1, "--mipmaps --dxt3", squish::kDxt3},
      {256, 256, 2, "--mipmaps", squish::kDxt5},
  };
  uint32_t state = 7;
  for (const Case& k : cases) {
    const std::string name = std::to_string(k.w) + "x" + std::to_string(k.h) + "c" + std::to_string(k.c);
    SCOPED_TRACE(name + " " + k.options);
    Bytes samples(size_t(k.w) * k.h * k.c);
    for (uint8_t& b : samples) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      b = uint8_t(state >> 24);
    }
    ASSERT_TRUE(write_png(path(name + ".png").c_str(), samples.data(), k.w, k.h, k.c));
    const ToolRun r = run("convert --quality best " + std::string(k.options) + " " + name + ".png " + name + ".dds");
    ASSERT_EQ(r.status, 0) << r.err;

    // Grey goes to R, G and B; a missing alpha is 255.
    Bytes level(size_t(k.w) * k.h * 4);
    for (size_t i = 0; i < size_t(k.w) * k.h; ++i) {
      const uint8_t* s = &samples[i * k.c];
      uint8_t* t = &level[i * 4];
      t[0] = s[0], t[1] = k.c >= 3 ? s[1] : s[0], t[2] = k.c >= 3 ? s[2] : s[0];
      t[3] = k.c == 2 ? s[1] : k.c == 4 ? s[3] : 255;
    }
    Bytes want;
    const bool chain = std::string(k.options).find("--mipmaps") != std::string::npos;
    for (uint32_t w = k.w, h = k.h;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      const int flags = k.flags | squish::kColourClusterFit;
      Bytes blocks(size_t(squish::GetStorageRequirements(int(w), int(h), flags)));
      squish::CompressImage(level.data(), int(w), int(h), blocks.data(), flags);
      want.insert(want.end(), blocks.begin(), blocks.end());
      if (!chain || (w == 1 && h == 1)) break;
      Bytes next(size_t(w > 1 ? w / 2 : 1) * (h > 1 ? h / 2 : 1) * 4);
      ASSERT_TRUE(halve_image(next.data(), level.data(), w, h, 4));
      level.swap(next);
    }
    const Bytes file = file_bytes(path(name + ".dds"));
    ASSERT_EQ(file.size(), 128 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + 128));
  }
}

TEST_F(ImgconvTool, MipmapsAsSeparateFilesHalveEachSideDownToOne) {
  const std::string src = picture("src.png", 8, 2, 3);
  ASSERT_EQ(run("mipmaps " + src + " level.tga").status, 0);
  const uint32_t sides[][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    const Read r = read_image(path("level_" + std::to_string(i) + ".tga"));
    ASSERT_EQ(r.result, IMAGE_OK) << i;
    EXPECT_EQ(r.width, sides[i][0]) << i;
    EXPECT_EQ(r.height, sides[i][1]) << i;
  }
  EXPECT_FALSE(fs::exists(dir_ / "level_4.tga"));
  // Level 1 texel 0 is the rounded mean of the 2 x 2 block at the corner.
  const Read l0 = read_image(path("level_0.tga")), l1 = read_image(path("level_1.tga"));
  for (int k = 0; k < 3; ++k) {
    const int sum = l0.pixels[k] + l0.pixels[3 + k] + l0.pixels[24 + k] + l0.pixels[27 + k];
    EXPECT_EQ(l1.pixels[k], (sum + 2) / 4) << k;
  }
}

// A chain needs power-of-two sides; an existing output is left as it was.
TEST_F(ImgconvTool, AChainOfASideThatIsNotAPowerOfTwoIsRefused) {
  const std::string src = picture("src.png", 12, 8, 3);
  std::ofstream(path("out.dds")) << "keep me";
  const ToolRun r = run("convert --mipmaps " + src + " out.dds");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("power of two"), std::string::npos) << r.err;
  EXPECT_EQ(file_bytes(path("out.dds")), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_EQ(run("mipmaps " + src + " out.png").status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "out_0.png"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // nothing half-written
}

// A write that fails part of the way (past a file-size limit, or on a full device) fails the run
// with the output's name; an existing output is left as it was, and no temporary stays behind.
TEST_F(ImgconvTool, AWriteThatFailsPartWayFailsTheRunAndLeavesTheOutputAsItWas) {
  // Noise, so that every type's file passes the limit.
  Bytes noise(256 * 256 * 3);
  uint32_t state = 1;
  for (uint8_t& b : noise) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    b = uint8_t(state >> 24);
  }
  ASSERT_TRUE(write_png(path("noise.png").c_str(), noise.data(), 256, 256, 3));
  const Bytes kept = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
  for (const char* ext : {"png", "pam", "ppm", "pgm", "bmp", "tga", "jpg", "dds"}) {
    const std::string out = std::string("out.") + ext;
    std::ofstream(path(out)) << "keep me";
    // With SIGXFSZ ignored, writes past 8 blocks fail instead of ending the program.
    const ToolRun cut = shell("trap '' XFSZ; ulimit -f 8; " + std::string(TEST_BIN_DIR) + "/imgconv convert noise.png " + out);
    EXPECT_EQ(cut.status, 1) << out;
    EXPECT_NE(cut.err.find("cannot write " + out), std::string::npos) << out << ": " << cut.err;
    EXPECT_EQ(file_bytes(path(out)), kept) << out;

    const ToolRun full = run(std::string("convert noise.png - --to ") + ext + " > /dev/full");
    EXPECT_EQ(full.status, 1) << ext;
    EXPECT_NE(full.err.find("cannot write to standard output"), std::string::npos) << ext << ": " << full.err;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 9);
  const ToolRun nowhere = run("convert noise.png missing/out.bmp");
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("cannot write missing/out.bmp"), std::string::npos) << nowhere.err;
}

// Each side goes to the nearer power of two: down below 1.5 x 2^n, up from there.
TEST_F(ImgconvTool, ResizeRoundsEachSideToTheNearerPowerOfTwo) {
  const uint32_t cases[][4] = {{100, 191, 128, 128}, {3, 5, 4, 4}, {6, 12, 8, 16}, {64, 1, 64, 1}, {767, 2, 512, 2}};
  for (const auto& c : cases) {
    const std::string src = picture("src.png", c[0], c[1], 3);
    const ToolRun r = run("resize " + src + " out.png");
    ASSERT_EQ(r.status, 0) << c[0] << " x " << c[1] << ": " << r.err;
    const Read back = read_image(path("out.png"));
    EXPECT_EQ(back.width, c[2]) << c[0] << " x " << c[1];
    EXPECT_EQ(back.height, c[3]) << c[0] << " x " << c[1];
  }
  // 3 x 3 to 4 x 4, bilinear: the first texel is the source's first, the last column of the
  // first row takes the source's last column alone.
  const std::string src = picture("three.png", 3, 3, 3);
  ASSERT_EQ(run("resize " + src + " four.png").status, 0);
  const Read a = read_image(path(src)), b = read_image(path("four.png"));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(b.pixels[k], a.pixels[k]);
    EXPECT_EQ(b.pixels[3 * 3 + k], a.pixels[2 * 3 + k]);
  }
}

TEST_F(ImgconvTool, NormalmapTurnsAHeightMapIntoEncodedNormals) {
  // Flat: (127, 127, 255) everywhere. A step from 255 on the left to 0 on the right: the column
  // between them sees left 255 and right 0, (251, 127, 158).
  Bytes flat(8 * 4 * 3, 90), step(3 * 3 * 3, 0);
  for (uint32_t y = 0; y < 3; ++y)
    for (int k = 0; k < 3; ++k) step[(y * 3 + 0) * 3 + k] = 255;
  ASSERT_TRUE(write_png(path("flat.png").c_str(), flat.data(), 8, 4, 3));
  ASSERT_TRUE(write_png(path("step.png").c_str(), step.data(), 3, 3, 3));
  ASSERT_EQ(run("normalmap flat.png flat_n.png").status, 0);
  ASSERT_EQ(run("normalmap step.png step_n.png").status, 0);
  const Read f = read_image(path("flat_n.png")), s = read_image(path("step_n.png"));
  ASSERT_EQ(f.components, 3u);
  for (size_t i = 0; i < 8 * 4; ++i) EXPECT_EQ(Bytes(&f.pixels[i * 3], &f.pixels[i * 3 + 3]), Bytes({127, 127, 255}));
  EXPECT_EQ(Bytes(&s.pixels[(1 * 3 + 1) * 3], &s.pixels[(1 * 3 + 1) * 3 + 3]), Bytes({251, 127, 158}));

  const ToolRun rgba = run("normalmap " + picture("rgba.png", 4, 4, 4) + " n.png");
  EXPECT_EQ(rgba.status, 1);
  EXPECT_NE(rgba.err.find("RGBA"), std::string::npos) << rgba.err;
  EXPECT_FALSE(fs::exists(dir_ / "n.png"));
}

TEST_F(ImgconvTool, SeveralInputsGoIntoAFolderWithProgress) {
  picture("one.png", 4, 4, 3);
  picture("two.png", 8, 8, 4);
  fs::create_directories(dir_ / "out");
  const ToolRun r = run("convert one.png missing.png two.png -o out --to tga");
  EXPECT_EQ(r.status, 1);  // one input could not be read; the others are written all the same
  EXPECT_EQ(read_image(path("out/one.tga")).width, 4u);
  EXPECT_EQ(read_image(path("out/two.tga")).components, 4u);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "missing.tga"));
  for (const char* line : {"[1/3] one.png -> out/one.tga", "[2/3] missing.png", "[3/3] two.png -> out/two.tga"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << " in\n" << r.err;
  EXPECT_NE(r.err.find("missing.png: cannot open"), std::string::npos) << r.err;

  // Without --to, DXT options give .dds names.
  ASSERT_EQ(run("convert --dxt1 one.png two.png --out=out").status, 0);
  EXPECT_EQ(read_image(path("out/two.dds")).format, IMAGE_DXT1);

  struct Bad {
    const char* args;
    const char* says;
  };
  for (const Bad& b : {Bad{"convert one.png two.png out.png", "several inputs need -o DIR"},
                       Bad{"convert one.png -o nowhere", "is not an existing folder"},
                       Bad{"convert one.png sub/one.bmp -o out", "would both be written to out/one.png"}}) {
    if (std::string(b.args).find("sub/") != std::string::npos) {
      fs::create_directories(dir_ / "sub");
      picture("sub/one.bmp", 2, 2, 3);
    }
    const ToolRun bad = run(b.args);
    EXPECT_EQ(bad.status, 2) << b.args;
    EXPECT_NE(bad.err.find(b.says), std::string::npos) << b.args << ": " << bad.err;
  }
}

TEST_F(ImgconvTool, InfoNamesTheFormatAndSaysWhyAFileFails) {
  picture("rgb.png", 4, 2, 3);
  picture("rgba.png", 4, 2, 4);
  std::ofstream(path("broken.png")) << "not a picture";
  const ToolRun r = run("info rgb.png rgba.png broken.png missing.tga notes.txt");
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 5u) << r.out;
  EXPECT_EQ(got[0].rfind("{\"result\": 0, \"width\": 4, \"height\": 2, \"components\": 3, \"format\": 0,", 0), 0u);
  EXPECT_NE(got[0].find("\"reader\": \"PNG\""), std::string::npos) << got[0];
  EXPECT_NE(got[0].find("\"description\": \"RGB\""), std::string::npos) << got[0];
  EXPECT_NE(got[1].find("\"description\": \"RGBA\""), std::string::npos) << got[1];
  EXPECT_EQ(got[2].rfind("{\"result\": 2,", 0), 0u) << got[2];
  EXPECT_NE(got[2].find("\"reason\": \"PNG: no PNG signature\""), std::string::npos) << got[2];
  EXPECT_EQ(got[3].rfind("{\"result\": 1,", 0), 0u) << got[3];
  EXPECT_NE(got[3].find("\"reason\": \"cannot open"), std::string::npos) << got[3];
  EXPECT_EQ(got[4].rfind("{\"result\": 2,", 0), 0u) << got[4];
  EXPECT_NE(got[4].find("\\\".txt\\\""), std::string::npos) << got[4];
  EXPECT_NE(got[4].find("\"reader\": null"), std::string::npos) << got[4];
}

TEST_F(ImgconvTool, HelpAndVersionGoToStandardOutput) {
  const ToolRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word : {"info", "convert", "resize", "mipmaps", "normalmap", "--quality", "--dxt5", "--mipmaps", "-o, --out",
                           "--to", ".dds"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const ToolRun version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("imgconv ", 0), 0u) << version.out;
  for (const char* args : {"", "frobnicate x.png", "convert --bogus a.png b.png", "convert --quality 0 a.png b.jpg",
                           "convert --dxt1 --dxt5 a.png b.dds", "convert --dxt1 a.png b.png", "convert - - -o .",
                           "info - -"}) {
    const ToolRun bad = run(args);
    EXPECT_EQ(bad.status, 2) << args;
    EXPECT_NE(bad.err.find("imgconv --help"), std::string::npos) << args << ": " << bad.err;
  }
}
