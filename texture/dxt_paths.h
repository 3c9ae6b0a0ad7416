// The DXT decoding paths behind decode_dxt_level: one level decoder per component count and
// kind, and the scalar block decoder every path falls back on for blocks at a level's edges.
// Private to texture/dxt*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dxt_detail {

// Decodes the w x h level whose blocks start at src into dst (w x h x components bytes).
using LevelDecoder = void (*)(uint8_t* dst, const uint8_t* src, uint32_t w, uint32_t h);

// Level decoders by [components == 4][kind - 1]; a path without entries is not built here.
struct LevelDecoders {
  LevelDecoder level[2][3];
};

// Writes rows x cols texels (at most 4 x 4) of one block, row_bytes apart.
void decode_block_scalar(uint8_t* out, size_t row_bytes, uint32_t rows, uint32_t cols, const uint8_t* block,
                         uint32_t components, uint32_t kind);

// The scalar level decoders, the reference.
const LevelDecoders& scalar_decoders();

// The x86 vector paths (texture/dxt_x86.cpp), built where CPU_PATHS_X86 is set.
extern const LevelDecoders kSse2Decoders, kSsse3Decoders, kAvx2Decoders;

}  // namespace dxt_detail
