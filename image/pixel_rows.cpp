// The choice of row kernels: the scalar reference here, the vector sets from
// image/pixel_rows_x86.cpp where the CPU check allows them, the fastest taken on first use.
#include "image/pixel_rows.h"

#include <atomic>

namespace image_detail {

const RowKernels* ssse3_row_kernels();  // image/pixel_rows_x86.cpp, null without the instructions
const RowKernels* avx2_row_kernels();
const RowKernels* avx512_vbmi_row_kernels();

namespace {

const RowKernels kScalar = {bgr_to_rgb_row_scalar, bgra_to_rgba_row_scalar, palette_row_scalar, planes_to_rgb_row_scalar};

// Relaxed: every set gives the same bytes, so a reader racing a change sees either.
std::atomic<const RowKernels*> g_kernels{nullptr};

const RowKernels* fastest() {
  for (int path = ROW_PATH_COUNT - 1; path > ROW_PATH_SCALAR; --path)
    if (const RowKernels* k = row_kernels_of(path)) return k;
  return &kScalar;
}

}  // namespace

const RowKernels* row_kernels_of(int path) {
  switch (path) {
    case ROW_PATH_SCALAR: return &kScalar;
    case ROW_PATH_SSSE3: return ssse3_row_kernels();
    case ROW_PATH_AVX2: return avx2_row_kernels();
    case ROW_PATH_AVX512_VBMI: return avx512_vbmi_row_kernels();
    default: return nullptr;
  }
}

const RowKernels& row_kernels() {
  const RowKernels* k = g_kernels.load(std::memory_order_relaxed);
  if (!k) {
    k = fastest();
    g_kernels.store(k, std::memory_order_relaxed);
  }
  return *k;
}

bool select_row_path(int path) {
  const RowKernels* k = row_kernels_of(path);
  if (!k) return false;
  g_kernels.store(k, std::memory_order_relaxed);
  return true;
}

}  // namespace image_detail
