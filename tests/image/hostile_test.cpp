// Files made to cost far more work than their bytes: JPEGs of a thousand scans, arithmetic-coded
// and progressive frames claiming huge pictures, and bytes after a JPEG's end-of-image marker or
// a GIF's trailer. Each is made here from a small picture and refused (or read) by its header,
// before any of the work it asks for.
#include <cstdio>
#include <jpeglib.h>

#include <cstring>

#include "support/gif_builder.h"
#include "image/gif.h"
#include "support/image_test_support.h"

using namespace image_writers;

namespace {

struct JpegOptions {
  int components = 1;
  bool progressive = false;
  bool arithmetic = false;
  bool photo = false;  // a gradient with noise rather than flat grey
  int sampling = 1;    // the chroma sampling factors of luma (2: chroma at half resolution)
  // A scan script of grey scans (first and last coefficient), in place of the default one.
  std::vector<std::pair<int, int>> grey_scans = {};
};

// A flat w x h picture compressed by libjpeg, every component at full resolution.
Bytes jpeg_bytes(uint32_t w, uint32_t h, const JpegOptions& o) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = o.components;
  cinfo.in_color_space = o.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  for (int c = 0; c < cinfo.num_components; ++c) cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = o.sampling;
  if (o.progressive) jpeg_simple_progression(&cinfo);
  std::vector<jpeg_scan_info> script;
  for (auto [first, last] : o.grey_scans) script.push_back({1, {0}, first, last, 0, 0});
  if (!script.empty()) {
    cinfo.scan_info = script.data();
    cinfo.num_scans = int(script.size());
  }
  cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(size_t(w) * o.components, 128);
  uint32_t noise = 12345;
  while (cinfo.next_scanline < h) {
    if (o.photo) {
      for (size_t i = 0; i < row.size(); ++i) {
        noise = noise * 1103515245 + 12345;
        row[i] = uint8_t((i / o.components + cinfo.next_scanline) * 255 / (w + h) + (noise >> 28));
      }
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// Offsets of every marker with the given code outside entropy-coded data (the file is ours:
// no fill bytes, no marker inside a segment).
std::vector<size_t> markers(const Bytes& b, uint8_t code) {
  std::vector<size_t> found;
  size_t pos = 2;
  while (pos + 2 <= b.size() && b[pos] == 0xFF) {
    const uint8_t m = b[pos + 1];
    if (m == code) found.push_back(pos);
    if (m == 0xD9 || pos + 4 > b.size()) break;
    pos += 2 + ((size_t(b[pos + 2]) << 8) | b[pos + 3]);
    if (m == 0xDA) {  // entropy-coded data up to the next real marker
      while (pos + 1 < b.size() && !(b[pos] == 0xFF && b[pos + 1] != 0 && (b[pos + 1] < 0xD0 || b[pos + 1] > 0xD7))) ++pos;
    }
  }
  return found;
}

// The frame's height and width, written into its start-of-frame marker (whichever process).
void set_frame_size(Bytes& b, uint16_t w, uint16_t h) {
  for (uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
    for (size_t at : markers(b, sof)) {
      b[at + 5] = uint8_t(h >> 8);
      b[at + 6] = uint8_t(h);
      b[at + 7] = uint8_t(w >> 8);
      b[at + 8] = uint8_t(w);
    }
  }
}

// A comment segment of n bytes of data right after the start-of-image marker.
void insert_comment(Bytes& b, size_t n) {
  Bytes segment{0xFF, 0xFE, uint8_t((n + 2) >> 8), uint8_t(n + 2)};
  segment.resize(4 + n, 0x20);
  b.insert(b.begin() + 2, segment.begin(), segment.end());
}

void put_segment(Bytes& b, uint8_t marker, const Bytes& body) {
  append(b, Bytes{0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
  append(b, body);
}

// A progressive Huffman-coded grey frame written byte by byte, as dense as the coding allows:
// one DC scan in which every block is a one-bit zero difference, then `scans - 1` AC scans in
// which each one-bit end-of-band code and its fourteen zero bits skip 16384 blocks. Its data
// are zero bytes throughout, and every byte of them is needed.
Bytes dense_progressive_grey(uint16_t w, uint16_t h, uint32_t scans) {
  const uint64_t blocks = uint64_t((w + 7) / 8) * ((h + 7) / 8);
  Bytes b{0xFF, 0xD8};
  Bytes quantisation(65, 1);
  quantisation[0] = 0;
  put_segment(b, 0xDB, quantisation);
  put_segment(b, 0xC2, {8, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0});
  Bytes dc_table(17, 0), ac_table(17, 0);
  dc_table[0] = 0x00, dc_table[1] = 1, dc_table.push_back(0x00);   // category 0: no difference
  ac_table[0] = 0x10, ac_table[1] = 1, ac_table.push_back(0xE0);   // EOBRUN 14
  put_segment(b, 0xC4, dc_table);
  put_segment(b, 0xC4, ac_table);
  put_segment(b, 0xDA, {1, 1, 0x00, 0, 0, 0});
  b.resize(b.size() + size_t((blocks + 7) / 8), 0);
  const size_t ac_bytes = size_t(((blocks + 16383) / 16384 * 15 + 7) / 8);
  for (uint32_t s = 1; s < scans; ++s) {
    put_segment(b, 0xDA, {1, 1, 0x00, 1, 63, 0});
    b.resize(b.size() + ac_bytes, 0);
  }
  append(b, Bytes{0xFF, 0xD9});
  return b;
}

// A flat 16 x 16 progressive grey file of the given scan script, its last scan sent again
// until it has `scans` in all, claiming a frame of w x h.
Bytes repeated_scans(const JpegOptions& options, size_t scans, uint16_t w, uint16_t h) {
  Bytes base = jpeg_bytes(16, 16, options);
  const std::vector<size_t> starts = markers(base, 0xDA);
  const std::vector<size_t> end = markers(base, 0xD9);
  const Bytes last_scan(base.begin() + starts.back(), base.begin() + end.at(0));
  Bytes file(base.begin(), base.begin() + end[0]);
  for (size_t n = starts.size(); n < scans; ++n) append(file, last_scan);
  append(file, Bytes{0xFF, 0xD9});
  set_frame_size(file, w, h);
  return file;
}

int info_of(const Bytes& b, ImageInfo* info) { return read_image_info_from_memory(b.data(), b.size(), info); }

Decoded decode(const Bytes& b) {
  Decoded d;
  d.result = load_image_from_memory(b.data(), b.size(), &d.pixels, &d.width, &d.height, &d.components, &d.format);
  return d;
}

}  // namespace

// The last scan of a progressive file sent again and again: 1000 scans in all still read,
// one more is refused before the library decodes any.
TEST(HostileJpeg, ScansPastAThousandAreRefused) {
  Bytes base = jpeg_bytes(32, 32, {1, true, false});
  std::vector<size_t> scans = markers(base, 0xDA);
  std::vector<size_t> end = markers(base, 0xD9);
  ASSERT_GE(scans.size(), 2u);
  ASSERT_EQ(end.size(), 1u);
  const Bytes last_scan(base.begin() + scans.back(), base.begin() + end[0]);
  for (size_t total : {size_t(1000), size_t(1001), size_t(26042)}) {
    Bytes file(base.begin(), base.begin() + end[0]);
    for (size_t n = scans.size(); n < total; ++n) append(file, last_scan);
    append(file, Bytes{0xFF, 0xD9});
    ASSERT_EQ(markers(file, 0xDA).size(), total);
    Decoded d = decode(file);
    ImageInfo info{};
    if (total <= 1000) {
      EXPECT_EQ(d.result, IMAGE_OK) << image_error_text();
      EXPECT_EQ(info_of(file, &info), IMAGE_OK);
    } else {
      EXPECT_EQ(d.result, IMAGE_ERR_FORMAT) << total;
      EXPECT_EQ(std::string(image_error_text()), "JPEG: " + std::to_string(total) + " scans, more than 1000");
      EXPECT_EQ(info_of(file, &info), IMAGE_ERR_FORMAT);
    }
  }
}

// Frames judged by their headers: the floor of what an arithmetic coder needs per block, and
// the coefficients a progressive (or any multi-scan) file keeps beside the picture.
TEST(HostileJpeg, FramesTheFileCannotHoldAreRefused) {
  struct Case {
    const char* what;
    JpegOptions options;
    uint16_t w, h;
    size_t comment;  // bytes of comment added before the frame
    int result;
    const char* reason;  // the start of the reason, when refused
  } cases[] = {
      // 16384 x 16384 grey is 4 M blocks, a floor of 32 bytes: a frame this file may be.
      {"arithmetic 16384 x 16384", {1, false, true}, 16384, 16384, 0, IMAGE_OK, nullptr},
      // 40000 x 40000 grey is 25 M blocks: 191 bytes at the least.
      {"arithmetic 40000 x 40000", {1, false, true}, 40000, 40000, 0, IMAGE_ERR_FORMAT, "JPEG: 40000 x 40000 pixels from"},
      {"Huffman 40000 x 40000", {1, false, false}, 40000, 40000, 0, IMAGE_ERR_FORMAT, "JPEG: 40000 x 40000 pixels from"},
      // 805 MB of picture and 1.6 GB of coefficients: past 2 GiB together.
      {"progressive arithmetic 16384 x 16384 colour", {3, true, true}, 16384, 16384, 0, IMAGE_ERR_FORMAT,
       "JPEG: 16384 x 16384 pixels of 3 components is empty or too large"},
      {"progressive Huffman 16384 x 16384 colour of 1.6 MB", {3, true, false}, 16384, 16384, 1600000, IMAGE_ERR_FORMAT,
       "JPEG: 16384 x 16384 pixels of 3 components is empty or too large"},
      // The same picture in one scan keeps no coefficients.
      {"sequential Huffman 16384 x 16384 colour of 1.6 MB", {3, false, false}, 16384, 16384, 1600000, IMAGE_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = jpeg_bytes(16, 16, c.options);
    set_frame_size(file, c.w, c.h);
    if (c.comment) insert_comment(file, c.comment);
    ImageInfo info{};
    EXPECT_EQ(info_of(file, &info), c.result) << image_error_text();
    if (c.result == IMAGE_OK) {
      EXPECT_EQ(info.width, c.w);
      EXPECT_EQ(info.height, c.h);
    } else {
      EXPECT_EQ(std::strncmp(image_error_text(), c.reason, std::strlen(c.reason)), 0) << image_error_text();
      EXPECT_EQ(decode(file).result, c.result);
    }
  }
}

// A frame swept by many scans is judged by the scans' work: the blocks each codes, summed, held
// to 2^28 whatever the bytes, and to what the scans' coded bytes could hold at the densest
// coding (Huffman or arithmetic). Refused before the library sets up for the frame, so the
// largest of these take neither the seconds nor the gigabytes their decoding would.
TEST(HostileJpeg, ScansTheFileCannotPayForAreRefused) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    const char* reason;  // the start of the reason, when refused
  } cases[] = {
      // 999 scans of 11 M blocks in 2.7 MB, every byte of it needed: dense enough, too much work.
      {"Huffman, 999 scans of 26752 x 26752", dense_progressive_grey(26752, 26752, 999), IMAGE_ERR_FORMAT,
       "JPEG: 999 scans of 26752 x 26752 pixels, 11171153664 block-scans, more than 268435456"},
      // 8192 x 8192 is 2^20 blocks: 256 scans of it are the most any file may ask.
      {"Huffman, 256 scans of 8192 x 8192", dense_progressive_grey(8192, 8192, 256), IMAGE_OK, nullptr},
      {"Huffman, 257 scans of 8192 x 8192", dense_progressive_grey(8192, 8192, 257), IMAGE_ERR_FORMAT,
       "JPEG: 257 scans of 8192 x 8192 pixels, 269484032 block-scans, more than 268435456"},
      // A few bytes a scan, where the densest arithmetic coding needs 43 for each.
      {"arithmetic, 999 scans of 26752 x 26752", repeated_scans({1, true, true}, 999, 26752, 26752),
       IMAGE_ERR_FORMAT, "JPEG: 999 scans of 26752 x 26752 pixels"},
      {"arithmetic, 2 scans of 26752 x 26752", repeated_scans({1, true, true, false, 1, {{0, 0}, {1, 63}}}, 2, 26752, 26752),
       IMAGE_ERR_FORMAT, "JPEG: 2 scans of 26752 x 26752 pixels from "},
      // Scans that do hold their frame.
      {"Huffman, 2 scans of 2048 x 2048", dense_progressive_grey(2048, 2048, 2), IMAGE_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageInfo info{};
    EXPECT_EQ(info_of(c.file, &info), c.result) << image_error_text();
    if (c.result == IMAGE_OK) continue;
    EXPECT_EQ(std::strncmp(image_error_text(), c.reason, std::strlen(c.reason)), 0) << image_error_text();
    EXPECT_EQ(decode(c.file).result, c.result) << image_error_text();
  }
  // The dense small frame decodes to its flat grey (every DC difference zero: level 128).
  Decoded d = decode(dense_progressive_grey(2048, 2048, 2));
  ASSERT_EQ(d.result, IMAGE_OK) << image_error_text();
  EXPECT_EQ(d.at(0, 0), std::vector<int>{128});
  EXPECT_EQ(d.at(2047, 2047), std::vector<int>{128});
}

// Ordinary progressive files of photo-like pictures, Huffman- and arithmetic-coded, in colour
// with chroma at full or half resolution, keep reading whole.
TEST(HostileJpeg, OrdinaryProgressiveFilesRead) {
  struct Case {
    const char* what;
    JpegOptions options;
  } cases[] = {
      {"Huffman, colour", {3, true, false, true, 1}},
      {"Huffman, colour, halved chroma", {3, true, false, true, 2}},
      {"arithmetic, colour", {3, true, true, true, 1}},
      {"arithmetic, grey", {1, true, true, true, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = jpeg_bytes(1536, 1024, c.options);
    ASSERT_GT(markers(file, 0xDA).size(), 4u);
    Decoded d = decode(file);
    ASSERT_EQ(d.result, IMAGE_OK) << image_error_text();
    EXPECT_EQ(d.width, 1536u);
    EXPECT_EQ(d.height, 1024u);
  }
}

// Bytes past the end-of-image marker are not data the file holds; the same bytes in a comment
// before the frame are.
TEST(HostileJpeg, BytesAfterTheEndCountForNothing) {
  Bytes file = jpeg_bytes(8, 8, {1, false, false});
  set_frame_size(file, 8192, 8192);  // 1 M blocks: at least 128 KiB of Huffman-coded data
  Bytes junk_after = file;
  append(junk_after, Bytes(200000, 0x55));
  Bytes comment_before = file;
  insert_comment(comment_before, 60000);
  insert_comment(comment_before, 60000);
  insert_comment(comment_before, 60000);
  ImageInfo info{};
  EXPECT_EQ(info_of(junk_after, &info), IMAGE_ERR_FORMAT);
  EXPECT_EQ(decode(junk_after).result, IMAGE_ERR_FORMAT);
  EXPECT_EQ(info_of(comment_before, &info), IMAGE_OK) << image_error_text();
  EXPECT_EQ(info.width, 8192u);
}

// A 1 x 1 image on a screen of 16314 x 16314 with 100 KB after the trailer: the bytes the parse
// reads allow a megapixel, so the screen is refused whatever follows.
TEST(HostileGif, BytesAfterTheTrailerCountForNothing) {
  giftest::GifBuilder gif;
  gif.screen(16314, 16314, {{0, 0, 0}, {255, 255, 255}}, 0).image(1, 1, {1}, 2).trailer();
  const size_t file_bytes = gif.bytes.size();
  gif.raw(giftest::Bytes(100000, 0x21));

  Decoded d = decode(gif.bytes);
  EXPECT_EQ(d.result, IMAGE_ERR_FORMAT);
  EXPECT_STREQ(image_error_text(), "GIF: more picture than the file could hold");
  GifStream stream{gif.bytes.data(), gif.bytes.size(), 0};
  GifDocument* document = gif_create_document();
  EXPECT_TRUE(gif_parse_document(&stream, document));
  EXPECT_EQ(document->pixel_limit, gif_pixel_limit(int64_t(file_bytes)));
  EXPECT_EQ(document->pixel_limit, int64_t(1) << 20);
  EXPECT_EQ(stream.pos, file_bytes);
  gif_destroy_document(document);
}
