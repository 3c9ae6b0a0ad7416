// The row kernels of each CPU path: the scalar reference here, the vector sets of
// image/pixel_rows_x86.cpp beside it, and the set of the path in use.
#include "image/pixel_rows.h"

#include "core/cpu_paths.h"

namespace image_detail {

#if CPU_PATHS_X86
// image/pixel_rows_x86.cpp.
extern const RowKernels kSsse3Rows, kAvx2Rows, kAvx2StreamingRows, kAvx512VbmiRows, kAvx512VbmiStreamingRows;
#endif

namespace {

const RowKernels kScalarRows = {bgr_to_rgb_row_scalar, bgra_to_rgba_row_scalar, palette_row_scalar,
                                planes_to_rgb_row_scalar, no_fence};

#if CPU_PATHS_X86
const PathTable<const RowKernels*> kRowPaths = {{&kScalarRows, nullptr, &kSsse3Rows, &kAvx2Rows, &kAvx512VbmiRows}};
const PathTable<const RowKernels*> kStreamingRowPaths = {
    {&kScalarRows, nullptr, &kSsse3Rows, &kAvx2StreamingRows, &kAvx512VbmiStreamingRows}};
#else
const PathTable<const RowKernels*> kRowPaths = {{&kScalarRows}};
const PathTable<const RowKernels*> kStreamingRowPaths = {{&kScalarRows}};
#endif

}  // namespace

const RowKernels* row_kernels_of(int path, bool streaming) {
  return (streaming ? kStreamingRowPaths : kRowPaths).of(path);
}

const RowKernels& row_kernels() { return *kRowPaths.in_use(); }

const RowKernels& row_kernels_for(size_t output_bytes) {
  return *(output_bytes < kStreamingBytes ? kRowPaths : kStreamingRowPaths).in_use();
}

}  // namespace image_detail
