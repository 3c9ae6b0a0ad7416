// The texture utilities against their peers, side by side in one run:
//   decode_dxt_chain  vs libsquish DecompressImage       (2048 x 2048 DXT1, DXT3, DXT5)
//   resample_image    vs gluScaleImage                   (2048^2 -> 1024^2, 1000 x 750 -> 1024^2, RGB)
//   build_mipmaps     vs gluBuild2DMipmaps               (2048 x 2048 RGB and RGBA, uploads included)
//   buildLightVolume(64) and makeNormalMap (1024 x 1024) beside a memcpy of the same output size.
// Every pair is named "case/ours" and "case/peer"; the ratio peer / ours is printed at the end
// (above 1 means ours is faster).
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>
#include <squish.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/offscreen_gl.h"
#include "gl/extensions.h"
#include "texture/dxt.h"
#include "texture/texture.h"
#include "texture/upload.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(seed);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// A smooth RGB(A) picture with some noise, like the demo's textures.
std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint32_t c) {
  std::vector<uint8_t> b(size_t(w) * h * c);
  std::mt19937 rng(7);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < c; ++k) b[(size_t(y) * w + x) * c + k] = uint8_t((x * (k + 1) + y * 3 + (rng() & 15)) & 255);
  return b;
}

uint8_t* heap_copy(const std::vector<uint8_t>& v) {
  uint8_t* p = static_cast<uint8_t*>(std::malloc(v.size()));
  std::memcpy(p, v.data(), v.size());
  return p;
}

constexpr uint32_t kDxtSide = 2048;

const std::vector<uint8_t>& dxt_data(uint32_t kind) {
  static std::map<uint32_t, std::vector<uint8_t>> data;
  auto& d = data[kind];
  if (d.empty()) d = random_bytes(dxt_level_size(kDxtSide, kDxtSide, kind), kind);
  return d;
}

// Ours: the source copy into a fresh buffer (decode_dxt_chain consumes it) is left out of the time.
void dxt_ours(benchmark::State& state, uint32_t kind, uint32_t components) {
  const auto& src = dxt_data(kind);
  for (auto _ : state) {
    state.PauseTiming();
    uint8_t* p = heap_copy(src);
    state.ResumeTiming();
    uint32_t w = kDxtSide, h = kDxtSide, c = components, flags = kind;
    decode_dxt_chain(p, w, h, c, flags);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void dxt_peer(benchmark::State& state, int flags) {
  const uint32_t kind = flags == squish::kDxt1 ? IMAGE_DXT1 : flags == squish::kDxt3 ? IMAGE_DXT3 : IMAGE_DXT5;
  const auto& src = dxt_data(kind);
  for (auto _ : state) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(kDxtSide) * kDxtSide * 4));
    squish::DecompressImage(out, kDxtSide, kDxtSide, src.data(), flags);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

void resample_ours(benchmark::State& state, uint32_t w, uint32_t h) {
  const auto src = picture(w, h, 3);
  for (auto _ : state) {
    state.PauseTiming();
    uint8_t* p = heap_copy(src);
    state.ResumeTiming();
    uint32_t ww = w, hh = h, c = 3;
    resample_image(p, ww, hh, c, 1024, 1024);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

void resample_peer(benchmark::State& state, uint32_t w, uint32_t h) {
  const auto src = picture(w, h, 3);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (auto _ : state) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(1024 * 1024 * 3));
    gluScaleImage(GL_RGB, w, h, GL_UNSIGNED_BYTE, src.data(), 1024, 1024, GL_UNSIGNED_BYTE, out);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

GLuint g_texture = 0;

void mipmaps_ours(benchmark::State& state, uint32_t c) {
  const auto src = picture(2048, 2048, c);
  const GLenum format = c == 4 ? GL_RGBA : GL_RGB;
  glBindTexture(GL_TEXTURE_2D, g_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    build_mipmaps(GL_TEXTURE_2D, src.data(), 2048, 2048, c == 4 ? GL_RGBA8 : GL_RGB8, format, c);
    glFinish();
  }
}

void mipmaps_peer(benchmark::State& state, uint32_t c) {
  const auto src = picture(2048, 2048, c);
  const GLenum format = c == 4 ? GL_RGBA : GL_RGB;
  glBindTexture(GL_TEXTURE_2D, g_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, c == 4 ? GL_RGBA8 : GL_RGB8, 2048, 2048, format, GL_UNSIGNED_BYTE, src.data());
    glFinish();
  }
}

// What both mipmap builders pay regardless of filtering: the level uploads of a finished chain.
void mipmaps_uploads(benchmark::State& state, uint32_t c) {
  const auto src = picture(2048, 2048, c);
  std::vector<uint8_t> chain(size_t(2048) * 2048 * c);
  const GLenum format = c == 4 ? GL_RGBA : GL_RGB;
  glBindTexture(GL_TEXTURE_2D, g_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (auto _ : state) {
    glTexImage2D(GL_TEXTURE_2D, 0, c == 4 ? GL_RGBA8 : GL_RGB8, 2048, 2048, 0, format, GL_UNSIGNED_BYTE, src.data());
    uint32_t w = 2048, h = 2048;
    for (GLint level = 1; w > 1 || h > 1; ++level) {
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
      glTexImage2D(GL_TEXTURE_2D, level, c == 4 ? GL_RGBA8 : GL_RGB8, w, h, 0, format, GL_UNSIGNED_BYTE, chain.data());
    }
    glFinish();
  }
}

// The filtering alone: every level halved from the one before, no GL.
void mipmaps_filter(benchmark::State& state, uint32_t c) {
  const auto src = picture(2048, 2048, c);
  std::vector<uint8_t> scratch(size_t(2048) * 2048 * c);
  for (auto _ : state) {
    const uint8_t* s = src.data();
    uint8_t* d = scratch.data();
    for (uint32_t w = 2048, h = 2048; w > 1 || h > 1;) {
      halve_image(d, s, w, h, c);
      w = w > 1 ? w / 2 : 1;
      h = h > 1 ? h / 2 : 1;
      s = d;
      d += size_t(w) * h * c;
    }
    benchmark::DoNotOptimize(scratch.data());
  }
}

void light_volume_ours(benchmark::State& state) {
  for (auto _ : state) {
    Texture3D t;
    t.buildLightVolume(64);
    benchmark::DoNotOptimize(t.pixels);
  }
}

void memcpy_of(benchmark::State& state, size_t bytes) {
  std::vector<uint8_t> src = random_bytes(bytes, 3);
  for (auto _ : state) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(bytes));
    std::memcpy(out, src.data(), bytes);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
}

void normal_map_ours(benchmark::State& state) {
  const auto heights = picture(1024, 1024, 1);
  for (auto _ : state) {
    state.PauseTiming();
    Texture2D t;
    t.pixels = heap_copy(heights);
    t.width = t.height = 1024;
    t.components = 1;
    state.ResumeTiming();
    t.makeNormalMap();
    benchmark::DoNotOptimize(t.pixels);
  }
}

// Collects each run's time to print the peer / ours ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void print_ratios() const {
    std::printf("\nratio peer / ours (above 1: ours faster)\n");
    for (const auto& [name, ours] : times_) {
      const std::string suffix = "/ours";
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)) continue;
      const std::string base = name.substr(0, name.size() - suffix.size());
      auto peer = times_.find(base + "/peer");
      auto copy = times_.find(base + "/memcpy");
      if (peer != times_.end()) std::printf("  %-28s %6.2f x\n", base.c_str(), peer->second / ours);
      if (copy != times_.end())
        std::printf("  %-28s %8.2f ms (memcpy of the output %.3f ms, %.1f x)\n", base.c_str(), ours,
                    copy->second, ours / copy->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // libsquish decodes blocks on every core through OpenMP; ours uses one thread, so the peer is
  // held to one as well (its library is loaded by now, so the environment is read too late).
  if (auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
    set_threads(1);
  OffscreenGL context;
  if (!context.create()) return 1;
  load_extensions(nullptr);
  glGenTextures(1, &g_texture);

  using benchmark::RegisterBenchmark;
  RegisterBenchmark("dxt1_2048/ours", dxt_ours, IMAGE_DXT1, 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt1_2048/peer", dxt_peer, squish::kDxt1)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt1_2048_rgba/ours", dxt_ours, IMAGE_DXT1, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt1_2048_rgba/peer", dxt_peer, squish::kDxt1)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt3_2048/ours", dxt_ours, IMAGE_DXT3, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt3_2048/peer", dxt_peer, squish::kDxt3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt5_2048/ours", dxt_ours, IMAGE_DXT5, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("dxt5_2048/peer", dxt_peer, squish::kDxt5)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("resample_2048_to_1024/ours", resample_ours, 2048, 2048)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("resample_2048_to_1024/peer", resample_peer, 2048, 2048)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("resample_1000x750_to_1024/ours", resample_ours, 1000, 750)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("resample_1000x750_to_1024/peer", resample_peer, 1000, 750)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgb/ours", mipmaps_ours, 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgb/peer", mipmaps_peer, 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgba/ours", mipmaps_ours, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgba/peer", mipmaps_peer, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgb/uploads only", mipmaps_uploads, 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgb/filter only", mipmaps_filter, 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgba/uploads only", mipmaps_uploads, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("mipmaps_2048_rgba/filter only", mipmaps_filter, 4)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("light_volume_64/ours", light_volume_ours)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("light_volume_64/memcpy", memcpy_of, size_t(64) * 64 * 64 * 3)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("normal_map_1024/ours", normal_map_ours)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("normal_map_1024/memcpy", memcpy_of, size_t(1024) * 1024 * 3)->Unit(benchmark::kMillisecond);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  glDeleteTextures(1, &g_texture);
  benchmark::Shutdown();
  return 0;
}
