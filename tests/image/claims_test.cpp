// Headers that claim far more picture than their file could hold are refused before anything
// is allocated; files cut short in the ordinary way still read. The rule: the file must hold a
// sixteenth of the picture's raw data or all of it at the format's densest encoding, unless the
// buffer is at most a megabyte.

#include <chrono>

#include "support/image_test_support.h"

using namespace image_writers;

namespace {

Bytes bmp_header_only(int32_t w, int32_t h, uint16_t bits, uint32_t compression) {
  BmpHeader hd;
  hd.width = w;
  hd.height = h;
  hd.bits = bits;
  hd.compression = compression;
  return bmp_file(hd, bits == 8 ? Bytes(1024, 0) : Bytes(), Bytes(16, 0x11));
}

Bytes tga_header_only(uint16_t w, uint16_t h, uint8_t depth, bool rle) {
  TgaHeader t;
  t.width = w;
  t.height = h;
  t.depth = depth;
  t.image_type = rle ? 10 : 2;
  return tga_file(t, {}, {}, Bytes(5, 0x22));
}

Bytes pcx_short(uint16_t w, uint16_t h, uint8_t planes) {
  Bytes b = pcx_header(uint16_t(w - 1), uint16_t(h - 1), 8, planes, w);
  append(b, Bytes(64, 0xC0 + 63));
  if (planes == 1) append(b, Bytes(769, 12));
  return b;
}

}  // namespace

TEST(Claims, TinyFilesClaimingHugePicturesAreRefused) {
  struct Case {
    const char* what;
    ImageLoader reader;
    const char* ext;
    Bytes file;
  };
  Case cases[] = {
      {"24-bit BMP of 26700 x 26700", load_bmp, ".bmp", bmp_header_only(26700, 26700, 24, 0)},
      {"8-bit BMP of 40000 x 40000", load_bmp, ".bmp", bmp_header_only(40000, 40000, 8, 0)},
      {"RLE8 BMP of 40000 x 40000", load_bmp, ".bmp", bmp_header_only(40000, 40000, 8, 1)},
      {"top-down 24-bit BMP", load_bmp, ".bmp", bmp_header_only(20000, -20000, 24, 0)},
      {"32-bit TGA of 16384 x 16384", load_tga, ".tga", tga_header_only(16384, 16384, 32, false)},
      {"RLE 8-bit TGA of 30000 x 30000", load_tga, ".tga", tga_header_only(30000, 30000, 24, true)},
      {"RLE 16-bit TGA of 20000 x 20000", load_tga, ".tga", tga_header_only(20000, 20000, 16, true)},
      {"8-bit PCX of 16384 x 16384", load_pcx, ".pcx", pcx_short(16384, 16384, 1)},
      {"24-bit PCX of 16384 x 16384", load_pcx, ".pcx", pcx_short(16384, 16384, 3)},
      {"DXT1 chain of 32768 x 32768", load_dds, ".dds", dds_file(32768, 32768, "DXT1", 15, Bytes(64, 0))},
      {"DXT5 level of 16384 x 16384", load_dds, ".dds", dds_file(16384, 16384, "DXT5", 1, Bytes(64, 0))},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    Decoded d = decode_bytes(c.reader, c.file, c.ext);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << c.what << " (" << c.file.size() << " bytes, " << seconds << " s)";
  }
}

// A small JPEG whose frame header is made to claim 16384 x 16384: at a bit per 8 x 8 block
// its scan would need half a megabyte. The same file with its own size reads.
TEST(Claims, JpegFrameLargerThanItsFileIsRefused) {
  const uint32_t w = 64, h = 48;
  Bytes px(w * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13);
  std::string path = temp_path("claims.jpg");
  ASSERT_TRUE(write_jpeg(path, w, h, 3, px.data(), 50));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Bytes file(1 << 16);
  file.resize(std::fread(file.data(), 1, file.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  Decoded own = decode_bytes(load_jpeg, file, ".jpg");
  ASSERT_EQ(own.result, IMAGE_OK);
  for (size_t i = 0; i + 9 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // start of frame: height, then width at +5
      file[i + 5] = 0x40;
      file[i + 6] = 0x00;
      file[i + 7] = 0x40;
      file[i + 8] = 0x00;
      break;
    }
  }
  Decoded huge = decode_bytes(load_jpeg, file, ".jpg");
  EXPECT_EQ(huge.result, IMAGE_ERR_FORMAT) << file.size() << " bytes";
}

// The rule's edge: a 24-bit BMP whose file holds 30 rows may claim up to 480 of them (16 times
// as many), and a picture of at most a megabyte may claim anything.
TEST(Claims, SixteenTimesWhatTheFileHoldsIsTheEdge) {
  const int w = 1024;  // rows of 3072 bytes, no padding
  Bytes rows(size_t(w) * 3 * 30, 0x5A);
  for (int h : {480, 481}) {
    BmpHeader hd;
    hd.width = w;
    hd.height = h;
    Decoded d = decode_bytes(load_bmp, bmp_file(hd, {}, rows), ".bmp");
    EXPECT_EQ(d.result, h == 480 ? IMAGE_OK : IMAGE_ERR_FORMAT) << h;
    if (d.result == IMAGE_OK) {
      EXPECT_EQ(d.at(0, h - 1), std::vector<int>({0x5A, 0x5A, 0x5A}));  // the bottom row is stored first
      EXPECT_EQ(d.at(0, 0), std::vector<int>({0, 0, 0}));
    }
  }
  BmpHeader small;
  small.width = 600;
  small.height = 582;  // 1047600 bytes of buffer, no pixel data at all
  Decoded d = decode_bytes(load_bmp, bmp_file(small, {}, {}), ".bmp");
  EXPECT_EQ(d.result, IMAGE_OK);
}

// Files cut short in the ordinary way, here to a fifth of their data, still read: the missing
// part is zero.
TEST(Claims, FilesCutShortStillRead) {
  const int w = 700, h = 600;
  Bytes rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 31 / 7);
  auto cut = [](Bytes b, size_t keep) {
    b.resize(keep);
    return b;
  };
  BmpHeader bh;
  bh.width = w;
  bh.height = h;
  Bytes bmp = bmp_file(bh, {}, bmp24_rows(rgb.data(), w, h));
  TgaHeader th;
  th.width = w;
  th.height = h;
  Bytes tga = tga_file(th, {}, {}, rgb);
  Bytes dds = dds_file(1024, 1024, "DXT5", 1, Bytes(1024 * 1024, 0x77));
  struct Case {
    const char* what;
    ImageLoader reader;
    const char* ext;
    Bytes file;
    bool bottom_up;  // the top of the buffer is what the file lost
  } cases[] = {
      {"BMP", load_bmp, ".bmp", cut(bmp, bmp.size() / 5), true},
      {"TGA", load_tga, ".tga", cut(tga, tga.size() / 5), true},
      {"DDS", load_dds, ".dds", cut(dds, dds.size() / 5), false},
  };
  for (const Case& c : cases) {
    Decoded d = decode_bytes(c.reader, c.file, c.ext);
    ASSERT_EQ(d.result, IMAGE_OK) << c.what;
    // A single DDS level is a buffer of width x height bytes of blocks.
    size_t bytes = c.reader == load_dds ? size_t(d.width) * d.height : d.size();
    EXPECT_EQ(d.pixels[c.bottom_up ? 0 : bytes - 1], 0) << c.what;
    EXPECT_NE(d.pixels[c.bottom_up ? bytes - 1 : 0], 0) << c.what;
  }
}
