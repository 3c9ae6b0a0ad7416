// The block encoder over stb_dxt, the compact encoder Debian ships as a header.
#include "texture/dxt_encode.h"

#include "image/image.h"

#ifdef DEMO_HAVE_STB_DXT
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <string.h>  // stb_dxt.h uses memcpy without including it
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_dxt.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#endif

bool dxt_encoder_available() {
#ifdef DEMO_HAVE_STB_DXT
  return true;
#else
  return false;
#endif
}

bool encode_dxt_block(uint8_t* out, const uint8_t* rgba, uint32_t kind) {
#ifdef DEMO_HAVE_STB_DXT
  switch (kind) {
    case IMAGE_DXT1: stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL); return true;
    case IMAGE_DXT3:
      // Two texels a byte, the first in the low four bits; each alpha rounded to the nearest of
      // the sixteen levels.
      for (int i = 0; i < 8; ++i) {
        const unsigned lo = (rgba[8 * i + 3] * 15u + 127) / 255, hi = (rgba[8 * i + 7] * 15u + 127) / 255;
        out[i] = uint8_t(lo | hi << 4);
      }
      stb_compress_dxt_block(out + 8, rgba, 0, STB_DXT_HIGHQUAL);
      return true;
    case IMAGE_DXT5: stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL); return true;
    default: return false;
  }
#else
  (void)out, (void)rgba, (void)kind;
  return false;
#endif
}
