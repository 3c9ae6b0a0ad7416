// load_gif against giflib (DGifSlurp plus the colour lookup to RGB) and Wuffs (whole-image
// decode to RGB, when ../shared/peers/wuffs-v0.4.c was there at configure time) on the same
// 2048 x 2048 single-image files written by giflib at start-up: noise, a photograph-like picture
// (smooth shading with grain, as a quantised photograph gives) and smooth content. Then the
// d3i_ GIF reader against Wuffs on those files and on an animation written at start-up (a
// 1024 x 768 photograph-like first frame, then 47 transparent 400 x 300 sprites that move, with
// disposals 1, 2 and 3 in turn): the first frame as RGBA (the file read, the d3i decode stage;
// Wuffs' whole-image call to RGBA), and every frame composited on the canvas (d3i_frames_*;
// Wuffs' frames with the disposals done on their rectangles). Before timing every decoder
// decodes each file once and the bytes are compared (the program stops when they differ).
// Prints per file and peer the time ratio peer / ours by per-thread CPU time (as bench_image
// and bench_texture): above 1 means ours is faster.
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
#include "image/d3i.h"
#include "image/d3i_reader.h"
#include "image/gif_frames.h"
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
std::string animation_path() { return g_dir + "/animated.gif"; }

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

// The animation: a photograph-like first frame over the whole screen, then sprites (a disc of
// the same shading, transparent around it) moving across it, disposals 1, 2 and 3 in turn.
constexpr int ANIM_W = 1024, ANIM_H = 768, ANIM_FRAMES = 48, SPRITE_W = 400, SPRITE_H = 300;

bool write_animation(const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours(256);
  for (int i = 0; i < 256; ++i) colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5)};
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  bool ok = EGifPutScreenDesc(gif, ANIM_W, ANIM_H, 8, 0, map) == GIF_OK;
  const uint8_t netscape[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, netscape) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  std::mt19937 rng(7);
  std::vector<uint8_t> row(ANIM_W);
  for (int k = 0; ok && k < ANIM_FRAMES; ++k) {
    const bool first = k == 0;
    const int w = first ? ANIM_W : SPRITE_W, h = first ? ANIM_H : SPRITE_H;
    const int left = first ? 0 : (k * 37) % (ANIM_W - SPRITE_W), top = first ? 0 : (k * 23) % (ANIM_H - SPRITE_H);
    const int disposal = first ? 1 : k % 3 + 1;
    const uint8_t control[4] = {uint8_t(disposal << 2 | (first ? 0 : 1)), 4, 0, 255};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutImageDesc(gif, left, top, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double dx = x - w / 2.0, dy = y - h / 2.0;
        const bool inside = first || dx * dx / (w * w / 4.0) + dy * dy / (h * h / 4.0) < 1;
        row[x] = inside ? uint8_t(content(1, x + left + k * 5, y + top, rng) % 255) : 255;
      }
      ok = EGifPutLine(gif, row.data(), w) == GIF_OK;
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return ok;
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
  return write_animation(animation_path());
}

void remove_files() {
  for (int which = 0; which < kContentCount; ++which) std::remove(path_of(which).c_str());
  std::remove(animation_path().c_str());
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

// The first frame as d3i_load_file gives it: the file read whole, the GIF decode stage.
bool first_frame_ours(const std::string& path, std::vector<uint8_t>* keep) {
  image_detail::D3iCall call(nullptr);
  image_detail::D3iBytes bytes;
  if (image_detail::d3i_read_file(path.c_str(), call, &bytes) != D3I_OK) return false;
  d3i_image image;
  const int result = image_detail::gif_d3i_decode(bytes.data, bytes.size, call, &image);
  call.release(bytes.data);
  if (result != D3I_OK) return false;
  if (keep) keep->assign(image.data, image.data + image.size);
  benchmark::DoNotOptimize(image.data);
  call.release(image.data);
  return true;
}

// Every frame through d3i_frames_*; with `keep`, every canvas, one after another.
bool all_frames_ours(const std::string& path, std::vector<uint8_t>* keep) {
  d3i_frames* frames = nullptr;
  if (d3i_frames_open_file(path.c_str(), nullptr, &frames) != D3I_OK) return false;
  d3i_frame frame;
  int result;
  while ((result = d3i_frames_next(frames, &frame)) == D3I_OK) {
    if (keep) keep->insert(keep->end(), frame.data, frame.data + size_t(frame.width) * frame.height * 4);
    benchmark::DoNotOptimize(frame.data);
  }
  d3i_frames_close(frames);
  return result == D3I_END;
}

#ifdef WUFFS_PEER
bool first_frame_wuffs(const std::string& path, std::vector<uint8_t>* keep) {
  return wuffs_decode_file(path, true, false, keep);
}

bool all_frames_wuffs(const std::string& path, std::vector<uint8_t>* keep) {
  std::vector<std::vector<uint8_t>> canvases;
  if (!wuffs_gif_frames_file(path, keep ? &canvases : nullptr)) return false;
  if (keep)
    for (const std::vector<uint8_t>& canvas : canvases) keep->insert(keep->end(), canvas.begin(), canvas.end());
  return true;
}
#endif

// The d3i_ rows: ours and Wuffs' way of doing the same, with the target ratio.
struct D3iRow {
  const char* name;
  Decoder ours;
#ifdef WUFFS_PEER
  Decoder wuffs;
#endif
};
const D3iRow kD3iRows[] = {
#ifdef WUFFS_PEER
    {"first", first_frame_ours, first_frame_wuffs},
    {"frames", all_frames_ours, all_frames_wuffs},
#else
    {"first", first_frame_ours},
    {"frames", all_frames_ours},
#endif
};

// The header stage over the bytes of a 4096 x 4096 GIF as an encoder writes its start: screen,
// global table, loop count, comment, graphic control, the first descriptor and data after it.
std::vector<uint8_t> large_gif_start() {
  std::vector<uint8_t> b{'G', 'I', 'F', '8', '9', 'a', 0, 16, 0, 16, 0xF7, 0, 0};
  for (int i = 0; i < 768; ++i) b.push_back(uint8_t(i * 7));
  const char* netscape = "\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00";
  b.insert(b.end(), netscape, netscape + 19);
  b.insert(b.end(), {0x21, 0xfe, 5, 'h', 'e', 'l', 'l', 'o', 0});
  b.insert(b.end(), {0x21, 0xf9, 4, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0x2c, 0, 0, 0, 0, 0, 16, 0, 16, 0, 8});
  for (int k = 0; k < 4096; ++k) {
    b.push_back(255);
    b.insert(b.end(), 255, uint8_t(k));
  }
  b.push_back(0);
  b.push_back(0x3b);
  return b;
}

void run_info(benchmark::State& state) {
  const std::vector<uint8_t> file = large_gif_start();
  image_detail::D3iCall call(nullptr);
  for (auto _ : state) {
    d3i_image image;
    if (image_detail::gif_d3i_info(file.data(), file.size(), call, &image) != D3I_OK || image.width != 4096) {
      state.SkipWithError("the header stage failed");
      break;
    }
    benchmark::DoNotOptimize(image.size);
  }
}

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

// The d3i rows: files of other sizes than SIZE x SIZE, so no pixel rate.
void run_d3i(benchmark::State& state, Decoder decode, std::string path) {
  for (auto _ : state)
    if (!decode(path, nullptr)) {
      state.SkipWithError("the decoder failed");
      break;
    }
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
  // The d3i_ reader on the stills and the animation.
  std::vector<std::string> d3i_files;
  for (int which = 0; which < kContentCount; ++which) d3i_files.push_back(kContents[which]);
  d3i_files.push_back("animated");
  auto d3i_path = [](const std::string& file) { return g_dir + "/" + file + ".gif"; };
  for (const std::string& file : d3i_files) {
    for (const D3iRow& row : kD3iRows) {
      std::vector<uint8_t> ours;
      if (!row.ours(d3i_path(file), &ours)) {
        std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: the d3i reader (%s) cannot read it\n", file.c_str(), row.name);
        remove_files();
        return 1;
      }
      const std::string base = "d3i/" + file + "/" + row.name + "/";
      benchmark::RegisterBenchmark((base + "ours").c_str(), run_d3i, row.ours, d3i_path(file))->Unit(benchmark::kMillisecond);
#ifdef WUFFS_PEER
      std::vector<uint8_t> theirs;
      if (!row.wuffs(d3i_path(file), &theirs) || ours != theirs) {
        std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: the d3i reader (%s) and wuffs do not give the same bytes\n",
                     file.c_str(), row.name);
        remove_files();
        return 1;
      }
      std::printf("check %-8s %-6s: d3i and wuffs give the same %zu bytes\n", file.c_str(), row.name, ours.size());
      benchmark::RegisterBenchmark((base + "wuffs").c_str(), run_d3i, row.wuffs, d3i_path(file))
          ->Unit(benchmark::kMillisecond);
#endif
    }
  }
  benchmark::RegisterBenchmark("d3i/info/4096x4096", run_info)->Unit(benchmark::kMicrosecond);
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
  auto info = reporter.ms.find("d3i/info/4096x4096");
  if (info != reporter.ms.end())
    std::printf("\nd3i GIF header stage, 4096 x 4096 file: %.3f us (target at most 20 us)%s\n", info->second * 1e3,
                info->second <= 20e-3 ? "" : "  (missed)");
#ifdef WUFFS_PEER
  std::printf("\nd3i_ GIF reader against wuffs (first: the first frame as RGBA; frames: every frame composited)\n");
  std::printf("%-9s %-7s %9s %9s %10s %7s\n", "file", "row", "ours ms", "wuffs ms", "wuffs/ours", "target");
  for (const std::string& file : d3i_files)
    for (const D3iRow& row : kD3iRows) {
      const std::string base = "d3i/" + file + "/" + row.name + "/";
      auto ours = reporter.ms.find(base + "ours");
      auto theirs = reporter.ms.find(base + "wuffs");
      if (ours == reporter.ms.end() || theirs == reporter.ms.end()) continue;
      const double ratio = theirs->second / ours->second;
      std::printf("%-9s %-7s %9.2f %9.2f %9.2fx %6.2fx%s\n", file.c_str(), row.name, ours->second,
                  theirs->second, ratio, 1.2, ratio >= 1.2 ? "" : "  (missed)");
    }
#endif
  return 0;
}
