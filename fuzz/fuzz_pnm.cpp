// libFuzzer target for the PNM d3i_ stages: pictures whose header claims more than about a
// megapixel are skipped; the decode runs at 8 and at 16 bits, and a success must give every
// byte it claims.
#include <cstdlib>

#include "image/d3i_reader.h"
#include "image/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  d3i_options options[2] = {};
  options[1].bits = 16;
  for (const d3i_options& o : options) {
    image_detail::D3iCall call(&o);
    d3i_image image{};
    const int info = image_detail::pnm_d3i_info(data, size, call, &image);
    if (info > 0 || info < D3I_ERR_ARGUMENT) std::abort();
    if (info == D3I_OK && uint64_t(image.width) * image.height > (1u << 20)) continue;
    const int result = image_detail::pnm_d3i_decode(data, size, call, &image);
    if (result == D3I_OK) {
      if (!image.data || image.size != size_t(image.row_pitch) * image.height) std::abort();
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < image.size; i += 61) sink = sink + image.data[i];
      sink = sink + image.data[image.size - 1];
      call.release(image.data);
    } else if (result > 0 || result < D3I_ERR_ARGUMENT || image.data) {
      std::abort();
    }
  }
  return 0;
}
