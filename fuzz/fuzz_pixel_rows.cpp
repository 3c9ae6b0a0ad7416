// libFuzzer target for the row kernels alone: every path the processor has, ordinary and
// streaming, against the scalar reference, on rows of up to four million pixels (the streaming
// kernels serve pictures from 8 MiB, the wide palette kernel rows from 128 pixels) at any
// alignment of the output. The readers' targets skip pictures over a megapixel; this one is
// where long rows are explored. Every output is allocated to its exact end, so a store past it
// is caught.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_features.h"
#include "image/pixel_rows.h"

using namespace image_detail;

namespace {

enum Kernel { kBgr, kBgra, kPalette, kPlanes, kKernels };

// n output pixels of the kernel into a fresh block of exactly their bytes, `offset` bytes into
// it from a 64-byte line.
std::vector<uint8_t> run(const RowKernels& k, Kernel kernel, const std::vector<uint8_t>& src, size_t n,
                         const uint32_t* table, size_t offset) {
  const size_t out_bytes = n * (kernel == kBgra ? 4 : 3);
  void* block = nullptr;
  if (posix_memalign(&block, 64, offset + out_bytes + 1) != 0) std::abort();
  // One guard byte past the row, then the block ends: AddressSanitizer sees any store further.
  uint8_t* base = static_cast<uint8_t*>(block);
  uint8_t* dst = base + offset;
  const uint8_t guard = 0xA5;
  dst[out_bytes] = guard;
  switch (kernel) {
    case kBgr: k.bgr_to_rgb(dst, src.data(), n); break;
    case kBgra: k.bgra_to_rgba(dst, src.data(), n); break;
    case kPalette: k.palette(dst, src.data(), n, table); break;
    default: k.planes_to_rgb(dst, src.data(), src.data() + n, src.data() + 2 * n, n); break;
  }
  k.fence();
  if (dst[out_bytes] != guard) std::abort();
  std::vector<uint8_t> out(dst, dst + out_bytes);
  std::free(block);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const Kernel kernel = Kernel(data[0] % kKernels);
  const size_t offset = data[1] % 64;
  // Mostly short rows around the vector widths; one input in four a long one.
  size_t n = (size_t(data[2]) << 8 | data[3]);
  if (data[4] & 0x3) n %= 1024;
  else n = n * 64 + (data[4] >> 2);  // up to about 4 M pixels
  const uint8_t* bytes = data + 5;
  const size_t have = size - 5;
  if (have == 0) return 0;

  const size_t per_pixel = kernel == kBgra ? 4 : kernel == kPalette ? 1 : 3;
  std::vector<uint8_t> src(n * per_pixel);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(bytes[i % have] + i / have);
  uint32_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = pack_rgb(bytes[(3 * i) % have], bytes[(3 * i + 1) % have], uint8_t(bytes[(3 * i + 2) % have] ^ i));

  const std::vector<uint8_t> want = run(*row_kernels_of(CPU_PATH_SCALAR), kernel, src, n, table, 0);
  for (int path = CPU_PATH_SCALAR + 1; path < CPU_PATH_COUNT; ++path)
    for (bool streaming : {false, true}) {
      const RowKernels* k = row_kernels_of(path, streaming);
      if (!k) continue;
      if (run(*k, kernel, src, n, table, offset) != want) std::abort();
    }
  return 0;
}
