// load_gif against giflib (DGifSlurp plus the colour lookup to RGB) and Wuffs (whole-image
// decode to RGB, when ../shared/peers/wuffs-v0.4.c was there at configure time) on the same
// 2048 x 2048 single-image files written by giflib at start-up: noise, a photograph-like picture
// (smooth shading with grain, as a quantised photograph gives) and smooth content. Before timing
// every decoder decodes each file once and the RGB bytes are compared (the program stops when
// they differ). Prints per file and peer the time ratio peer / ours by per-thread CPU time (as
// bench_image and bench_texture): above 1 means load_gif is faster.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/time_reporter.h"
#include "image/image.h"
#ifdef WUFFS_PEER
#include "bench/peers/wuffs_peer.h"
#endif

namespace {

constexpr int SIZE = 2048;
const char* const kContents[] = {"noise", "photo", "smooth"};
constexpr int kContentCount = 3;
std::string g_dir;

std::string path_of(int which) { return g_dir + "/" + kContents[which] + ".gif"; }

bool write_gif(const std::string& path, const std::vector<uint8_t>& indices) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5)};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = EGifPutScreenDesc(gif, SIZE, SIZE, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, SIZE, SIZE, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < SIZE; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(&indices[size_t(y) * SIZE]), SIZE) == GIF_OK;
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok;
}

uint8_t content(int which, int x, int y, std::mt19937& rng) {
  switch (which) {
    case 0:
      return uint8_t(rng());
    case 1: {
      const double shade = 128 + 70 * std::sin(x / 97.0) * std::cos(y / 131.0) + 40 * std::sin((x + y) / 53.0);
      const int grain = int(rng() % 9) - 4;
      const int v = int(shade) + grain;
      return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    default:
      return uint8_t((x / 6 + y / 9) & 255);
  }
}

bool make_files() {
  char dir_template[] = "/tmp/bench_gif_XXXXXX";
  if (!mkdtemp(dir_template)) return false;
  g_dir = dir_template;
  std::mt19937 rng(1);
  for (int which = 0; which < kContentCount; ++which) {
    std::vector<uint8_t> indices(size_t(SIZE) * SIZE);
    for (int y = 0; y < SIZE; ++y)
      for (int x = 0; x < SIZE; ++x) indices[size_t(y) * SIZE + x] = content(which, x, y, rng);
    if (!write_gif(path_of(which), indices)) return false;
  }
  return true;
}

void remove_files() {
  for (int which = 0; which < kContentCount; ++which) std::remove(path_of(which).c_str());
  rmdir(g_dir.c_str());
}

// Each decoder reads the file once into an RGB buffer and frees it; with `keep` it first copies
// the texels there, for the output check.
using Decoder = bool (*)(const std::string& path, std::vector<uint8_t>* keep);

bool decode_ours(const std::string& path, std::vector<uint8_t>* keep) {
  uint8_t* pixels = nullptr;
  uint32_t w, h, c, f;
  if (load_gif(path.c_str(), &pixels, &w, &h, &c, &f) != IMAGE_OK) return false;
  if (keep) keep->assign(pixels, pixels + size_t(w) * h * c);
  benchmark::DoNotOptimize(pixels);
  std::free(pixels);
  return true;
}

// giflib's whole-file read, then the same RGB buffer load_gif hands back.
bool decode_giflib(const std::string& path, std::vector<uint8_t>* keep) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return false;
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    DGifCloseFile(gif, &error);
    return false;
  }
  const SavedImage& image = gif->SavedImages[0];
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
  const size_t count = size_t(gif->SWidth) * gif->SHeight;
  uint8_t* rgb = static_cast<uint8_t*>(std::malloc(count * 3));
  for (size_t i = 0; i < count; ++i) {
    const GifColorType& colour = map->Colors[image.RasterBits[i]];
    rgb[i * 3] = colour.Red;
    rgb[i * 3 + 1] = colour.Green;
    rgb[i * 3 + 2] = colour.Blue;
  }
  if (keep) keep->assign(rgb, rgb + count * 3);
  benchmark::DoNotOptimize(rgb);
  std::free(rgb);
  DGifCloseFile(gif, &error);
  return true;
}

#ifdef WUFFS_PEER
bool decode_wuffs(const std::string& path, std::vector<uint8_t>* keep) {
  return wuffs_decode_file(path, false, false, keep);
}
#endif

struct Peer {
  const char* name;
  Decoder decode;
  double target;  // the ratio peer / ours load_gif should reach
};

const Peer kPeers[] = {
    {"giflib", decode_giflib, 1.0},
#ifdef WUFFS_PEER
    {"wuffs", decode_wuffs, 1.2},
#endif
};

void run(benchmark::State& state, Decoder decode, std::string path) {
  for (auto _ : state)
    if (!decode(path, nullptr)) {
      state.SkipWithError("the decoder failed");
      break;
    }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

}  // namespace

int main(int argc, char** argv) {
  keep_big_buffers_in_heap(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!make_files()) {
    std::fprintf(stderr, "could not write the benchmark files\n");
    return 1;
  }
#ifndef WUFFS_PEER
  std::printf("wuffs: ../shared/peers/wuffs-v0.4.c was not there at configure time, left out\n");
#endif
  for (int which = 0; which < kContentCount; ++which) {
    std::vector<uint8_t> ours;
    if (!decode_ours(path_of(which), &ours)) {
      std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: load_gif cannot read it\n", path_of(which).c_str());
      remove_files();
      return 1;
    }
    const std::string base = std::string(kContents[which]) + "/";
    benchmark::RegisterBenchmark((base + "load_gif").c_str(), run, decode_ours, path_of(which))
        ->Unit(benchmark::kMillisecond);
    for (const Peer& peer : kPeers) {
      std::vector<uint8_t> theirs;
      if (!peer.decode(path_of(which), &theirs) || ours != theirs) {
        std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: load_gif and %s do not give the same bytes\n",
                     path_of(which).c_str(), peer.name);
        remove_files();
        return 1;
      }
      std::printf("check %-6s: load_gif and %s give the same %zu bytes\n", kContents[which], peer.name, ours.size());
      benchmark::RegisterBenchmark((base + peer.name).c_str(), run, peer.decode, path_of(which))
          ->Unit(benchmark::kMillisecond);
    }
  }
  std::printf("Timing: per-thread CPU time.\n");
  TimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  remove_files();
  std::printf("\n%-7s %-7s %9s %9s %10s %7s\n", "file", "peer", "ours ms", "peer ms", "peer/ours", "target");
  for (int which = 0; which < kContentCount; ++which) {
    const std::string base = std::string(kContents[which]) + "/";
    auto ours = reporter.ms.find(base + "load_gif");
    for (const Peer& peer : kPeers) {
      auto theirs = reporter.ms.find(base + peer.name);
      if (ours == reporter.ms.end() || theirs == reporter.ms.end()) continue;
      const double ratio = theirs->second / ours->second;
      std::printf("%-7s %-7s %9.2f %9.2f %9.2fx %6.2fx%s\n", kContents[which], peer.name, ours->second,
                  theirs->second, ratio, peer.target, ratio >= peer.target ? "" : "  (missed)");
    }
  }
  return 0;
}
