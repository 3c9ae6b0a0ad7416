// DXT decoding and normal maps return with the vector registers' upper halves clean on every CPU
// path, as the image readers do: the host's SSE code after a call must not pay for the AVX2
// kernels inside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "core/cpu_paths.h"
#include "image/image.h"
#include "support/vector_state.h"
#include "texture/dxt.h"
#include "texture/normal_map.h"
#include "texture/texture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct FastestPathAfter {
  ~FastestPathAfter() { select_cpu_path(fastest_cpu_path()); }
};

// The XINUSE bits just after `call`, which starts with the upper halves clean.
template <typename Call>
uint64_t state_after(Call call) {
  clear_upper_vector_state();
  EXPECT_EQ(vector_state::dirty_upper_state(vector_state::xinuse()), 0u) << "dirty before the call";
  call();
  return vector_state::xinuse();
}

}  // namespace

TEST(VectorState, DxtDecodingAndNormalMapsReturnCleanOnEveryPath) {
  if (!vector_state::xinuse_available()) GTEST_SKIP() << "the processor does not report XINUSE";
  FastestPathAfter restore;
  std::mt19937 rng(27);
  // Odd sides, so every decoder also runs its edge blocks and the scalar tail after its vector loop.
  constexpr uint32_t kW = 70, kH = 37;
  Bytes heights(size_t(kW) * kH), rgb(size_t(kW) * kH * 3);
  for (uint8_t& b : heights) b = uint8_t(rng());
  for (uint8_t& b : rgb) b = uint8_t(rng());
  for (int path = CPU_PATH_SCALAR; path < CPU_PATH_COUNT; ++path) {
    if (!select_cpu_path(path)) continue;
    SCOPED_TRACE(cpu_path_name(path));
    for (uint32_t kind : {IMAGE_DXT1, IMAGE_DXT3, IMAGE_DXT5})
      for (uint32_t components : {3u, 4u}) {
        const uint32_t flags0 = kind | IMAGE_HAS_MIPMAPS;
        const size_t bytes = dxt_data_size(kW, kH, flags0);
        uint8_t* pixels = static_cast<uint8_t*>(std::malloc(bytes));
        for (size_t i = 0; i < bytes; ++i) pixels[i] = uint8_t(rng());
        uint32_t w = kW, h = kH, c = components, flags = flags0;
        int result = -1;
        const uint64_t bits = state_after([&] { result = decode_dxt_chain(pixels, w, h, c, flags, bytes); });
        std::free(pixels);
        EXPECT_EQ(result, DXT_OK);
        EXPECT_EQ(vector_state::dirty_upper_state(bits), 0u) << "DXT" << (2 * kind - 1) << " x " << components;
      }
    Bytes normals(size_t(kW) * kH * 3);
    bool made = false;
    uint64_t bits = state_after([&] { made = sobel_normal_map(heights.data(), kW, kH, normals.data()); });
    EXPECT_TRUE(made);
    EXPECT_EQ(vector_state::dirty_upper_state(bits), 0u) << "sobel_normal_map";

    Texture2D t;
    t.pixels = static_cast<uint8_t*>(std::malloc(rgb.size()));
    std::memcpy(t.pixels, rgb.data(), rgb.size());
    t.width = kW;
    t.height = kH;
    t.components = 3;
    bits = state_after([&] { made = t.makeNormalMap(); });
    EXPECT_TRUE(made);
    EXPECT_EQ(vector_state::dirty_upper_state(bits), 0u) << "makeNormalMap";
  }
}
