// Netpbm's binary formats through the d3i_ API: PGM (P5), PPM (P6) and PAM (P7), 1 to 16 bits a
// sample. Internal to the image library; only the d3i_ entry points read them.
//
// The samples as stored: grey, grey + alpha, RGB or RGBA by the PAM depth and tuple type (PGM
// grey, PPM RGB). Samples of a maxval above 255 are 16 bits when options().bits is 16 (scaled to
// 0..65535 when the maxval is not 65535), else rounded to 8 as (v x 255 + 32767) / 65535 (other
// maxvals: v x 255 / maxval, rounded); a maxval below 255 is scaled to 0..255 the same way. A
// sample above the maxval counts as the maxval. The ASCII forms (P1 to P3), bitmaps (P4) and
// CMYK tuples are refused.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i_reader.h"

namespace image_detail {

int pnm_d3i_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);
int pnm_d3i_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);

}  // namespace image_detail
