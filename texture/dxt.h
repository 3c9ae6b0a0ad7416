// Software decoding of DXT1, DXT3 and DXT5 (S3TC) data into plain 8-bit texels, for drivers that
// cannot take the compressed levels themselves. Buffers are malloc/free, like the image readers'.
//
// The data is outside input: the decoders write only inside each level (w x h texels, also when
// a side is not a multiple of 4). decode_dxt_chain with a source size refuses data shorter than
// the levels its format word announces; the form without a size computes that size from the same
// fields, so it checks nothing and trusts the image reader's contract (a buffer holding every
// level its format word announces).
//
// Every decoding path gives the same bytes. The scalar decoder is the reference and runs on any
// CPU; on x86-64 the SSE2, SSSE3 and AVX2 paths have decoders of their own, and the CPU path in
// use (core/cpu_features.h, which a test or fuzz target may set) picks among them.
#pragma once
#include <cstddef>
#include <cstdint>

enum DxtResult : int {
  DXT_OK = 0,
  DXT_ERR_INPUT = 1,   // not DXT1/3/5, a side of 0 or above 32768, components not 3 or 4,
                       // or less data than the level sizes need; nothing is changed
  DXT_ERR_MEMORY = 2,  // the output buffer could not be allocated; nothing is changed
};

// The byte size of a full uncompressed chain of w x h texels down to 1 x 1.
size_t mip_chain_size(uint32_t w, uint32_t h, uint32_t components);
// The bytes of one compressed level: ceil(w/4) x ceil(h/4) blocks of 8 (DXT1) or 16 bytes.
size_t dxt_level_size(uint32_t w, uint32_t h, uint32_t kind);
// The bytes of level 0, or of the whole chain when formatFlags has IMAGE_HAS_MIPMAPS.
size_t dxt_data_size(uint32_t w, uint32_t h, uint32_t formatFlags);

// Decodes one level's blocks from src into dst (w x h x components bytes, components 3 or 4) and
// moves src past them. src must hold dxt_level_size(w, h, kind) bytes.
void decode_dxt_level(uint8_t* dst, const uint8_t*& src, uint32_t w, uint32_t h, uint32_t components,
                      uint32_t kind);

// Replaces the compressed pixels (level 0, or the chain when formatFlags has IMAGE_HAS_MIPMAPS)
// by decoded texels in one buffer of mip_chain_size bytes, and leaves only the chain bit in
// formatFlags. width, height and components are unchanged.
int decode_dxt_chain(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                     uint32_t& formatFlags, size_t sourceBytes);
int decode_dxt_chain(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& components,
                     uint32_t& formatFlags);

// Bit (1 << path) for each CpuPath with decoders of its own that this machine runs; the scalar
// path is always there.
uint32_t dxt_paths_available();
// The CpuPath whose decoders run now: the path in use, or the fastest below it with decoders.
int dxt_path_in_use();
