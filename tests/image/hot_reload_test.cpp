// A file rewritten in place while it is loaded (an editor saving over a texture a program
// reloads): one thread truncates and rewrites large pictures of each format, always with the
// same bytes, while another loads them through every file entry point. No signal; every answer
// a failure code or the original picture, or, where the reader met the file while the writer
// stood still in the middle of its write (no reader can tell that from a file cut short), the
// picture of a cut file: the original's rows where the file held them, zeros elsewhere (a JPEG
// cut short decodes with the library's fill where its data stops: only its size is checked).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "image/d3i.h"
#include "support/image_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes of a classic buffer: raw samples, or a single level of blocks in its width x height bytes.
size_t classic_bytes(const Decoded& d) { return (d.format & IMAGE_KIND_MASK) == IMAGE_RAW ? d.size() : size_t(d.width) * d.height; }

// The original, or a raw picture cut short: each byte the original's or zero (bottom-up files
// keep their lower rows).
bool original_or_cut(const uint8_t* got, const Bytes& original, const std::string& path) {
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".jpg") == 0) return true;
  for (size_t i = 0; i < original.size(); ++i)
    if (got[i] != original[i] && got[i] != 0) return false;
  return true;
}


Bytes read_all(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  Bytes b;
  if (!f) return b;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
  std::fclose(f);
  return b;
}

// Large pictures of each format: made here for BMP, TGA and DDS, from imgconv-free sources for
// the compressed ones (the corpus's largest of each, repeated where it is small).
struct Picture {
  std::string path;
  Bytes bytes;
};

}  // namespace

TEST(HotReload, RewrittenFilesGiveTheirPictureOrAFailure) {
  const uint32_t side = 1024;
  Bytes rgb(size_t(side) * side * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 2654435761u >> 13);
  std::vector<Picture> pictures;
  {
    image_writers::BmpHeader h;
    h.width = int32_t(side);
    h.height = int32_t(side);
    pictures.push_back({temp_path("reload.bmp"), image_writers::bmp_file(h, {}, image_writers::bmp24_rows(rgb.data(), int(side), int(side)))});
    image_writers::TgaHeader t;
    t.width = uint16_t(side);
    t.height = uint16_t(side);
    pictures.push_back({temp_path("reload.tga"), image_writers::tga_file(t, {}, {}, rgb)});
    pictures.push_back({temp_path("reload.dds"), image_writers::dds_file(side, side, "DXT1", 0, Bytes(size_t(side) * side / 2, 0x5A))});
    const std::string png = temp_path("reload_src.png"), jpg = temp_path("reload_src.jpg");
    Bytes rows(size_t(side) * side * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t((i / 3) % 251 + (i % 3) * 40);
    ASSERT_TRUE(image_writers::write_png(png, side, side, rows, image_writers::PngOptions{}));
    ASSERT_TRUE(image_writers::write_jpeg(jpg, side, side, 3, rows.data()));
    pictures.push_back({temp_path("reload.png"), read_all(png)});
    pictures.push_back({temp_path("reload.jpg"), read_all(jpg)});
    std::remove(png.c_str());
    std::remove(jpg.c_str());
    pictures.push_back({temp_path("reload.gif"), read_all("fixtures/gif/pil_noise.gif")});
  }
  // The picture each entry point gives from the whole file.
  std::vector<Bytes> classic(pictures.size()), d3i(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_TRUE(image_writers::write_file(pictures[i].path, pictures[i].bytes));
    Decoded d = run_reader(load_image_by_content, pictures[i].path);
    ASSERT_EQ(d.result, IMAGE_OK) << pictures[i].path;
    classic[i] = Bytes(d.pixels, d.pixels + classic_bytes(d));
    d3i_image image{};
    ASSERT_EQ(d3i_load_file(pictures[i].path.c_str(), nullptr, &image), D3I_OK);
    d3i[i] = Bytes(image.data, image.data + image.size);
    d3i_free(&image);
  }

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) {
      for (const Picture& p : pictures) {
        int fd = ::open(p.path.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) continue;
        // One write, as an editor saves: readers meet the file empty, growing or whole.
        size_t done = 0;
        while (done < p.bytes.size()) {
          ssize_t n = ::write(fd, p.bytes.data() + done, p.bytes.size() - done);
          if (n <= 0) break;
          done += size_t(n);
        }
        ::close(fd);
        std::this_thread::yield();
      }
    }
  });
  long loads = 0, originals = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      const char* path = pictures[i].path.c_str();
      for (ImageLoader loader : {load_image, load_image_by_content}) {
        Decoded d = run_reader(loader, path);
        ++loads;
        if (d.result == IMAGE_OK) {
          ASSERT_EQ(classic_bytes(d), classic[i].size()) << path;
          EXPECT_TRUE(original_or_cut(d.pixels, classic[i], pictures[i].path)) << path;
          originals += std::memcmp(d.pixels, classic[i].data(), classic[i].size()) == 0;
        }
      }
      ImageInfo info{};
      read_image_info(path, &info);
      d3i_image image{};
      int r = d3i_load_file(path, nullptr, &image);
      ++loads;
      if (r == D3I_OK) {
        ASSERT_EQ(image.size, d3i[i].size()) << path;
        EXPECT_TRUE(original_or_cut(image.data, d3i[i], pictures[i].path)) << path;
        originals += std::memcmp(image.data, d3i[i].data(), d3i[i].size()) == 0;
      } else {
        EXPECT_LT(r, 0);
      }
      d3i_free(&image);
      d3i_info_file(path, nullptr, &image);
    }
  }
  stop = true;
  writer.join();
  for (const Picture& p : pictures) std::remove(p.path.c_str());
  EXPECT_GT(loads, 0);
  RecordProperty("originals", int(originals));
}
