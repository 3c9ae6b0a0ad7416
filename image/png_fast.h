// A PNG decoder of our own for the d3i_ path: chunks walked with their CRCs checked, the image
// data inflated by libdeflate in one call into a buffer of exactly the size IHDR gives, the
// filters undone in place, then the samples as stored (image/d3i.h): palette expanded to RGB, or
// RGBA by tRNS; grey and RGB given alpha by tRNS; depths under 8 bits widened to 8; 16-bit
// samples kept (native byte order) when 16 bits are asked, else rounded to 8 as
// (v x 255 + 32767) / 65535. No gamma, no background.
//
// It takes only files it can decode exactly as libpng would: anything else (a damaged or cut
// chunk, a CRC or Adler-32 that does not match, data left over or missing, an unknown critical
// chunk) is answered with kPngForLibpng and nothing allocated, so that the caller asks libpng,
// whose judgement of such files stands. Where libpng gives a picture, this decoder gives the same
// or none; libdeflate takes a few malformed streams that zlib refuses (an incomplete Huffman
// code, for one), and those decode here where libpng would report an error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/d3i_reader.h"

namespace image_detail {

constexpr int kPngForLibpng = 100;
constexpr int kPngNeedMore = 101;

// The header stage: the chunks up to the first IDAT, checked as the decoder checks them, and
// every field of the image the decoder would give but its data. D3I_OK, D3I_ERR_LIMIT,
// kPngNeedMore when the bytes end before the first IDAT, or kPngForLibpng.
int png_fast_info(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image);

// D3I_OK with *image filled (data allocated through the call), a D3I_ERR_ code (memory, limit)
// with *image zeroed, or kPngForLibpng. `scratch` is the input itself when the caller lets the
// decoder overwrite it (a file read into memory for this call): the image data chunks are then
// joined in place instead of copied out. The bytes are left changed after any answer but
// kPngForLibpng, for which they are put back as they were.
int png_fast_decode(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image, uint8_t* scratch = nullptr);

}  // namespace image_detail
