// The vector paths of the block decoders and what they fall back on. Private to
// image/bc_decode*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/bc_decode.h"

namespace image_detail {

// Writes rows x cols texels (at most 4 x 4) of one block, rows `pitch` bytes apart.
using BcBlockFn = void (*)(const uint8_t* block, uint8_t* out, size_t pitch, uint32_t rows, uint32_t cols);
// Decodes a whole level as bc_decode_level does.
using BcLevelFn = void (*)(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* out, size_t pitch);

// The scalar decoder of one block, for the blocks at a level's edges.
BcBlockFn bc_scalar_block(BcKind kind);

// Level decoders of a vector path; null entries are the scalar ones'.
struct BcVectorPath {
  BcLevelFn bc4, bc5;
};
// The level decoders of the CPU path in use (image/bc_decode_x86.cpp): null on the scalar
// path, and where the build or the CPU has none.
const BcVectorPath* bc_vector_path();

}  // namespace image_detail
