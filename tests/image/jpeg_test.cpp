// JPEG reader: component counts, sample values against the source picture, cut-off scans, and
// files libjpeg cannot decode, which come back as IMAGE_ERR_DECODE instead of ending the
// program. Fixtures are written by libjpeg itself.
#include <cmath>

#include "support/image_test_support.h"

using namespace image_writers;

namespace {

// A smooth picture: JPEG keeps it within a few levels at high quality.
Bytes smooth(uint32_t w, uint32_t h, int c) {
  Bytes p(size_t(w) * h * c);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int k = 0; k < c; ++k) p[(size_t(y) * w + x) * c + k] = uint8_t(40 + x * 2 + y + k * 30);
  return p;
}

Bytes jpeg_bytes(uint32_t w, uint32_t h, int c, const Bytes& px, bool progressive = false) {
  std::string path = temp_path("src.jpg");
  EXPECT_TRUE(write_jpeg(path, w, h, c, px.data(), 95, progressive));
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes b(1 << 20);
  b.resize(std::fread(b.data(), 1, b.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  return b;
}

int max_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace

TEST(Jpeg, ComponentsFollowTheFrame) {
  const uint32_t w = 40, h = 24;
  for (int c : {1, 3, 4}) {
    Bytes src = smooth(w, h, c);
    Decoded d = decode_bytes(load_jpeg, jpeg_bytes(w, h, c, src), ".jpg");
    ASSERT_EQ(d.result, IMAGE_OK) << c;
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_EQ(d.components, uint32_t(c));
    EXPECT_EQ(d.format, IMAGE_RAW);
    EXPECT_LE(max_difference(d.bytes(), src), 8) << c << " components";
  }
}

TEST(Jpeg, ScanCutShortStillGivesTheWholePicture) {
  const uint32_t w = 64, h = 64;
  Bytes src = smooth(w, h, 3);
  Bytes file = jpeg_bytes(w, h, 3, src);
  file.resize(file.size() * 2 / 3);
  ::testing::internal::CaptureStderr();
  Decoded d = decode_bytes(load_jpeg, file, ".jpg");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(d.result, IMAGE_OK);
  EXPECT_EQ(d.size(), size_t(w) * h * 3);
  // The top rows were in the file and decode as usual.
  EXPECT_LE(max_difference(Bytes(d.pixels, d.pixels + w * 3 * 8), Bytes(src.begin(), src.begin() + w * 3 * 8)), 8);
  EXPECT_NE(err.find("Premature end"), std::string::npos) << err;
}

TEST(Jpeg, UndecodableFilesReturnDecodeAndSayWhy) {
  Bytes good = jpeg_bytes(16, 16, 3, smooth(16, 16, 3));
  Bytes no_frame(good.begin(), good.begin() + 20);  // the start of the file, no frame header
  Bytes bad_precision = good;
  for (size_t i = 0; i + 4 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xC0) bad_precision[i + 4] = 13;  // frame sample precision
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"a text file", Bytes({'h', 'e', 'l', 'l', 'o', '\n'}), "Not a JPEG file"},
      {"an empty file", {}, "Empty input file"},
      {"only the first bytes", no_frame, ""},
      {"13-bit samples", bad_precision, "Unsupported JPEG data precision"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    Decoded d = decode_bytes(load_jpeg, c.bytes, ".jpg");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.result, IMAGE_ERR_DECODE) << c.what;
    EXPECT_EQ(d.pixels, nullptr) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
  // The reader is usable again after a failure.
  Decoded again = decode_bytes(load_jpeg, good, ".jpg");
  EXPECT_EQ(again.result, IMAGE_OK);
  EXPECT_EQ(run_reader(load_jpeg, temp_path("missing.jpg")).result, IMAGE_ERR_OPEN);
}

TEST(Jpeg, ProgressiveFileReadsLikeBaseline) {
  Bytes src = smooth(33, 17, 3);
  Decoded base = decode_bytes(load_jpeg, jpeg_bytes(33, 17, 3, src), ".jpg");
  Decoded prog = decode_bytes(load_jpeg, jpeg_bytes(33, 17, 3, src, true), ".jpg");
  ASSERT_EQ(base.result, IMAGE_OK);
  ASSERT_EQ(prog.result, IMAGE_OK);
  EXPECT_LE(max_difference(prog.bytes(), base.bytes()), 2);
}

// A small file whose frame claims a picture past the readers' size limit is refused before
// the library allocates for it (a progressive frame would otherwise have it zero gigabytes).
TEST(Jpeg, HugeFrameInATinyFileIsRefused) {
  for (bool progressive : {false, true}) {
    Bytes file = jpeg_bytes(16, 16, 3, smooth(16, 16, 3), progressive);
    bool patched = false;
    for (size_t i = 0; i + 8 < file.size() && !patched; ++i) {
      if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
        file[i + 5] = 0xEA, file[i + 6] = 0x60;  // height 60000
        file[i + 7] = 0xEA, file[i + 8] = 0x60;  // width 60000
        patched = true;
      }
    }
    ASSERT_TRUE(patched);
    ::testing::internal::CaptureStderr();
    Decoded d = decode_bytes(load_jpeg, file, ".jpg");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << (progressive ? "progressive" : "baseline");
  }
}
