// read_image_info and d3i_info_file against stb_image's stbi_info (the header-only stage they
// are modelled on): every file of ../shared/corpus timed once up front (best of 20 calls), the
// slowest named, then Google Benchmark over that file, a 4096 x 4096 PNG, a 16 MiB DDS chain
// and 4096 x 4096 progressive JPEG and GIF files made here. The files are read through the
// path, so the figures include opening and reading (d3i_info_file: the headers' first 4 KiB).
//
//     ./bench_info [--benchmark_repetitions=3]
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "image/d3i.h"
#include "image/image.h"
#include "tests/support/gif_builder.h"
#include "tests/support/image_writers.h"

namespace {

std::vector<std::string> corpus_files(const std::string& dir) {
  std::vector<std::string> out;
  std::function<void(const std::string&)> walk = [&](const std::string& d) {
    DIR* h = opendir(d.c_str());
    if (!h) return;
    while (dirent* e = readdir(h)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = d + "/" + name;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) walk(path);
      else if (name.find(".md") == std::string::npos && name.find(".txt") == std::string::npos) out.push_back(path);
    }
    closedir(h);
  };
  walk(dir);
  std::sort(out.begin(), out.end());
  return out;
}

double best_microseconds(const std::string& path, bool d3i) {
  double best = 1e30;
  for (int i = 0; i < 20; ++i) {
    ImageInfo info;
    d3i_image image;
    auto start = std::chrono::steady_clock::now();
    if (d3i) d3i_info_file(path.c_str(), nullptr, &image);
    else read_image_info(path.c_str(), &info);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, us);
  }
  return best;
}

void info_ours(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    ImageInfo info;
    benchmark::DoNotOptimize(read_image_info(path.c_str(), &info));
  }
}

void info_d3i(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    d3i_image image;
    benchmark::DoNotOptimize(d3i_info_file(path.c_str(), nullptr, &image));
  }
}

void info_stb(benchmark::State& state, std::string path) {
  for (auto _ : state) {
    int x, y, n;
    benchmark::DoNotOptimize(stbi_info(path.c_str(), &x, &y, &n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = std::string(DEMO_SOURCE_DIR) + "/../shared/corpus";
  std::vector<std::pair<double, std::string>> timed, timed_d3i;
  for (const std::string& f : corpus_files(corpus)) {
    timed.emplace_back(best_microseconds(f, false), f);
    timed_d3i.emplace_back(best_microseconds(f, true), f);
  }
  std::sort(timed.rbegin(), timed.rend());
  std::sort(timed_d3i.rbegin(), timed_d3i.rend());
  std::printf("read_image_info over %zu corpus files, best of 20 calls each; the slowest:\n", timed.size());
  for (size_t i = 0; i < timed.size() && i < 5; ++i) std::printf("  %8.1f us  %s\n", timed[i].first, timed[i].second.c_str());
  std::printf("d3i_info_file over the same files (target: at most 20 us each); the slowest:\n");
  for (size_t i = 0; i < timed_d3i.size() && i < 5; ++i)
    std::printf("  %8.1f us  %s\n", timed_d3i[i].first, timed_d3i[i].second.c_str());

  // A 4096 x 4096 RGB PNG (noise, so that its data is large) and a DDS of more than 16 MiB: a
  // DXT5 chain of 4096 x 4096, 16 MiB for level 0 and 22.4 MB in all.
  const std::string dir = "/tmp/bench_info_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  const std::string png = dir + "/big.png", dds = dir + "/big.dds", jpg = dir + "/big.jpg", gif = dir + "/big.gif";
  {
    image_writers::Bytes rows(size_t(4096) * 4096 * 3);
    uint32_t v = 1;
    for (uint8_t& b : rows) b = uint8_t((v = v * 1664525u + 1013904223u) >> 24);
    image_writers::PngOptions o;
    o.compression = 1;
    image_writers::write_png(png, 4096, 4096, rows, o);
    image_writers::write_file(dds, image_writers::dds_file(4096, 4096, "DXT5", 13, image_writers::Bytes(22369648, 7)));
    image_writers::write_jpeg(jpg, 4096, 4096, 3, rows.data(), 90, true);
    std::vector<uint8_t> indices(size_t(4096) * 4096);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = rows[i];
    std::vector<giftest::Rgb> grey(256);
    for (int i = 0; i < 256; ++i) grey[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    giftest::GifBuilder g;
    g.screen(4096, 4096, grey, 7).image(4096, 4096, indices).trailer();
    image_writers::write_file(gif, g.bytes);
  }
  struct stat st;
  stat(png.c_str(), &st);
  std::printf("4096 x 4096 PNG: %lld bytes; ", (long long)st.st_size);
  stat(dds.c_str(), &st);
  std::printf("DXT5 DDS chain of 4096 x 4096: %lld bytes\n", (long long)st.st_size);

  const std::string slowest = timed.empty() ? png : timed[0].second;
  benchmark::RegisterBenchmark("info/ours/corpus_slowest", info_ours, slowest);
  benchmark::RegisterBenchmark("info/stb/corpus_slowest", info_stb, slowest);
  benchmark::RegisterBenchmark("info/ours/png_4096", info_ours, png);
  benchmark::RegisterBenchmark("info/stb/png_4096", info_stb, png);
  benchmark::RegisterBenchmark("info/ours/dds_16MiB", info_ours, dds);
  const std::string slowest_d3i = timed_d3i.empty() ? png : timed_d3i[0].second;
  benchmark::RegisterBenchmark("info/d3i/corpus_slowest", info_d3i, slowest_d3i);
  benchmark::RegisterBenchmark("info/stb/corpus_slowest_d3i", info_stb, slowest_d3i);
  benchmark::RegisterBenchmark("info/d3i/png_4096", info_d3i, png);
  benchmark::RegisterBenchmark("info/d3i/dds_16MiB", info_d3i, dds);
  for (const std::string* big : {&jpg, &gif}) {
    const std::string name = big == &jpg ? "progressive_jpeg_4096" : "gif_4096";
    benchmark::RegisterBenchmark(("info/ours/" + name).c_str(), info_ours, *big);
    benchmark::RegisterBenchmark(("info/d3i/" + name).c_str(), info_d3i, *big);
    benchmark::RegisterBenchmark(("info/stb/" + name).c_str(), info_stb, *big);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(png.c_str());
  std::remove(dds.c_str());
  std::remove(jpg.c_str());
  std::remove(gif.c_str());
  rmdir(dir.c_str());
  return 0;
}
