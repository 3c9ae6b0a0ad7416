// load_gif against giflib (DGifSlurp plus the colour lookup to RGB) on the same 1024 x 1024
// single-image files, one of noise and one of smooth content, written by giflib at start-up.
// Before timing both decode each file once and the RGB bytes are compared (the program stops
// when they differ). Prints the time ratio giflib / ours for each, by per-thread CPU time (as
// bench_image and bench_texture): above 1 means load_gif is faster.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"

namespace {

constexpr int SIZE = 1024;
std::string noise_path, smooth_path;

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

bool make_files() {
  char dir_template[] = "/tmp/bench_gif_XXXXXX";
  if (!mkdtemp(dir_template)) return false;
  noise_path = std::string(dir_template) + "/noise.gif";
  smooth_path = std::string(dir_template) + "/smooth.gif";
  std::vector<uint8_t> noise(size_t(SIZE) * SIZE), smooth(size_t(SIZE) * SIZE);
  std::mt19937 rng(1);
  for (int y = 0; y < SIZE; ++y)
    for (int x = 0; x < SIZE; ++x) {
      noise[size_t(y) * SIZE + x] = uint8_t(rng());
      smooth[size_t(y) * SIZE + x] = uint8_t((x / 6 + y / 9) & 255);
    }
  return write_gif(noise_path, noise) && write_gif(smooth_path, smooth);
}

void remove_files() {
  std::remove(noise_path.c_str());
  std::remove(smooth_path.c_str());
  rmdir(noise_path.substr(0, noise_path.rfind('/')).c_str());
}

const std::string& path_of(int which) { return which == 0 ? noise_path : smooth_path; }

// Each decoder reads the file once into an RGB buffer and frees it; with `keep` it first copies
// the texels there, for the output check.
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

void BM_load_gif(benchmark::State& state) {
  const std::string& path = path_of(int(state.range(0)));
  for (auto _ : state) {
    if (!decode_ours(path, nullptr)) {
      state.SkipWithError("load_gif failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

void BM_giflib(benchmark::State& state) {
  const std::string& path = path_of(int(state.range(0)));
  for (auto _ : state) {
    if (!decode_giflib(path, nullptr)) {
      state.SkipWithError("giflib failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

BENCHMARK(BM_load_gif)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_giflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Remembers the CPU time per iteration of every run for the ratio lines; with
// --benchmark_repetitions the median stands for the benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds[name] = run.GetAdjustedCPUTime() / 1e3;
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !medians.count(name)) {
        seconds[name] = run.cpu_accumulated_time / double(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!make_files()) {
    std::fprintf(stderr, "could not write the benchmark files\n");
    return 1;
  }
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> ours, peer;
    if (!decode_ours(path_of(i), &ours) || !decode_giflib(path_of(i), &peer) || ours != peer) {
      std::fprintf(stderr, "OUTPUT CHECK FAILED: %s: load_gif and giflib do not give the same bytes\n",
                   path_of(i).c_str());
      remove_files();
      return 1;
    }
    std::printf("check %s: load_gif and giflib give the same %zu bytes\n", i == 0 ? "noise" : "smooth", ours.size());
  }
  std::printf("Timing: per-thread CPU time.\n");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  remove_files();
  const char* names[] = {"noise", "smooth"};
  for (int i = 0; i < 2; ++i) {
    auto ours = reporter.seconds.find("BM_load_gif/" + std::to_string(i));
    auto peer = reporter.seconds.find("BM_giflib/" + std::to_string(i));
    if (ours == reporter.seconds.end() || peer == reporter.seconds.end()) continue;
    std::printf("%s 1024x1024: load_gif %.2f ms, giflib %.2f ms, ratio giflib/load_gif %.2fx\n", names[i],
                ours->second * 1e3, peer->second * 1e3, peer->second / ours->second);
  }
  return 0;
}
