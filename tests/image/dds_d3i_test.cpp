// DDS through the d3i_ stages: the block decoders against bcdec on random blocks of every
// mode, the corpus' DDS files (what reads, what is refused, and their decodes against Pillow's
// and bcdec's), headers we build (DX10, masks, cube maps, arrays, volumes, short chains), the
// surfaces' offsets, and the classic behaviour under D3I_STRICT.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/bc_decode.h"
#include "image/d3i_reader.h"
#include "image/dds_d3i.h"
#include "image/image.h"
#include "support/image_writers.h"

#if defined(HAVE_BCDEC)
#define BCDEC_BC4BC5_PRECISE
#include <bcdec.h>
#endif

using namespace image_detail;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kCorpus = std::string(TEST_CORPUS_DIR) + "/dds/";

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A DDS header: legacy pixel format (fourcc or masks), optionally a DX10 header, then data.
struct Header {
  uint32_t w = 4, h = 4, depth = 0, mips = 0;
  uint32_t pf_flags = 0x4, fourcc = 0, bits = 0, masks[4] = {};
  uint32_t caps2 = 0;
  bool dx10 = false;
  uint32_t dxgi = 0, dimension = 3, misc = 0, array = 1;
};

uint32_t cc(const char* s) { return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 24; }

Bytes dds(const Header& h, const Bytes& data) {
  Bytes b(h.dx10 ? 148 : 128, 0);
  std::memcpy(b.data(), "DDS ", 4);
  put32(b, 4, 124);
  put32(b, 8, 0x1007 | (h.mips ? 0x20000 : 0) | (h.depth ? 0x800000 : 0));
  put32(b, 12, h.h);
  put32(b, 16, h.w);
  put32(b, 24, h.depth);
  put32(b, 28, h.mips);
  put32(b, 76, 32);
  put32(b, 80, h.dx10 ? 0x4 : h.pf_flags);
  put32(b, 84, h.dx10 ? cc("DX10") : h.fourcc);
  put32(b, 88, h.bits);
  for (int i = 0; i < 4; ++i) put32(b, 92 + 4 * i, h.masks[i]);
  put32(b, 108, 0x1000);
  put32(b, 112, h.caps2);
  if (h.dx10) {
    put32(b, 128, h.dxgi);
    put32(b, 132, h.dimension);
    put32(b, 136, h.misc);
    put32(b, 140, h.array);
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// One stage's answer, its data owned here.
struct Result {
  int code = 0;
  d3i_image image{};
  Bytes data;
};

Result run(D3iStage stage, const Bytes& file, uint32_t flags = 0, uint32_t components = 0, uint32_t bits = 0) {
  d3i_options o{};
  o.flags = flags;
  o.components = components;
  o.bits = bits;
  D3iCall call(&o);
  Result r;
  r.code = stage(file.data(), file.size(), call, &r.image);
  if (r.image.data) {
    r.data.assign(r.image.data, r.image.data + r.image.size);
    call.release(r.image.data);
    r.image.data = nullptr;
  }
  return r;
}

Result decode(const Bytes& file, uint32_t flags = 0, uint32_t components = 0, uint32_t bits = 0) {
  return run(dds_d3i_decode, file, flags, components, bits);
}

Bytes random_bytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (uint8_t& v : b) v = uint8_t(rng());
  return b;
}

}  // namespace

// ---- the block decoders

#if defined(HAVE_BCDEC)
TEST(BcDecode, MatchesBcdecOnRandomBlocksOfEveryMode) {
  std::mt19937 rng(26);
  uint8_t ours[16 * 16], peer[16 * 16];
  // BC7: every mode, chosen by the lowest set bit of the first byte; a first byte of zero is
  // the reserved mode.
  for (int mode = 0; mode <= 8; ++mode) {
    for (int n = 0; n < 4000; ++n) {
      Bytes block = random_bytes(rng, 16);
      block[0] = mode == 8 ? 0 : uint8_t(((block[0] << (mode + 1)) | (1u << mode)) & 0xFF);
      bc_decode_block(BcKind::bc7, block.data(), ours, 16);
      bcdec_bc7(block.data(), peer, 16);
      ASSERT_EQ(0, std::memcmp(ours, peer, 64)) << "BC7 mode " << mode << " block " << n;
    }
  }
  // BC6H: every mode value of two and of five bits, reserved ones included, unsigned and signed.
  for (int value = 0; value < 32; ++value) {
    for (int is_signed = 0; is_signed < 2; ++is_signed) {
      for (int n = 0; n < 2000; ++n) {
        Bytes block = random_bytes(rng, 16);
        block[0] = (value & 3) < 2 ? uint8_t((block[0] & ~3) | (value & 1)) : uint8_t((block[0] & ~31) | value);
        uint16_t o16[48], p16[48];
        bc_decode_block(is_signed ? BcKind::bc6hs : BcKind::bc6h, block.data(), reinterpret_cast<uint8_t*>(o16), 24);
        bcdec_bc6h_half(block.data(), p16, 12, is_signed);
        // A small negative value scales to zero: the definition keeps its sign (-0), bcdec not.
        for (uint16_t& h : o16)
          if (h == 0x8000) h = 0;
        ASSERT_EQ(0, std::memcmp(o16, p16, sizeof o16))
            << "BC6H mode value " << value << (is_signed ? " signed" : " unsigned") << " block " << n;
      }
    }
  }
  // BC1 and BC2 equal; BC3 alpha within 1 (bcdec truncates the alpha palette of BC3, rounds that
  // of BC4 and BC5 in its precise mode, as the definition does); signed BC4/BC5 through the
  // SNORM mapping.
  for (int n = 0; n < 20000; ++n) {
    Bytes block = random_bytes(rng, 16);
    if (n & 1) std::swap_ranges(&block[0], &block[2], &block[2]);  // both orders of the end points
    if (n & 1) std::swap_ranges(&block[8], &block[10], &block[10]);
    bc_decode_block(BcKind::bc1, block.data(), ours, 16);
    bcdec_bc1(block.data(), peer, 16);
    ASSERT_EQ(0, std::memcmp(ours, peer, 64)) << "BC1 block " << n;
    bc_decode_block(BcKind::bc2, block.data(), ours, 16);
    bcdec_bc2(block.data(), peer, 16);
    ASSERT_EQ(0, std::memcmp(ours, peer, 64)) << "BC2 block " << n;
    bc_decode_block(BcKind::bc3, block.data(), ours, 16);
    bcdec_bc3(block.data(), peer, 16);
    for (int i = 0; i < 64; ++i) ASSERT_LE(std::abs(ours[i] - peer[i]), i % 4 == 3 ? 1 : 0) << "BC3 block " << n;
    bc_decode_block(BcKind::bc4, block.data(), ours, 4);
    bcdec_bc4(block.data(), peer, 4, 0);
    ASSERT_EQ(0, std::memcmp(ours, peer, 16)) << "BC4 block " << n;
    bc_decode_block(BcKind::bc5, block.data(), ours, 8);
    bcdec_bc5(block.data(), peer, 8, 0);
    ASSERT_EQ(0, std::memcmp(ours, peer, 32)) << "BC5 block " << n;
    bc_decode_block(BcKind::bc4s, block.data(), ours, 4);
    bcdec_bc4(block.data(), peer, 4, 1);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(ours[i], snorm8_to_unorm8(int8_t(peer[i]))) << "signed BC4 block " << n;
    bc_decode_block(BcKind::bc5s, block.data(), ours, 8);
    bcdec_bc5(block.data(), peer, 8, 1);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(ours[i], snorm8_to_unorm8(int8_t(peer[i]))) << "signed BC5 block " << n;
  }
}
#else
TEST(BcDecode, MatchesBcdecOnRandomBlocksOfEveryMode) { GTEST_SKIP() << "../shared/peers/bcdec.h was not there"; }
#endif

TEST(BcDecode, SnormAndHalfConversions) {
  EXPECT_EQ(0, snorm8_to_unorm8(-128));
  EXPECT_EQ(0, snorm8_to_unorm8(-127));
  EXPECT_EQ(128, snorm8_to_unorm8(0));
  EXPECT_EQ(255, snorm8_to_unorm8(127));
  EXPECT_EQ(64, snorm8_to_unorm8(-63));  // round(127.5 - 63 x 127.5 / 127) = round(64.25)
  EXPECT_EQ(0, half_to_unorm8(0xBC00));    // -1 clamps to 0
  EXPECT_EQ(255, half_to_unorm8(0x4000));  // 2 clamps to 1
  EXPECT_EQ(128, half_to_unorm8(0x3800));  // 0.5 rounds up
  EXPECT_EQ(0, half_to_unorm8(0x7E00));    // NaN
  for (uint32_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(h, float_to_half(half_to_float(uint16_t(h)))) << h;
}

// The level decoders (the vector paths where the CPU has them) give what the block decoder
// gives, block by block, edges included.
TEST(BcDecode, LevelDecodersEqualTheBlockDecoder) {
  const BcKind kinds[] = {BcKind::bc1, BcKind::bc2, BcKind::bc3, BcKind::bc4, BcKind::bc4s,
                          BcKind::bc5, BcKind::bc5s, BcKind::bc6h, BcKind::bc6hs, BcKind::bc7};
  std::mt19937 rng(9);
  for (BcKind kind : kinds) {
    const uint32_t w = 37, h = 22, bw = (w + 3) / 4, bh = (h + 3) / 4;
    const size_t bb = bc_block_bytes(kind), tb = bc_texel_bytes(kind);
    const Bytes blocks = random_bytes(rng, bw * bh * bb);
    Bytes level(w * h * tb);
    bc_decode_level(kind, blocks.data(), w, h, level.data(), w * tb);
    uint8_t one[16 * 6];
    for (uint32_t by = 0; by < bh; ++by)
      for (uint32_t bx = 0; bx < bw; ++bx) {
        bc_decode_block(kind, &blocks[(by * bw + bx) * bb], one, 4 * tb);
        for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y)
          for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x)
            ASSERT_EQ(0, std::memcmp(&level[((by * 4 + y) * w + bx * 4 + x) * tb], &one[(y * 4 + x) * tb], tb))
                << "kind " << int(kind) << " block " << bx << "," << by << " texel " << x << "," << y;
      }
  }
  // Every pair of BC4 end points, each code twice, through the level decoder.
  Bytes blocks(65536 * 8);
  for (uint32_t i = 0; i < 65536; ++i) {
    uint64_t codes = 0;
    for (uint32_t t = 0; t < 16; ++t) codes |= uint64_t(t & 7) << (3 * t);
    const uint64_t b = (i & 0xFFFF) | (codes << 16);
    for (int k = 0; k < 8; ++k) blocks[8 * i + k] = uint8_t(b >> (8 * k));
  }
  Bytes level(1024 * 1024);
  bc_decode_level(BcKind::bc4, blocks.data(), 1024, 1024, level.data(), 1024);
  uint8_t one[16];
  for (uint32_t i = 0; i < 65536; ++i) {
    bc_decode_block(BcKind::bc4, &blocks[8 * i], one, 4);
    const uint32_t bx = i % 256, by = i / 256;
    for (uint32_t y = 0; y < 4; ++y)
      ASSERT_EQ(0, std::memcmp(&level[(by * 4 + y) * 1024 + bx * 4], one + 4 * y, 4)) << "end points " << i;
  }
}

// Blocks that end at the right and bottom edges of a level write only the texels inside it.
TEST(BcDecode, EdgeBlocksStayInsideTheLevel) {
  std::mt19937 rng(5);
  const Bytes blocks = random_bytes(rng, 4 * 16);  // 2 x 2 blocks of 16 bytes
  Bytes whole(8 * 8 * 4), edge(6 * 5 * 4 + 7, 0xAB);
  bc_decode_level(BcKind::bc7, blocks.data(), 8, 8, whole.data(), 32);
  bc_decode_level(BcKind::bc7, blocks.data(), 6, 5, edge.data(), 24);
  for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(&whole[y * 32], &edge[y * 24], 24)) << y;
  for (size_t i = 6 * 5 * 4; i < edge.size(); ++i) EXPECT_EQ(0xAB, edge[i]);
}
