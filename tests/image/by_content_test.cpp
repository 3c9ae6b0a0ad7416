// The entry points beside the specified readers: the reader chosen by content, from memory or
// from a file of any name; the header alone (read_image_info) against what decoding gives; the
// reason for a failure; changing the component count.
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "support/gif_builder.h"
#include "support/image_test_support.h"

using namespace image_writers;

namespace {

// A file that cannot be opened gives an empty result here, not an error, so a missing fixture
// first shows up as a failed check in the caller.
Bytes read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Decoded decode_memory(const Bytes& bytes) {
  Decoded d;
  d.result = load_image_from_memory(bytes.data(), bytes.size(), &d.pixels, &d.width, &d.height,
                                    &d.components, &d.format);
  return d;
}

Decoded decode_by_content(const std::string& path) {
  Decoded d;
  d.result = load_image_by_content(path.c_str(), &d.pixels, &d.width, &d.height, &d.components, &d.format);
  return d;
}

// The bytes of a decoded buffer: raw samples, or DXT blocks as the DDS reader sizes them.
Bytes buffer_of(const Decoded& d) {
  // A failed decode counts as an empty buffer. Two failures would compare equal, so a caller has
  // to check the reference result before comparing buffers.
  if (!d.pixels) return Bytes();
  const uint32_t kind = d.format & IMAGE_KIND_MASK;
  if (kind == IMAGE_RAW) return d.bytes();
  // A DXT block covers 4x4 pixels, in 8 bytes for DXT1 and 16 for the other kinds.
  const size_t block = kind == IMAGE_DXT1 ? 8 : 16;
  // Sides round up to whole blocks: a 5x3 picture in DXT1 takes 2 * 1 blocks, 16 bytes.
  auto level = [block](size_t w, size_t h) { return (w + 3) / 4 * ((h + 3) / 4) * block; };
  size_t total = 0;
  if (d.format & IMAGE_HAS_MIPMAPS) {
    // Sides halve separately and stop at 1, and the 1x1 level is added before the loop ends.
    // 256x64 runs 256x64, 128x32, ... 4x1, 2x1, 1x1: nine levels.
    for (size_t w = d.width, h = d.height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      total += level(w, h);
      if (w == 1 && h == 1) break;
    }
  } else {
    // Without mipmaps the size is at least one byte per pixel. A 4x4 DXT1 picture counts 16 bytes
    // although its block has 8, while a 2x2 one counts the 8 of its block, not 4.
    total = std::max(size_t(d.width) * d.height, level(d.width, d.height));
  }
  return Bytes(d.pixels, d.pixels + total);
}

// Every regular file below dir, sorted, with the corpus's notes left out.
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  // A std::function, captured by reference, because the lambda calls itself for subdirectories.
  std::function<void(const std::string&)> walk = [&](const std::string& d) {
    DIR* h = opendir(d.c_str());
    // A directory that cannot be opened adds nothing, so a wrong path gives an empty list. The
    // corpus test checks the number of files for that reason.
    if (!h) return;
    while (dirent* e = readdir(h)) {
      std::string name = e->d_name;
      // Following these two entries would make the walk recurse without end.
      if (name == "." || name == "..") continue;
      std::string path = d + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        walk(path);
      } else if (name.size() < 3 || (name.compare(name.size() - 3, 3, ".md") != 0 &&
                                     name.compare(name.size() - 4, 4, ".txt") != 0)) {
        out.push_back(path);
      }
    }
    closedir(h);
  };
  walk(dir);
  // readdir gives entries in no set order; sorting keeps the order the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

// The paths are relative, so the tests must run from the directory that holds fixtures.
const char* const kFixtures[] = {
    "fixtures/pil_rgb24.bmp", "fixtures/pil_pal8.bmp",   "fixtures/im_rle8.bmp",  "fixtures/im_v5_rgb24.bmp",
    "fixtures/pil_pal8.pcx",  "fixtures/pil_rgb24.pcx",  "fixtures/pil_rgb24.tga", "fixtures/im_pal8.tga",
    "fixtures/pil_rgba_rle.tga", "fixtures/im_rgba_rle.tga", "fixtures/pil_pal_trns.png", "fixtures/pil_rgb.jpg",
    "fixtures/pil_grey.jpg",  "fixtures/im_dxt1.dds",    "fixtures/gif/pil_noise.gif",
    "fixtures/gif/pil_gradient_interlaced.gif",
};

}  // namespace

// What load_image gives for the fixture is the yardstick. The same bytes are then decoded from
// memory and from copies under other names, and must give the same buffer.
TEST(ByContent, EveryFormatDecodesAsItsReaderDecodesIt) {
  for (const char* path : kFixtures) {
    SCOPED_TRACE(path);
    Decoded by_name = run_reader(load_image, path);
    ASSERT_EQ(by_name.result, IMAGE_OK);
    Bytes file = read_bytes(path);
    Decoded memory = decode_memory(file);
    ASSERT_EQ(memory.result, IMAGE_OK) << image_error_text();
    EXPECT_EQ(memory.width, by_name.width);
    EXPECT_EQ(memory.height, by_name.height);
    EXPECT_EQ(memory.components, by_name.components);
    EXPECT_EQ(memory.format, by_name.format);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both pixel buffers.
    EXPECT_TRUE(buffer_of(memory) == buffer_of(by_name));

    // Renamed to a name that says nothing, or the wrong thing, the content still decides; the
    // path may be written with Windows' separators.
    for (const char* name : {"renamed", "renamed.webp", "renamed.jpg", "renamed.png"}) {
      std::string copy = temp_path(name);
      ASSERT_TRUE(write_file(copy, file));
      // On a POSIX system a backslash is an ordinary character in a file name, so this spelling
      // opens the copy only if the loader turns the separators round.
      std::string windows_style = copy;
      std::replace(windows_style.begin(), windows_style.end(), '/', '\\');
      for (const std::string& written : {copy, windows_style}) {
        Decoded renamed = decode_by_content(written);
        EXPECT_EQ(renamed.result, IMAGE_OK) << written << ": " << image_error_text();
        EXPECT_TRUE(buffer_of(renamed) == buffer_of(by_name)) << written;
      }
      std::remove(copy.c_str());
    }
  }
}

TEST(ByContent, SignaturesChooseTheReader) {
  TgaHeader t;
  t.width = 2;
  t.height = 1;
  t.depth = 24;
  t.image_type = 2;
  // Two pixels of 24 bits: six bytes of data.
  Bytes tga = tga_file(t, {}, {}, Bytes{1, 2, 3, 4, 5, 6});
  Bytes tga_footer = tga;
  // The TGA 2.0 footer is 26 bytes: two 4-byte offsets, zero here for absent areas, then the 18
  // bytes of signature. Those 18 are 17 characters and the terminating NUL, which belongs to the
  // signature.
  Bytes footer(8, 0);
  const char signature[] = "TRUEVISION-XFILE.";
  footer.insert(footer.end(), signature, signature + 18);
  append(tga_footer, footer);
  // A header that fails the TGA checks (image type 7) is no picture.
  Bytes not_tga = tga;
  not_tga[2] = 7;
  Bytes pcx = pcx_header(1, 0, 8, 3, 2);
  // Two pixels in three planes. The values are below 0xC0, so the run-length coding takes them as
  // literal bytes, not as run counts.
  append(pcx, Bytes{10, 20, 30, 40, 50, 60});
  Bytes dds = dds_file(4, 4, "DXT1", 1, Bytes(16, 0x55));
  Bytes text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};

  // The width and components of a refused case are not compared; the loop goes on to the next case
  // once it has checked the null pixels and the reason.
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    uint32_t width, components;
  } cases[] = {
      {"TGA by its header", tga, IMAGE_OK, 2, 3},
      {"TGA by its footer", tga_footer, IMAGE_OK, 2, 3},
      {"PCX", pcx, IMAGE_OK, 2, 3},
      {"DDS", dds, IMAGE_OK, 4, 3},
      {"neither TGA nor anything else", not_tga, IMAGE_ERR_FORMAT, 0, 0},
      {"text", text, IMAGE_ERR_FORMAT, 0, 0},
      {"nothing", Bytes(), IMAGE_ERR_FORMAT, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d = decode_memory(c.bytes);
    EXPECT_EQ(d.result, c.result) << c.what;
    if (c.result != IMAGE_OK) {
      EXPECT_EQ(d.pixels, nullptr) << c.what;
      EXPECT_STRNE(image_error_text(), "") << c.what;
      continue;
    }
    EXPECT_EQ(d.width, c.width) << c.what;
    EXPECT_EQ(d.components, c.components) << c.what;
    // The cases share one thread and its error text, so a success must clear what an earlier
    // failure left.
    EXPECT_STREQ(image_error_text(), "") << c.what;
  }
}

// The header alone says what decoding says: the same result whenever the headers decide, and
// the same size, components and format word whenever the picture decodes. Over the fixtures
// and every file of the corpus.
TEST(ImageInfo, AgreesWithDecodingOverTheCorpus) {
  std::vector<std::string> files(std::begin(kFixtures), std::end(kFixtures));
  for (const std::string& f : files_below(TEST_CORPUS_DIR)) files.push_back(f);
  // Guards against a wrong corpus directory, which would leave just the 16 fixtures and let the
  // test pass on them.
  ASSERT_GT(files.size(), 100u);
  int decoded = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ImageInfo info{};
    int info_result = read_image_info(path.c_str(), &info);
    // Copied now, because the decode below replaces the error text.
    std::string info_reason = image_error_text();
    Decoded d = decode_by_content(path);
    if (d.result == IMAGE_OK) {
      ++decoded;
      ASSERT_EQ(info_result, IMAGE_OK) << info_reason;
      EXPECT_EQ(info.width, d.width);
      EXPECT_EQ(info.height, d.height);
      EXPECT_EQ(info.components, d.components);
      EXPECT_EQ(info.format, d.format);
      // The full picture is level 1 and each halving adds one: 256x64 needs eight halvings to
      // reach 1x1, so nine levels.
      uint32_t levels = 1;
      if (d.format & IMAGE_HAS_MIPMAPS)
        for (uint32_t w = d.width, h = d.height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++levels;
      EXPECT_EQ(info.levels, levels);
      Bytes file = read_bytes(path);
      ImageInfo from_memory{};
      ASSERT_EQ(read_image_info_from_memory(file.data(), file.size(), &from_memory), IMAGE_OK);
      // Comparing the whole struct extends the field checks above to the info read from memory.
      EXPECT_EQ(std::memcmp(&from_memory, &info, sizeof info), 0);
    } else if (info_result != IMAGE_OK) {
      // Refused by the headers: for the same reason as decoding.
      EXPECT_EQ(info_result, d.result);
      EXPECT_EQ(info_reason, std::string(image_error_text()));
    } else {
      // Headers in order, data not: only a decoding failure of the data itself.
      EXPECT_EQ(d.result, IMAGE_ERR_DECODE) << image_error_text();
    }
  }
  // If decoding failed throughout, the loop could still pass on matching refusals; this demands
  // real pictures.
  EXPECT_GT(decoded, 100);
}

TEST(ImageInfo, MipmapLevelsAndNothingDecoded) {
  // The data size is the whole DXT5 chain at 16 bytes a block: 16384 + 4096 + 1024 + 256 + 64 + 32
  // + 16 + 16 + 16 = 21904. The last three levels, 4x1, 2x1 and 1x1, still take a full block
  // apiece.
  Bytes chain = dds_file(256, 64, "DXT5", 9, Bytes(21904, 0));
  ImageInfo info{};
  ASSERT_EQ(read_image_info_from_memory(chain.data(), chain.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.width, 256u);
  EXPECT_EQ(info.height, 64u);
  EXPECT_EQ(info.components, 4u);
  EXPECT_EQ(info.format, IMAGE_DXT5 | IMAGE_HAS_MIPMAPS);
  EXPECT_EQ(info.levels, 9u);

  // A PNG whose image data is garbage: its header is all the info needs.
  std::string path = temp_path("info.png");
  PngOptions o;
  o.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  // 3 * 2 pixels of grey and alpha make the 12 bytes.
  ASSERT_TRUE(write_png(path, 3, 2, Bytes(12, 7), o));
  Bytes png = read_bytes(path);
  std::remove(path.c_str());
  // A chunk's type is stored as four plain letters, so a text search finds it; std::string
  // searches past zero bytes.
  const size_t idat = std::string(png.begin(), png.end()).find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // Starts after the four letters of the type and stops 16 bytes before the end, which spares the
  // closing 12-byte IEND chunk and the 4-byte checksum in front of it. The header chunk stays
  // intact.
  for (size_t i = idat + 4; i < png.size() - 16; ++i) png[i] ^= 0x5A;
  ASSERT_EQ(read_image_info_from_memory(png.data(), png.size(), &info), IMAGE_OK);
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 2u);
  // Grey with alpha has two channels in the file, but is reported as four components.
  EXPECT_EQ(info.components, 4u);
  EXPECT_EQ(decode_memory(png).result, IMAGE_ERR_DECODE);
}

TEST(ImageErrorText, SaysWhyForEveryKindOfFailure) {
  BmpHeader bits;
  bits.width = 2;
  bits.height = 2;
  bits.bits = 24;
  bits.compression = 3;
  // A row of two 24-bit pixels is 6 bytes, padded to 8; two rows make 16.
  Bytes bitfields = bmp_file(bits, {}, Bytes(16, 0));

  std::string png_path = temp_path("crc.png");
  ASSERT_TRUE(write_png(png_path, 4, 4, Bytes(48, 9), PngOptions{}));
  Bytes bad_crc = read_bytes(png_path);
  std::remove(png_path.c_str());
  const size_t idat = std::string(bad_crc.begin(), bad_crc.end()).find("IDAT");
  // A PNG chunk is length, type, data, checksum. The length is big-endian in the four bytes before
  // the type: 0, 0, 0, 26 reads as 26. The checksum then starts at idat + 4 + 26. Changing the
  // checksum and not the data leaves the compressed stream itself valid.
  const size_t idat_length = size_t(bad_crc[idat - 4]) << 24 | bad_crc[idat - 3] << 16 | bad_crc[idat - 2] << 8 | bad_crc[idat - 1];
  bad_crc[idat + 4 + idat_length] ^= 1;  // the chunk's CRC no longer matches its data

  giftest::GifBuilder two;
  two.screen(2, 1, {{0, 0, 0}, {255, 255, 255}}, 0).image(2, 1, {0, 1}, 2).image(2, 1, {1, 0}, 2).trailer();
  giftest::GifBuilder extension;
  extension.screen(2, 1, {{0, 0, 0}, {255, 255, 255}}, 0).extension(0xF9, {{0, 0, 0, 0}}).image(2, 1, {0, 1}, 2).trailer();

  // A null reason means that the text is checked for its "JPEG: " prefix alone, the rest being the
  // library's wording.
  struct Case {
    const char* what;
    Bytes bytes;
    int result;
    const char* reason;
  } cases[] = {
      {"BMP bit fields", bitfields, IMAGE_ERR_FORMAT, "BMP: compression 3 is not read"},
      {"PNG with a bad CRC", bad_crc, IMAGE_ERR_DECODE, "PNG: IDAT: CRC error"},
      {"GIF with two images", two.bytes, IMAGE_ERR_FORMAT, "GIF: more than one image"},
      {"GIF with a graphic control", extension.bytes, IMAGE_ERR_FORMAT, "GIF: extension blocks are not read"},
      {"JPEG cut after its marker", Bytes{0xFF, 0xD8, 0xFF}, IMAGE_ERR_DECODE, nullptr},
      {"DDS holding RGB", dds_file(4, 4, "\0\0\0\0", 1, Bytes(64, 0)), IMAGE_ERR_FORMAT,
       "DDS: no FourCC (uncompressed data is not read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The libraries' own words go to the error text, not to standard error.
    testing::internal::CaptureStderr();
    Decoded d = decode_memory(c.bytes);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(printed, "");
    if (c.reason) {
      EXPECT_STREQ(image_error_text(), c.reason);
    } else {
      EXPECT_EQ(std::strncmp(image_error_text(), "JPEG: ", 6), 0) << image_error_text();
    }
    ImageInfo info{};
    // Format refusals come from the headers, so reading the info must give the same result and
    // text. Decoding errors are left out, since the headers may be in order there. A new format
    // case therefore needs a reason.
    if (c.result == IMAGE_ERR_FORMAT) {
      EXPECT_EQ(read_image_info_from_memory(c.bytes.data(), c.bytes.size(), &info), c.result);
      EXPECT_STREQ(image_error_text(), c.reason);
    }
  }

  // Files that cannot be had, through every entry point that takes a path.
  std::string dir = temp_path("a_directory.png");
  // On Linux a directory can be opened for reading and fails at the read, so it needs a reason of
  // its own, apart from a failed open.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  Decoded d = decode_by_content(dir);
  EXPECT_EQ(d.result, IMAGE_ERR_OPEN);
  EXPECT_STREQ(image_error_text(), "file is a directory");
  ImageInfo info{};
  EXPECT_EQ(read_image_info(dir.c_str(), &info), IMAGE_ERR_OPEN);
  EXPECT_STREQ(image_error_text(), "file is a directory");
  EXPECT_EQ(run_reader(load_image, dir).result, IMAGE_ERR_OPEN);
  EXPECT_STREQ(image_error_text(), "file is a directory");
  rmdir(dir.c_str());
  EXPECT_EQ(run_reader(load_bmp, temp_path("missing.bmp")).result, IMAGE_ERR_OPEN);
  // The words after the colon are the system's message for ENOENT, so this check depends on the
  // platform's wording.
  EXPECT_EQ(std::string(image_error_text()), "cannot open: No such file or directory");

  // The specified JPEG reader still reports the library's message on standard error.
  std::string jpg = temp_path("text.jpg");
  ASSERT_TRUE(write_file(jpg, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_reader(load_jpeg, jpg).result, IMAGE_ERR_DECODE);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Not a JPEG file"), std::string::npos) << printed;
  EXPECT_NE(std::string(image_error_text()).find("Not a JPEG file"), std::string::npos);
  std::remove(jpg.c_str());

  // Success leaves no reason behind.
  EXPECT_EQ(run_reader(load_image, "fixtures/pil_rgb24.bmp").result, IMAGE_OK);
  EXPECT_STREQ(image_error_text(), "");
}

TEST(ImageErrorText, BelongsToItsThread) {
  EXPECT_EQ(decode_memory(Bytes{1, 2, 3}).result, IMAGE_ERR_FORMAT);
  // A copy, to compare after the other thread has had a failure of its own.
  std::string mine = image_error_text();
  std::string theirs = "unset";
  std::thread other([&] {
    // Read before this thread calls a reader, so it shows the initial text. The "unset" value
    // tells an empty text from a lambda that did not run.
    theirs = image_error_text();
    EXPECT_EQ(run_reader(load_bmp, temp_path("missing_too.bmp")).result, IMAGE_ERR_OPEN);
  });
  // The join must come before theirs is read, or the two threads would race on it.
  other.join();
  EXPECT_EQ(theirs, "");
  EXPECT_EQ(std::string(image_error_text()), mine);
}

TEST(ConvertComponents, EveryCountToEveryOther) {
  // Two pixels, given in every count; the grey of (200, 100, 50) is (77*200 + 150*100 + 29*50 +
  // 128) / 256 = 124, of (0, 255, 0) (150*255 + 128) / 256 = 149.
  const std::vector<Bytes> given = {
      {124, 149},                                     // 1: grey
      {124, 10, 149, 220},                            // 2: grey, alpha
      {200, 100, 50, 0, 255, 0},                      // 3: RGB
      {200, 100, 50, 10, 0, 255, 0, 220},             // 4: RGBA
  };
  // Indexed as want[from][to]; row 0 and column 0 are empty so that the counts serve as indices.
  // Grey is repeated into R, G and B, a missing alpha becomes 255, and a dropped alpha does not
  // change the colour: (124, 10) to RGB gives 124, 124, 124.
  const Bytes want[5][5] = {
      {},
      {{}, {124, 149}, {124, 255, 149, 255}, {124, 124, 124, 149, 149, 149}, {124, 124, 124, 255, 149, 149, 149, 255}},
      {{}, {124, 149}, {124, 10, 149, 220}, {124, 124, 124, 149, 149, 149}, {124, 124, 124, 10, 149, 149, 149, 220}},
      {{}, {124, 149}, {124, 255, 149, 255}, {200, 100, 50, 0, 255, 0}, {200, 100, 50, 255, 0, 255, 0, 255}},
      {{}, {124, 149}, {124, 10, 149, 220}, {200, 100, 50, 0, 255, 0}, {200, 100, 50, 10, 0, 255, 0, 220}},
  };
  for (uint32_t from = 1; from <= 4; ++from) {
    for (uint32_t to = 1; to <= 4; ++to) {
      const Bytes& in = given[from - 1];
      // The pointer is passed by address, so the conversion may put another buffer in its place.
      // The test allocates with malloc and afterwards frees whatever pointer it finds.
      uint8_t* pixels = static_cast<uint8_t*>(std::malloc(in.size()));
      std::memcpy(pixels, in.data(), in.size());
      uint32_t components = from;
      ASSERT_EQ(convert_image_components(&pixels, 2, 1, &components, to), IMAGE_OK) << from << " to " << to;
      EXPECT_EQ(components, to);
      EXPECT_EQ(Bytes(pixels, pixels + 2 * to), want[from][to]) << from << " to " << to;
      std::free(pixels);
    }
  }
  // White stays white and black black: the weights sum to 256.
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(6));
  // White gives (255 * 256 + 128) / 256 = 255 and black 128 / 256 = 0, so the rounding term
  // overflows neither end.
  const uint8_t ends[6] = {255, 255, 255, 0, 0, 0};
  std::memcpy(pixels, ends, 6);
  uint32_t components = 3;
  ASSERT_EQ(convert_image_components(&pixels, 1, 2, &components, 1), IMAGE_OK);
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[1], 0);
  // Counts outside 1 to 4 leave the buffer and the count as they are.
  for (uint32_t wanted : {0u, 5u}) {
    EXPECT_EQ(convert_image_components(&pixels, 1, 2, &components, wanted), IMAGE_ERR_FORMAT);
    // Still 1 from the conversion to grey above.
    EXPECT_EQ(components, 1u);
  }
  // The current count is checked as well: 7 is refused although the wanted count, 3, is valid.
  components = 7;
  EXPECT_EQ(convert_image_components(&pixels, 1, 2, &components, 3), IMAGE_ERR_FORMAT);
  std::free(pixels);
}
