// The choice of row kernels: the scalar reference here, the vector sets from
// image/pixel_rows_x86.cpp where the CPU check allows them, the fastest taken on first use.
#include "image/pixel_rows.h"

#include <atomic>

namespace image_detail {

// image/pixel_rows_x86.cpp: a path's set or its streaming set, null without the instructions.
const RowKernels* ssse3_row_kernels(bool streaming);
const RowKernels* avx2_row_kernels(bool streaming);
const RowKernels* avx512_vbmi_row_kernels(bool streaming);

namespace {

const RowKernels kScalar = {bgr_to_rgb_row_scalar, bgra_to_rgba_row_scalar, palette_row_scalar, planes_to_rgb_row_scalar,
                             no_fence};

// The path in use, ordinary and streaming. Relaxed: every set gives the same bytes, so a reader
// racing a change sees either.
std::atomic<const RowKernels*> g_kernels{nullptr};
std::atomic<const RowKernels*> g_streaming{nullptr};

int fastest() {
  for (int path = ROW_PATH_COUNT - 1; path > ROW_PATH_SCALAR; --path)
    if (row_kernels_of(path)) return path;
  return ROW_PATH_SCALAR;
}

void use_path(int path) {
  g_streaming.store(row_kernels_of(path, true), std::memory_order_relaxed);
  g_kernels.store(row_kernels_of(path), std::memory_order_relaxed);
}

}  // namespace

const RowKernels* row_kernels_of(int path, bool streaming) {
  switch (path) {
    case ROW_PATH_SCALAR: return &kScalar;
    case ROW_PATH_SSSE3: return ssse3_row_kernels(streaming);
    case ROW_PATH_AVX2: return avx2_row_kernels(streaming);
    case ROW_PATH_AVX512_VBMI: return avx512_vbmi_row_kernels(streaming);
    default: return nullptr;
  }
}

const RowKernels& row_kernels() {
  const RowKernels* k = g_kernels.load(std::memory_order_relaxed);
  if (!k) {
    use_path(fastest());
    k = g_kernels.load(std::memory_order_relaxed);
  }
  return *k;
}

const RowKernels& row_kernels_for(size_t output_bytes) {
  if (output_bytes < kStreamingBytes) return row_kernels();
  const RowKernels* k = g_streaming.load(std::memory_order_relaxed);
  if (!k) {
    use_path(fastest());
    k = g_streaming.load(std::memory_order_relaxed);
  }
  return *k;
}

bool select_row_path(int path) {
  if (!row_kernels_of(path)) return false;
  use_path(path);
  return true;
}

}  // namespace image_detail
