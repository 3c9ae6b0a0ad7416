// libFuzzer target for the GIF reader: the input is a whole file, parsed into a document and
// converted as load_gif does. Documents are capped at about a megapixel so that the fuzzer
// explores structure rather than allocation.
#include <cstdint>
#include <cstdlib>

#include "image/gif.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GifStream file{data, size, 0};
  GifDocument* document = gif_create_document();
  document->pixel_limit = int64_t(1) << 20;
  if (gif_parse_document(&file, document)) {
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0, components = 0, format = 0;
    if (gif_convert_document(document, &pixels, &width, &height, &components, &format) == IMAGE_OK) {
      // Touch every byte so that a short buffer shows up.
      volatile uint8_t sum = 0;
      for (size_t i = 0; i < size_t(width) * height * components; ++i) sum = uint8_t(sum + pixels[i]);
      std::free(pixels);
    }
  }
  gif_destroy_document(document);
  return 0;
}
