// The whole-image LZW decoder against the row decoder, the reference: on streams from the test
// encoder, on random code sequences that clear late or never, name codes past the table, end
// early or stop mid-code, and on whole GIF files parsed both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/cpu_features.h"
#include "support/gif_builder.h"
#include "image/app_alloc.h"
#include "image/gif.h"
#include "image/gif_lzw.h"

using giftest::Bytes;

namespace {

// Decode order of `rows` rows of `length` pixels by the row decoder, from fresh zero rows.
Bytes reference_rows(int code_size, const Bytes& codes, size_t chunk, int length, int rows) {
  Bytes stream = giftest::image_data(code_size, codes, chunk);
  GifStream file{stream.data(), stream.size(), 0};
  LzwDecoder d{};
  Bytes out(size_t(length) * size_t(rows), 0);
  if (lzw_start(&file, &d))
    for (int y = 0; y < rows; ++y) lzw_decode_row(&file, &d, out.data() + size_t(y) * length, length);
  return out;
}

// The whole-image decoder's pixels, zero past what it wrote; false when it leaves the stream
// to the row decoder. Its scalar build must give the same, whichever the CPU path picked.
bool whole_image(int code_size, const Bytes& codes, size_t pixels, Bytes* out) {
  Bytes padded(codes);
  padded.resize(codes.size() + LZW_INPUT_PADDING, 0);
  Bytes buffer(lzw_image_buffer_size(pixels), 0xEE);
  Bytes portable(lzw_image_buffer_size(pixels), 0x11);
  const int64_t written = lzw_decode_image(padded.data(), codes.size(), code_size, buffer.data(), pixels);
  const int path = cpu_path();
  select_cpu_path(CPU_PATH_SCALAR);
  const int64_t written_portable = lzw_decode_image(padded.data(), codes.size(), code_size, portable.data(), pixels);
  select_cpu_path(path);
  EXPECT_EQ(written, written_portable);
  if (written < 0) return false;
  EXPECT_EQ(std::memcmp(buffer.data(), portable.data(), size_t(written)), 0) << "the scalar build differs";
  out->assign(pixels, 0);
  std::memcpy(out->data(), buffer.data(), size_t(written));
  return true;
}

// Codes as a decoder tracks them: widths grow with the counter; `defined` is the highest entry.
struct StreamWriter {
  int code_size, clear, counter, width, limit;
  giftest::CodePacker packer;
  explicit StreamWriter(int size) : code_size(size), clear(1 << size) { restart(); }
  void restart() {
    counter = clear + 2;
    width = code_size + 1;
    limit = 1 << width;
  }
  int next_entry() const { return counter - 1; }  // what the next code defines, or names last
  void put(int code) {
    packer.put(code, width);
    if (code == clear) {
      restart();
      return;
    }
    ++counter;
    if (counter > limit && width < 12) {
      limit <<= 1;
      ++width;
    }
  }
};

// A random code sequence: literals, defined strings, the entry being defined, and now and then
// a clear; `hostile` adds end codes and codes past the table.
Bytes random_codes(std::mt19937& rng, int code_size, int count, int clear_every, bool hostile) {
  StreamWriter w(code_size);
  bool fresh = true;  // no code since the last clear
  w.put(w.clear);
  for (int k = 0; k < count; ++k) {
    const int pick = int(rng() % 100);
    const int next = w.next_entry();
    if (clear_every && rng() % clear_every == 0) {
      w.put(w.clear);
      fresh = true;
    } else if (hostile && pick < 2) {
      w.put(w.clear + 1);
    } else if (hostile && pick < 4) {
      w.put(std::min(4095, next + 1 + int(rng() % 50)));
    } else if (fresh || pick < 40) {
      w.put(int(rng() % w.clear));
      fresh = false;
    } else if (pick < 50 && next <= 4095) {
      w.put(next);
    } else {
      const int top = std::min(next - 1, 4095);
      w.put(top > w.clear + 1 ? w.clear + 2 + int(rng() % (top - w.clear - 1)) : int(rng() % w.clear));
    }
  }
  if (hostile && rng() % 2) w.put(w.clear + 1);
  Bytes bytes = w.packer.finish();
  if (hostile && rng() % 2 && !bytes.empty()) bytes.resize(rng() % bytes.size());  // cut mid-code
  return bytes;
}

}  // namespace

TEST(LzwWholeImage, MatchesTheRowDecoderOnEncodedPictures) {
  std::mt19937 rng(11);
  for (int code_size = 1; code_size <= 8; ++code_size)
    for (int content = 0; content < 3; ++content)
      for (bool clear_when_full : {true, false}) {
        std::vector<uint8_t> pixels(40000);
        const unsigned colours = 1u << code_size;
        for (size_t i = 0; i < pixels.size(); ++i)
          pixels[i] = uint8_t(content == 0 ? rng() % colours : content == 1 ? (i / 300) % colours : (i / 7 + rng() % 2) % colours);
        const Bytes codes = giftest::lzw_encode(pixels, code_size, clear_when_full);
        SCOPED_TRACE(testing::Message() << "code size " << code_size << " content " << content
                                        << " clear when full " << clear_when_full);
        Bytes fast;
        ASSERT_TRUE(whole_image(code_size, codes, pixels.size(), &fast));
        EXPECT_EQ(fast, pixels);
        EXPECT_EQ(fast, reference_rows(code_size, codes, 255, 200, 200));
      }
}

// Streams the whole-image decoder takes must come out as the row decoder gives them; those it
// leaves to the row decoder are the ones with an end code or an unexplained code in them.
TEST(LzwWholeImage, MatchesTheRowDecoderOnRandomAndHostileStreams) {
  std::mt19937 rng(5);
  int taken = 0, left = 0;
  for (int round = 0; round < 1500; ++round) {
    const int code_size = 1 + int(rng() % 11);
    const bool hostile = round % 2 == 1;
    const int clear_every = round % 3 == 0 ? 0 : 50 + int(rng() % 5000);  // 0: never clear
    const Bytes codes = random_codes(rng, code_size, 200 + int(rng() % 8000), clear_every, hostile);
    const int length = 1 + int(rng() % 300);
    const int rows = 1 + int(rng() % 120);
    SCOPED_TRACE(testing::Message() << "round " << round << " code size " << code_size);
    Bytes fast;
    if (!whole_image(code_size, codes, size_t(length) * rows, &fast)) {
      ++left;
      EXPECT_TRUE(hostile);
      continue;
    }
    ++taken;
    ASSERT_EQ(fast, reference_rows(code_size, codes, 1 + rng() % 255, length, rows));
  }
  EXPECT_GT(taken, 600);
  EXPECT_GT(left, 100);
}

TEST(LzwWholeImage, LeavesEndCodesAndUnexplainedCodesToTheRowDecoder) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> codes;  // code, width; minimum code size 2
    bool taken;
  };
  const Case cases[] = {
      {"clean", {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}}, true},
      {"the entry being defined", {{4, 3}, {1, 3}, {2, 3}, {7, 3}}, true},
      {"end code before the last pixel", {{4, 3}, {1, 3}, {5, 3}, {2, 3}}, false},
      {"code past the next entry", {{4, 3}, {1, 3}, {7, 3}}, false},
      {"a string code first after a clear", {{4, 3}, {6, 3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    giftest::CodePacker p;
    for (auto [code, width] : c.codes) p.put(code, width);
    const Bytes codes = p.finish();
    Bytes fast;
    ASSERT_EQ(whole_image(2, codes, 12, &fast), c.taken);
    if (c.taken) {
      EXPECT_EQ(fast, reference_rows(2, codes, 255, 4, 3));
    }
  }
}

namespace {

// The document of `bytes`, with every image through the row decoder or not.
GifDocument* parse(const Bytes& bytes, bool by_rows) {
  GifStream file{bytes.data(), bytes.size(), 0};
  GifDocument* document = gif_create_document();
  document->by_rows = by_rows;
  gif_parse_document(&file, document);
  return document;
}

void expect_same_documents(const GifDocument* a, const GifDocument* b) {
  ASSERT_EQ(a->block_count, b->block_count);
  for (int32_t i = 0; i < a->block_count; ++i) {
    const GifImage* x = a->blocks[i]->image;
    const GifImage* y = b->blocks[i]->image;
    ASSERT_EQ(x == nullptr, y == nullptr) << "block " << i;
    if (!x) {
      EXPECT_EQ(a->blocks[i]->extension->sub_block_count, b->blocks[i]->extension->sub_block_count);
      continue;
    }
    ASSERT_EQ(x->width, y->width);
    ASSERT_EQ(x->height, y->height);
    ASSERT_EQ(x->rows == nullptr, y->rows == nullptr);
    if (!x->rows || x->width == 0) continue;  // memcmp takes no null row, even for no bytes
    for (int32_t r = 0; r < x->height; ++r)
      ASSERT_EQ(std::memcmp(x->rows[r], y->rows[r], size_t(x->width)), 0) << "block " << i << " row " << r;
  }
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Real files, whole and cut short, and files of several images (what follows each image
// shows where the stream stood after it), interlaced and not.
TEST(LzwWholeImage, GifFilesParseAlikeBothWays) {
  std::vector<Bytes> files;
  std::vector<std::string> names;
  const std::filesystem::path corpus = std::filesystem::path(TEST_CORPUS_DIR) / "gif";
  if (std::filesystem::exists(corpus))
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
      if (entry.path().extension() == ".gif") {
        files.push_back(read_bytes(entry.path()));
        names.push_back(entry.path().filename().string());
      }
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TEST_SOURCE_DIR) / "fixtures/gif"))
    if (entry.path().extension() == ".gif") {
      files.push_back(read_bytes(entry.path()));
      names.push_back(entry.path().filename().string());
    }
  std::mt19937 rng(3);
  std::vector<uint8_t> px(97 * 61);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i % 13 == 0 ? rng() : i / 50);
  files.push_back(giftest::GifBuilder()
                      .screen(97, 61, std::vector<giftest::Rgb>(256), 7)
                      .image(97, 61, px, 8, true)
                      .extension(0xFE, {{1, 2, 3}})
                      .image(97, 61, px, 4, false)
                      .trailer()
                      .bytes);
  names.push_back("two images");
  ASSERT_GT(files.size(), 3u);
  size_t count = files.size();
  for (size_t i = 0; i < count; ++i)
    for (size_t cut : {files[i].size() / 2, files[i].size() * 9 / 10}) {
      files.push_back(Bytes(files[i].begin(), files[i].begin() + cut));
      names.push_back(names[i] + " cut to " + std::to_string(cut) + " bytes");
    }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    GifDocument* fast = parse(files[i], false);
    GifDocument* reference = parse(files[i], true);
    ASSERT_TRUE(reference && fast);
    expect_same_documents(fast, reference);
    gif_destroy_document(reference);
    gif_destroy_document(fast);
  }
}
