// The work a JPEG file may ask of its decoder, judged from its frame and scan headers before any
// of the entropy-coded data is decoded. Internal to the image library: the JPEG reader and any
// other entry point that parses the same headers call it with the facts they found.
//
// A decoder passes over every block of a scan's components once per scan, however few bytes the
// scan takes, and a file may send many scans (progressive files, or the components one at a
// time). The work is counted as block-scans: the sum over the scans of the blocks each codes.
// Two rules bound it:
//   - the entropy-coded bytes of a file of several scans must be able to hold its scans at the
//     densest coding each allows (jpeg_scan_least_bits), unless the picture is small or its raw
//     samples come within kClaimMargin of those bytes (as for a single frame, claim_fits);
//   - whatever the bytes, no file asks for more than kMaxJpegBlockScans block-scans. A Huffman
//     AC scan codes 32,767 empty blocks with one end-of-band run in about two bytes, so density
//     alone lets a few megabytes of scans sweep a frame of gigapixels a thousand times.
#pragma once
#include <cstdint>

#include "image/reader_common.h"

namespace image_detail {

// 2^28 block-scans: about 1.5 s of decoding on this machine's cores (a few nanoseconds a block
// for a scan that is mostly end-of-band runs). Real progressive files stay far under it: an
// 8192 x 8192 colour photo at full chroma resolution in the usual ten scans is about 31 M
// (14 M counting only the components each scan codes), one of 16384 x 16384 with halved chroma
// about 32 M.
constexpr uint64_t kMaxJpegBlockScans = uint64_t(1) << 28;

// An arithmetic coder's most skewed estimate spends about 1/32768 of a bit on a decision.
constexpr uint64_t kArithmeticDecisionsPerBit = 32768;
// The longest end-of-band run of a Huffman AC scan (EOBRUN 14 and fourteen extra bits), and the
// fewest bits it takes: a one-bit code and the fourteen.
constexpr uint64_t kLongestEndOfBandRun = 32767;
constexpr uint64_t kEndOfBandRunBits = 15;

// One scan's header: the blocks it codes (its components' blocks, padded to whole MCUs when it
// interleaves several), its spectral selection (first and last coefficient) and its successive
// approximation high bit (0 on a first pass, nonzero on a refinement).
struct JpegScanFacts {
  uint64_t blocks;
  uint32_t first_coefficient;
  uint32_t last_coefficient;
  uint32_t approximation_high;
};

// The fewest bits of entropy-coded data that can hold the scan.
inline uint64_t jpeg_scan_least_bits(const JpegScanFacts& s, bool arithmetic) {
  const bool dc = s.first_coefficient == 0;
  if (arithmetic) {
    // A DC refinement bit is coded at a fixed even estimate: at least half a bit a block.
    if (dc && s.approximation_high != 0) return s.blocks / 2;
    // Every block takes at least one decision (a zero DC difference, or an end of block).
    return s.blocks / kArithmeticDecisionsPerBit;
  }
  // A DC difference code (or refinement bit) of at least one bit in every block, with or without
  // the AC codes of a sequential scan.
  if (dc) return s.blocks;
  return (s.blocks + kLongestEndOfBandRun - 1) / kLongestEndOfBandRun * kEndOfBandRunBits;
}

// The sums over a file's scans, built up a scan at a time.
struct JpegWork {
  uint64_t block_scans = 0;   // blocks coded, over all the scans
  uint64_t least_bits = 0;    // the fewest entropy-coded bits that could hold them
  uint64_t entropy_bytes = 0; // the entropy-coded bytes the file holds for them
  uint32_t scans = 0;

  void add_scan(const JpegScanFacts& s, bool arithmetic) {
    block_scans += s.blocks;
    least_bits += jpeg_scan_least_bits(s, arithmetic);
    ++scans;
  }
};

enum class JpegWorkVerdict { kFits, kTooManyBlockScans, kBytesCannotHold };

// Whether a file may be decoded for the work its scans ask; raw_bytes is the frame's samples
// stored raw (width x height x components). A file of one scan is judged by its frame alone
// (claim_fits) and always fits here.
inline JpegWorkVerdict judge_jpeg_work(const JpegWork& w, uint64_t raw_bytes) {
  if (w.block_scans > kMaxJpegBlockScans) return JpegWorkVerdict::kTooManyBlockScans;
  if (w.scans <= 1) return JpegWorkVerdict::kFits;
  const uint64_t least_bytes = (w.least_bits + 7) / 8;
  if (claim_fits({.densest_bytes = least_bytes, .raw_bytes = raw_bytes, .bytes_held = w.entropy_bytes,
                  .buffer_bytes = raw_bytes}))
    return JpegWorkVerdict::kFits;
  return JpegWorkVerdict::kBytesCannotHold;
}

}  // namespace image_detail
