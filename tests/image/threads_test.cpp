// Every entry point on many threads at once, over every reader's fixtures: each thread reads
// each file from its path and from one buffer all threads share, by extension and by content,
// and every result must equal a decode made on one thread beforehand. The ThreadSanitizer stage
// runs this with IMAGE_THREAD_ROUNDS=50; the ordinary run makes a few rounds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image/d3i.h"
#include "image/d3i_reader.h"
#include "image/dds_d3i.h"
#include "image/image.h"
#include "image/pnm.h"
#include "tests/support/gif_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kFiles[] = {
    "fixtures/pil_rgb24.bmp", "fixtures/pil_pal8.bmp",    "fixtures/im_rle8.bmp",     "fixtures/pil_pal8.pcx",
    "fixtures/pil_rgb24.pcx", "fixtures/pil_rgb24.tga",   "fixtures/im_pal8.tga",     "fixtures/im_rgba_rle.tga",
    "fixtures/pil_pal_trns.png", "fixtures/pil_rgb.jpg",  "fixtures/pil_grey.jpg",    "fixtures/im_dxt1.dds",
    "fixtures/gif/pil_noise.gif", "fixtures/gif/pil_gradient_interlaced.gif",
};

struct Result {
  int code = -1;
  uint32_t width = 0, height = 0, components = 0, format = 0;
  Bytes pixels;  // the first width x height bytes: enough of any buffer, raw or blocks
  bool operator==(const Result& o) const {
    return code == o.code && width == o.width && height == o.height && components == o.components &&
           format == o.format && pixels == o.pixels;
  }
};

Result take(int code, uint8_t* pixels, uint32_t w, uint32_t h, uint32_t c, uint32_t f) {
  Result r{code, w, h, c, f, {}};
  if (code == IMAGE_OK) r.pixels.assign(pixels, pixels + size_t(w) * h);
  std::free(pixels);
  return r;
}

using Read = Result (*)(const std::string& path, const Bytes& file);

Result by_extension(const std::string& path, const Bytes&) {
  uint8_t* p = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int code = load_image(path.c_str(), &p, &w, &h, &c, &f);
  return take(code, p, w, h, c, f);
}

Result by_content(const std::string& path, const Bytes&) {
  uint8_t* p = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int code = load_image_by_content(path.c_str(), &p, &w, &h, &c, &f);
  return take(code, p, w, h, c, f);
}

Result from_memory(const std::string&, const Bytes& file) {
  uint8_t* p = nullptr;
  uint32_t w = 0, h = 0, c = 0, f = 0;
  int code = load_image_from_memory(file.data(), file.size(), &p, &w, &h, &c, &f);
  return take(code, p, w, h, c, f);
}

Result info_only(const std::string& path, const Bytes&) {
  ImageInfo info{};
  int code = read_image_info(path.c_str(), &info);
  return Result{code, info.width, info.height, info.components, info.format, {}};
}

int rounds() {
  const char* text = std::getenv("IMAGE_THREAD_ROUNDS");
  return text ? std::atoi(text) : 3;
}

}  // namespace

TEST(Threads, EveryEntryPointGivesTheSingleThreadedResult) {
  const Read reads[] = {by_extension, by_content, from_memory, info_only};
  std::vector<Bytes> files;
  std::vector<std::vector<Result>> expected;  // per file, per way of reading
  for (const char* path : kFiles) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(files.back().empty()) << path;
    expected.emplace_back();
    for (Read read : reads) {
      expected.back().push_back(read(path, files.back()));
      ASSERT_EQ(expected.back().back().code, IMAGE_OK) << path << ": " << image_error_text();
    }
  }
  // A failure on every thread too, so that the reasons are seen to stay each thread's own.
  const std::string missing = "no/such/file.png";

  const int n = rounds();
  std::atomic<int> mismatches{0}, wrong_reasons{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < n; ++round) {
        for (size_t i = 0; i < files.size(); ++i) {
          // Each thread starts at another file, so that different and equal files overlap.
          const size_t f = (i + size_t(t)) % files.size();
          for (size_t r = 0; r < std::size(reads); ++r)
            if (!(reads[r](kFiles[f], files[f]) == expected[f][r])) ++mismatches;
        }
        if (by_content(missing, Bytes()).code != IMAGE_ERR_OPEN ||
            std::strcmp(image_error_text(), "cannot open: No such file or directory") != 0)
          ++wrong_reasons;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(wrong_reasons.load(), 0);
}

// The frames of an animation (local tables, transparency, disposals 2 and 3) on many threads
// at once from one shared buffer: every canvas equals the one read on one thread, and a file
// that fails gives each thread its own reason.
TEST(Threads, GifFramesGiveTheSingleThreadedFrames) {
  giftest::GifBuilder b;
  std::vector<giftest::Rgb> palette(16);
  for (int i = 0; i < 16; ++i) palette[i] = {uint8_t(i * 16), uint8_t(255 - i * 9), uint8_t(i * 3)};
  b.screen(64, 48, palette, 3, "GIF89a");
  for (int k = 0; k < 12; ++k) {
    const int disposal = k % 4, w = k ? 24 : 64, h = k ? 20 : 48;
    b.extension(0xF9, {{uint8_t(disposal << 2 | (k ? 1 : 0)), uint8_t(k), 0, 5}});
    std::vector<uint8_t> pixels(size_t(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * (k + 3) / 7) % 16);
    b.image_descriptor(k ? k * 3 : 0, k ? k * 2 : 0, w, h, k % 3 == 1 ? 0x40 : 0);
    b.raw(giftest::image_data(4, giftest::lzw_encode(pixels, 4)));
  }
  const Bytes file = b.trailer().bytes;
  auto read_all = [&file](std::vector<Bytes>* canvases) {
    d3i_frames* frames = nullptr;
    int result = d3i_frames_open_memory(file.data(), file.size(), nullptr, &frames);
    if (result != D3I_OK) return result;
    d3i_frame frame;
    while ((result = d3i_frames_next(frames, &frame)) == D3I_OK)
      canvases->emplace_back(frame.data, frame.data + size_t(frame.width) * frame.height * 4);
    d3i_frames_close(frames);
    return result;
  };
  std::vector<Bytes> expected;
  ASSERT_EQ(read_all(&expected), D3I_END);
  ASSERT_EQ(expected.size(), 12u);
  const Bytes empty_screen{'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0};

  const int n = rounds();
  std::atomic<int> mismatches{0}, wrong_reasons{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < n * 4; ++round) {
        std::vector<Bytes> canvases;
        if (read_all(&canvases) != D3I_END || canvases != expected) ++mismatches;
        d3i_frames* frames = nullptr;
        if (d3i_frames_open_memory(empty_screen.data(), empty_screen.size(), nullptr, &frames) != D3I_ERR_FORMAT ||
            std::strstr(image_error_text(), "empty logical screen") == nullptr)
          ++wrong_reasons;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(wrong_reasons.load(), 0);
}

// The d3i_ stages of DDS (block data decoded: BC4 on its vector path, BC6H, BC7, an
// uncompressed layout) and PNM on many threads over buffers they share.
TEST(Threads, DdsAndPnmStagesGiveTheSingleThreadedResult) {
  auto dx10 = [](uint32_t dxgi, size_t data_bytes) {
    Bytes b(148 + data_bytes, 0);
    auto put = [&b](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    std::memcpy(b.data(), "DDS ", 4);
    put(4, 124);
    put(12, 64);  // height
    put(16, 64);  // width
    put(80, 0x4);
    std::memcpy(&b[84], "DX10", 4);
    put(128, dxgi);
    put(132, 3);
    put(140, 1);
    uint32_t x = dxgi;
    for (size_t i = 148; i < b.size(); ++i) b[i] = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return b;
  };
  std::vector<Bytes> files = {dx10(80, 16 * 16 * 8), dx10(95, 16 * 16 * 16), dx10(98, 16 * 16 * 16), dx10(87, 64 * 64 * 4)};
  std::vector<image_detail::D3iStage> stages(files.size(), image_detail::dds_d3i_decode);
  const std::string pnm_header = "P6\n64 64\n65535\n";
  Bytes pnm(pnm_header.begin(), pnm_header.end());
  for (int i = 0; i < 64 * 64 * 6; ++i) pnm.push_back(uint8_t(i * 31));
  files.push_back(pnm);
  stages.push_back(image_detail::pnm_d3i_decode);
  d3i_options options{};
  options.flags = D3I_DECODE_BLOCKS;
  options.components = 4;
  auto decode = [&](size_t i) {
    image_detail::D3iCall call(&options);
    d3i_image image{};
    Bytes out;
    if (stages[i](files[i].data(), files[i].size(), call, &image) == D3I_OK) out.assign(image.data, image.data + image.size);
    call.release(image.data);
    return out;
  };
  std::vector<Bytes> expected;
  for (size_t i = 0; i < files.size(); ++i) {
    expected.push_back(decode(i));
    ASSERT_FALSE(expected.back().empty()) << i << ": " << image_error_text();
  }
  const int n = rounds();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < n; ++round)
        for (size_t i = 0; i < files.size(); ++i) {
          const size_t f = (i + size_t(t)) % files.size();
          if (decode(f) != expected[f]) ++mismatches;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}
