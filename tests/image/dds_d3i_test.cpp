// DDS through the d3i_ stages: the block decoders against bcdec on random blocks of every
// mode, the corpus' DDS files (what reads, what is refused, and their decodes against Pillow's
// and bcdec's), headers we build (DX10, masks, cube maps, arrays, volumes, short chains), the
// surfaces' offsets, and the classic behaviour under D3I_STRICT.
#include <gtest/gtest.h>
#include <png.h>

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
#include "texture/dxt.h"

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

// A reference picture as its file stores it (no background composited), in `components`.
Bytes read_png(const std::string& path, uint32_t* w, uint32_t* h, uint32_t* components) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  *components = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  image.format = *components == 1 ? PNG_FORMAT_GRAY : *components == 2 ? PNG_FORMAT_GA
                 : *components == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *w = image.width;
  *h = image.height;
  return pixels;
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

// The buffer load_dds gives a chain: every level down to 1 x 1.
size_t dxt_size_of_classic_chain(uint32_t w, uint32_t h, size_t block) {
  size_t total = 0;
  for (;;) {
    total += ((w + 3) / 4) * ((h + 3) / 4) * block;
    if (w == 1 && h == 1) return total;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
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


// ---- the stages over the corpus

namespace {

struct CorpusCase {
  const char* file;
  int code;          // of the decode with D3I_DECODE_BLOCKS
  uint32_t format;   // as stored (without D3I_DECODE_BLOCKS)
  uint32_t levels, faces, components;  // decoded
  const char* words; // dds_describe
};

// Every DDS file of the corpus: what reads, what is refused.
const CorpusCase kCorpusCases[] = {
    {"image-rs/bc__DX10_BC1_UNORM.dds", D3I_OK, D3I_BC1, 8, 1, 4, "BC1_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC1_UNORM_SRGB.dds", D3I_OK, D3I_BC1_SRGB, 8, 1, 4, "BC1_UNORM_SRGB, 8 levels"},
    {"image-rs/bc__DX10_BC2_UNORM.dds", D3I_OK, D3I_BC2, 8, 1, 4, "BC2_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC2_UNORM_SRGB.dds", D3I_OK, D3I_BC2_SRGB, 8, 1, 4, "BC2_UNORM_SRGB, 8 levels"},
    {"image-rs/bc__DX10_BC3_UNORM.dds", D3I_OK, D3I_BC3, 8, 1, 4, "BC3_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC3_UNORM_SRGB.dds", D3I_OK, D3I_BC3_SRGB, 8, 1, 4, "BC3_UNORM_SRGB, 8 levels"},
    {"image-rs/bc__DX10_BC4_SNORM.dds", D3I_OK, D3I_BC4_SNORM, 8, 1, 1, "BC4_SNORM, 8 levels"},
    {"image-rs/bc__DX10_BC4_UNORM.dds", D3I_OK, D3I_BC4, 8, 1, 1, "BC4_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC5_SNORM.dds", D3I_OK, D3I_BC5_SNORM, 8, 1, 3, "BC5_SNORM, 8 levels"},
    {"image-rs/bc__DX10_BC5_UNORM.dds", D3I_OK, D3I_BC5, 8, 1, 3, "BC5_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC6H_SF16.dds", D3I_OK, D3I_BC6H_SF16, 8, 1, 3, "BC6H_SF16, 8 levels"},
    {"image-rs/bc__DX10_BC6H_UF16.dds", D3I_OK, D3I_BC6H, 8, 1, 3, "BC6H_UF16, 8 levels"},
    {"image-rs/bc__DX10_BC7_UNORM.dds", D3I_OK, D3I_BC7, 8, 1, 4, "BC7_UNORM, 8 levels"},
    {"image-rs/bc__DX10_BC7_UNORM_SRGB.dds", D3I_OK, D3I_BC7_SRGB, 8, 1, 4, "BC7_UNORM_SRGB, 8 levels"},
    {"image-rs/bc__DX9_BC1_UNORM.dds", D3I_OK, D3I_BC1, 8, 1, 4, "DXT1, 8 levels"},
    {"image-rs/bc__DX9_BC2_UNORM.dds", D3I_OK, D3I_BC2, 8, 1, 4, "DXT3, 8 levels"},
    {"image-rs/bc__DX9_BC3_UNORM.dds", D3I_OK, D3I_BC3, 8, 1, 4, "DXT5, 8 levels"},
    {"image-rs/bc__DX9_BC4_SNORM.dds", D3I_OK, D3I_BC4_SNORM, 8, 1, 1, "BC4S, 8 levels"},
    {"image-rs/bc__DX9_BC4_UNORM.dds", D3I_OK, D3I_BC4, 8, 1, 1, "ATI1, 8 levels"},
    {"image-rs/bc__DX9_BC5_SNORM.dds", D3I_OK, D3I_BC5_SNORM, 8, 1, 3, "BC5S, 8 levels"},
    {"image-rs/bc__DX9_BC5_UNORM.dds", D3I_OK, D3I_BC5, 8, 1, 3, "ATI2, 8 levels"},
    {"image-rs/cubemap__DXT1_Pretoria_Gardens_DX9.dds", D3I_OK, D3I_BC1, 8, 6, 4, "DXT1, 8 levels, cube"},
    {"image-rs/images__ASTC_6x6.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"image-rs/images__DX10_BC7_UNORM.dds", D3I_OK, D3I_BC7, 8, 1, 4, "BC7_UNORM, 8 levels"},
    {"image-rs/images__DX10_R1_UNORM.dds", D3I_OK, D3I_RAW, 1, 1, 1, "R1_UNORM, 1 level"},
    {"image-rs/images__DX10_R8_SNORM.dds", D3I_OK, D3I_RAW, 8, 1, 1, "R8_SNORM, 8 levels"},
    {"image-rs/images__DX9_B4G4R4A4_UNORM.dds", D3I_OK, D3I_RAW, 8, 1, 4, "A4R4G4B4, 8 levels"},
    {"image-rs/images__DX9_BC1_UNORM.dds", D3I_OK, D3I_BC1, 8, 1, 4, "DXT1, 8 levels"},
    {"image-rs/special__24-bit-uncompressed-odd.dds", D3I_OK, D3I_RAW, 1, 1, 3, "R8G8B8, 1 level"},
    {"image-rs/special__32-bit-uncompressed-odd.dds", D3I_OK, D3I_RAW, 1, 1, 4, "A8R8G8B8, 1 level"},
    {"image-rs/special__32-bit-uncompressed.dds", D3I_OK, D3I_RAW, 1, 1, 4, "A8R8G8B8, 1 level"},
    {"image-rs/special__32bit.dds", D3I_OK, D3I_RAW, 1, 1, 4, "A8R8G8B8, 1 level"},
    {"image-rs/special__BC1_UNORM_SRGB-47.dds", D3I_OK, D3I_BC1_SRGB, 9, 1, 4, "BC1_UNORM_SRGB, 9 levels"},
    {"image-rs/special__ati2-custom-flags.dds", D3I_OK, D3I_BC5, 8, 1, 3, "ATI2, 8 levels"},
    {"image-rs/special__both-dx10-and-pixel-format.dds", D3I_OK, D3I_RAW, 8, 1, 3, "B8G8R8X8_UNORM_SRGB, 8 levels"},
    // The header states no mip count: one level, whatever data follows it.
    {"image-rs/special__restricted-header.dds", D3I_OK, D3I_RAW, 1, 1, 4, "A1R5G5B5, 1 level"},
    {"pillow/DXGI_FORMAT_BC7_UNORM_SRGB.dds", D3I_OK, D3I_BC7_SRGB, 5, 1, 4, "BC7_UNORM_SRGB, 5 levels"},
    {"pillow/DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", D3I_OK, D3I_RAW, 1, 1, 4, "R8G8B8A8_UNORM_SRGB, 1 level"},
    {"pillow/argb-32bpp_MipMaps-1.dds", D3I_OK, D3I_RAW, 1, 1, 4, "R8G8B8A8_UNORM, 1 level"},
    {"pillow/ati1.dds", D3I_OK, D3I_BC4, 7, 1, 1, "ATI1, 7 levels"},
    {"pillow/ati2.dds", D3I_OK, D3I_BC5, 9, 1, 3, "ATI2, 9 levels"},
    // A DX10 header whose resource dimension is 0: a plain picture.
    {"pillow/bc1.dds", D3I_OK, D3I_BC1, 1, 1, 4, "BC1_UNORM, 1 level"},
    {"pillow/bc1_typeless.dds", D3I_OK, D3I_BC1, 1, 1, 4, "BC1_TYPELESS, 1 level"},
    {"pillow/bc4_typeless.dds", D3I_OK, D3I_BC4, 7, 1, 1, "BC4_TYPELESS, 7 levels"},
    {"pillow/bc4_unorm.dds", D3I_OK, D3I_BC4, 7, 1, 1, "BC4_UNORM, 7 levels"},
    {"pillow/bc4u.dds", D3I_OK, D3I_BC4, 7, 1, 1, "BC4U, 7 levels"},
    {"pillow/bc5_snorm.dds", D3I_OK, D3I_BC5_SNORM, 9, 1, 3, "BC5_SNORM, 9 levels"},
    {"pillow/bc5_typeless.dds", D3I_OK, D3I_BC5, 9, 1, 3, "BC5_TYPELESS, 9 levels"},
    {"pillow/bc5_unorm.dds", D3I_OK, D3I_BC5, 9, 1, 3, "BC5_UNORM, 9 levels"},
    {"pillow/bc5s.dds", D3I_OK, D3I_BC5_SNORM, 9, 1, 3, "BC5S, 9 levels"},
    {"pillow/bc5u.dds", D3I_OK, D3I_BC5, 9, 1, 3, "BC5U, 9 levels"},
    {"pillow/bc6h.dds", D3I_OK, D3I_BC6H, 8, 1, 3, "BC6H_UF16, 8 levels"},
    {"pillow/bc6h_sf.dds", D3I_OK, D3I_BC6H_SF16, 8, 1, 3, "BC6H_SF16, 8 levels"},
    {"pillow/bc7-argb-8bpp_MipMaps-1.dds", D3I_OK, D3I_BC7, 1, 1, 4, "BC7_UNORM, 1 level"},
    {"pillow/bgr15.dds", D3I_OK, D3I_RAW, 1, 1, 3, "X1R5G5B5, 1 level"},
    {"pillow/dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", D3I_OK, D3I_BC1, 1, 1, 4, "DXT1, 1 level"},
    {"pillow/dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", D3I_OK, D3I_BC2, 1, 1, 4, "DXT3, 1 level"},
    {"pillow/dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", D3I_OK, D3I_BC3, 1, 1, 4, "DXT5, 1 level"},
    {"pillow/dxt5-colorblock-alpha-issue-4142.dds", D3I_OK, D3I_BC3, 1, 1, 4, "DXT5, 1 level"},
    {"pillow/hopper.dds", D3I_OK, D3I_RAW, 8, 1, 3, "R8G8B8, 8 levels"},
    {"pillow/palette.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/timeout-041dd17dfde800360a47a172269df127af138c6b.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/timeout-52d106579505547091ef69b58341351a37c23e31.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/timeout-755a4d204f4208e3597ac3391edebee196462bd0.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/timeout-c60a3d7314213624607bfb3e38d551a8b24a7435.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    // An 8-bit luminance layout whose mask names bits outside the texel: still the byte.
    {"pillow/uncompressed_l.dds", D3I_OK, D3I_RAW, 1, 1, 1, "L8, 1 level"},
    {"pillow/uncompressed_la.dds", D3I_OK, D3I_RAW, 1, 1, 2, "A8L8, 1 level"},
    {"pillow/uncompressed_rgb.dds", D3I_OK, D3I_RAW, 1, 1, 4, "A8R8G8B8, 1 level"},
    // Data shorter than the surfaces it claims.
    {"pillow/unimplemented_dxgi_format.dds", D3I_ERR_DECODE, 0, 0, 0, 0, nullptr},
    {"pillow/unimplemented_pfflags.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/unimplemented_pixel_format.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/unsupported_bitcount.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
    {"pillow/zero_mask_totals.dds", D3I_ERR_FORMAT, 0, 0, 0, 0, nullptr},
};

}  // namespace

TEST(DdsD3i, CorpusFilesReadOrAreRefused) {
  for (const CorpusCase& c : kCorpusCases) {
    SCOPED_TRACE(c.file);
    const Bytes f = read_file(kCorpus + c.file);
    ASSERT_FALSE(f.empty());
    const Result decoded = decode(f, D3I_DECODE_BLOCKS);
    ASSERT_EQ(c.code, decoded.code);
    if (c.code != D3I_OK) {
      EXPECT_EQ(nullptr, decoded.image.data);
      EXPECT_EQ(0u, decoded.image.width);
      continue;
    }
    const Result stored = decode(f);
    ASSERT_EQ(D3I_OK, stored.code);
    EXPECT_EQ(c.format, stored.image.format);
    EXPECT_EQ(c.levels, decoded.image.levels);
    EXPECT_EQ(c.faces, decoded.image.faces);
    EXPECT_EQ(c.components, decoded.image.components);
    // The info stage says what the decode gives.
    const Result info = run(dds_d3i_info, f, D3I_DECODE_BLOCKS);
    ASSERT_EQ(D3I_OK, info.code);
    EXPECT_EQ(decoded.image.size, info.image.size);
    EXPECT_EQ(decoded.image.row_pitch, info.image.row_pitch);
    EXPECT_EQ(decoded.image.layout, info.image.layout);
    char words[64];
    ASSERT_TRUE(dds_describe(f.data(), f.size(), &info.image, words, sizeof words));
    EXPECT_STREQ(c.words, words);
    // Blocks as stored are the file's own bytes, every surface of them.
    if (c.format != D3I_RAW) {
      EXPECT_EQ(0u, stored.image.components);
      EXPECT_EQ(uint32_t(D3I_LAYOUT_BLOCKS), stored.image.layout);
      const size_t header = std::memcmp(&f[84], "DX10", 4) == 0 ? 148 : 128;
      ASSERT_LE(header + stored.data.size(), f.size());
      EXPECT_EQ(0, std::memcmp(stored.data.data(), &f[header], stored.data.size()));
    }
  }
}

// Level 0 of each of Pillow's references (its own decodes, saved as PNG) within 1: Pillow widens
// and interpolates some channels by other roundings.
TEST(DdsD3i, DecodesMatchPillowsReferences) {
  const char* names[] = {"DXGI_FORMAT_BC7_UNORM_SRGB", "DXGI_FORMAT_R8G8B8A8_UNORM_SRGB", "argb-32bpp_MipMaps-1", "ati1",
                         "bc4_unorm", "bc5_unorm", "bc5s", "bc6h", "bc6h_sf", "bc7-argb-8bpp_MipMaps-1", "bgr15",
                         "dxt1-rgb-4bbp-noalpha_MipMaps-1", "dxt3-argb-8bbp-explicitalpha_MipMaps-1",
                         "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1", "hopper", "uncompressed_l", "uncompressed_la",
                         "uncompressed_rgb"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    uint32_t w = 0, h = 0, c = 0;
    const Bytes ref = read_png(kCorpus + "pillow-ref/" + name + ".png", &w, &h, &c);
    ASSERT_FALSE(ref.empty());
    const Result r = decode(read_file(kCorpus + "pillow/" + name + ".dds"), D3I_DECODE_BLOCKS, c);
    ASSERT_EQ(D3I_OK, r.code);
    ASSERT_EQ(w, r.image.width);
    ASSERT_EQ(h, r.image.height);
    int worst = 0;
    for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int(ref[i]) - int(r.data[i])));
    EXPECT_LE(worst, 1);
  }
}

#if defined(HAVE_BCDEC)
// Every level of the corpus' block files, decoded, against bcdec on the same blocks: the
// surfaces' places, the edges and the channels' mapping.
TEST(DdsD3i, CorpusBlocksDecodeAsBcdecDoes) {
  for (const CorpusCase& c : kCorpusCases) {
    if (c.code != D3I_OK || c.format == D3I_RAW) continue;
    SCOPED_TRACE(c.file);
    const Bytes f = read_file(kCorpus + c.file);
    const Result stored = decode(f), decoded = decode(f, D3I_DECODE_BLOCKS, 4, 16);
    ASSERT_EQ(D3I_OK, decoded.code);
    const bool half = c.format == D3I_BC6H || c.format == D3I_BC6H_SF16;
    const size_t texel = half ? 8 : 4;
    for (uint32_t face = 0; face < stored.image.faces; ++face)
      for (uint32_t level = 0; level < stored.image.levels; ++level) {
        size_t at = 0, bytes = 0, out_at = 0, out_bytes = 0;
        ASSERT_TRUE(dds_level_span(&stored.image, level, face, 0, &at, &bytes));
        ASSERT_TRUE(dds_level_span(&decoded.image, level, face, 0, &out_at, &out_bytes));
        const uint32_t w = std::max(1u, stored.image.width >> level), h = std::max(1u, stored.image.height >> level);
        ASSERT_EQ(size_t(w) * h * texel, out_bytes);
        const size_t bb = c.format == D3I_BC1 || c.format == D3I_BC1_SRGB || c.format == D3I_BC4 || c.format == D3I_BC4_SNORM ? 8 : 16;
        const uint8_t* blocks = stored.data.data() + at;
        for (uint32_t by = 0; by < (h + 3) / 4; ++by)
          for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx, blocks += bb) {
            // bcdec's block as RGBA (8 bits) or RGBA half floats.
            uint8_t peer[16 * 8];
            uint8_t raw[16 * 6];
            switch (c.format) {
              case D3I_BC1: case D3I_BC1_SRGB: bcdec_bc1(blocks, peer, 16); break;
              case D3I_BC2: case D3I_BC2_SRGB: bcdec_bc2(blocks, peer, 16); break;
              case D3I_BC3: case D3I_BC3_SRGB: bcdec_bc3(blocks, peer, 16); break;
              case D3I_BC7: case D3I_BC7_SRGB: bcdec_bc7(blocks, peer, 16); break;
              case D3I_BC4: case D3I_BC4_SNORM:
                bcdec_bc4(blocks, raw, 4, c.format == D3I_BC4_SNORM);
                for (int i = 0; i < 16; ++i) {
                  const uint8_t v = c.format == D3I_BC4_SNORM ? snorm8_to_unorm8(int8_t(raw[i])) : raw[i];
                  peer[4 * i] = peer[4 * i + 1] = peer[4 * i + 2] = v;
                  peer[4 * i + 3] = 255;
                }
                break;
              case D3I_BC5: case D3I_BC5_SNORM: {
                const bool s = c.format == D3I_BC5_SNORM;
                bcdec_bc5(blocks, raw, 8, s);
                for (int i = 0; i < 16; ++i) {
                  peer[4 * i] = s ? snorm8_to_unorm8(int8_t(raw[2 * i])) : raw[2 * i];
                  peer[4 * i + 1] = s ? snorm8_to_unorm8(int8_t(raw[2 * i + 1])) : raw[2 * i + 1];
                  peer[4 * i + 2] = s ? 128 : 0;
                  peer[4 * i + 3] = 255;
                }
                break;
              }
              default: {
                uint16_t h16[48];
                bcdec_bc6h_half(blocks, h16, 12, c.format == D3I_BC6H_SF16);
                for (int i = 0; i < 16; ++i) {
                  const uint16_t px[4] = {h16[3 * i], h16[3 * i + 1], h16[3 * i + 2], 0x3C00};
                  std::memcpy(peer + 8 * i, px, 8);
                }
                break;
              }
            }
            for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y)
              for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x) {
                const uint8_t* ours = &decoded.data[out_at + ((by * 4 + y) * size_t(w) + bx * 4 + x) * texel];
                const uint8_t* theirs = peer + (y * 4 + x) * texel;
                for (size_t k = 0; k < texel; ++k) {
                  // bcdec's BC3 alpha palette truncates where ours rounds; a small negative
                  // BC6H value is -0 by the definition, +0 by bcdec.
                  const int tolerance = (c.format == D3I_BC3 || c.format == D3I_BC3_SRGB) && k == 3 ? 1
                                        : half && k % 2 == 1 && ours[k] == 0x80 && theirs[k] == 0 && ours[k - 1] == 0 ? 128 : 0;
                  ASSERT_LE(std::abs(int(ours[k]) - int(theirs[k])), tolerance)
                      << "face " << face << " level " << level << " texel " << bx * 4 + x << "," << by * 4 + y;
                }
              }
          }
      }
  }
}
#endif

// ---- headers we build

// Two texels of each uncompressed layout, and the RGBA they give.
TEST(DdsD3i, UncompressedLayouts) {
  struct Case {
    const char* name;
    Header h;
    Bytes texels;      // two texels
    uint32_t components;
    Bytes rgba;        // the two texels as RGBA8 (components 4 asked)
  };
  auto legacy = [](uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    Header h;
    h.w = 2;
    h.h = 1;
    h.pf_flags = flags;
    h.bits = bits;
    h.masks[0] = r, h.masks[1] = g, h.masks[2] = b, h.masks[3] = a;
    return h;
  };
  auto dx10 = [](uint32_t dxgi) {
    Header h;
    h.w = 2;
    h.h = 1;
    h.dx10 = true;
    h.dxgi = dxgi;
    return h;
  };
  const Case cases[] = {
      // 5:6:5 and 5:5:5:1 widened by rounding the exact value: 28 of 31 is 230.
      {"R5G6B5", legacy(0x40, 16, 0xF800, 0x07E0, 0x001F, 0), {0x1F, 0xE0, 0x00, 0xE0}, 3,
       {230, 0, 255, 255, 230, 0, 0, 255}},
      {"A1R5G5B5", legacy(0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000), {0x1F, 0x80, 0x00, 0x70}, 4,
       {0, 0, 255, 255, 230, 0, 0, 0}},
      {"A4R4G4B4", legacy(0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000), {0x21, 0x43, 0xFF, 0x0F}, 4,
       {51, 34, 17, 68, 255, 255, 255, 0}},
      {"R8G8B8", legacy(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), {1, 2, 3, 4, 5, 6}, 3, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"B8G8R8", legacy(0x40, 24, 0xFF, 0xFF00, 0xFF0000, 0), {1, 2, 3, 4, 5, 6}, 3, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"A8R8G8B8", legacy(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {1, 2, 3, 4, 5, 6, 7, 8}, 4,
       {3, 2, 1, 4, 7, 6, 5, 8}},
      // Alpha bits without the alpha flag are no alpha.
      {"X8R8G8B8", legacy(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), {1, 2, 3, 4, 5, 6, 7, 8}, 3,
       {3, 2, 1, 255, 7, 6, 5, 255}},
      {"L8", legacy(0x20000, 8, 0xFF, 0, 0, 0), {7, 200}, 1, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"A8L8", legacy(0x20001, 16, 0xFF, 0, 0, 0xFF00), {7, 9, 200, 100}, 2, {7, 7, 7, 9, 200, 200, 200, 100}},
      {"A8", legacy(0x2, 8, 0, 0, 0, 0xFF), {7, 200}, 2, {0, 0, 0, 7, 0, 0, 0, 200}},
      {"R8G8B8A8_UNORM", dx10(28), {1, 2, 3, 4, 5, 6, 7, 8}, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"B8G8R8A8_UNORM", dx10(87), {1, 2, 3, 4, 5, 6, 7, 8}, 4, {3, 2, 1, 4, 7, 6, 5, 8}},
      {"B8G8R8X8_UNORM", dx10(88), {1, 2, 3, 4, 5, 6, 7, 8}, 3, {3, 2, 1, 255, 7, 6, 5, 255}},
      {"R8_UNORM", dx10(61), {7, 200}, 1, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"R8_SNORM", dx10(63), {0x81, 0x00}, 1, {0, 0, 0, 255, 128, 128, 128, 255}},
      {"R8G8_UNORM", dx10(49), {1, 2, 3, 4}, 3, {1, 2, 0, 255, 3, 4, 0, 255}},
      {"R16_UNORM", dx10(56), {0x00, 0x80, 0xFF, 0xFF}, 1, {128, 128, 128, 255, 255, 255, 255, 255}},
      {"R16G16_UNORM", dx10(35), {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x01}, 3, {255, 0, 0, 255, 0, 1, 0, 255}},
      // 10 bits rounded: 512 of 1023 is 128; 2 bits of alpha: 1 of 3 is 85.
      {"R10G10B10A2_UNORM", dx10(24), {0xFF, 0x03, 0x08, 0x40, 0x00, 0x00, 0x00, 0xC0}, 4,
       {255, 128, 0, 85, 0, 0, 0, 255}},
      // Half floats clamped to 0..1: 0.5, -1, 2, 1 and 0, NaN, 0.25, 0.
      {"R16G16B16A16_FLOAT", dx10(10), {0x00, 0x38, 0x00, 0xBC, 0x00, 0x40, 0x00, 0x3C, 0, 0, 0x00, 0x7E, 0x00, 0x34, 0, 0},
       4, {128, 0, 255, 255, 0, 0, 64, 0}},
      // One bit a texel, the first texel in the highest bit.
      {"R1_UNORM", dx10(66), {0x80}, 1, {255, 255, 255, 255, 0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes f = dds(c.h, c.texels);
    const Result natural = decode(f);
    ASSERT_EQ(D3I_OK, natural.code) << image_error_text();
    EXPECT_EQ(c.components, natural.image.components);
    EXPECT_EQ(uint32_t(D3I_RAW), natural.image.format);
    const Result r = decode(f, 0, 4);
    ASSERT_EQ(D3I_OK, r.code);
    EXPECT_EQ(c.rgba, r.data);
    const char* name = dds_format_name(f.data(), f.size());
    ASSERT_NE(nullptr, name);
    EXPECT_STREQ(c.name, name);
  }
}

// 16-bit channels stay 16-bit when asked, half floats then as they are; one-channel formats
// spread to R, G, B, and RGB becomes grey by its luma.
TEST(DdsD3i, WideSamplesAndComponentChanges) {
  Header h;
  h.w = 2;
  h.h = 1;
  h.dx10 = true;
  h.dxgi = 56;  // R16
  Result r = decode(dds(h, {0x34, 0x12, 0xFF, 0xFF}), 0, 0, 16);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(16u, r.image.bits);
  EXPECT_EQ(1u, r.image.components);
  uint16_t v[2];
  std::memcpy(v, r.data.data(), 4);
  EXPECT_EQ(0x1234, v[0]);
  EXPECT_EQ(0xFFFF, v[1]);
  h.dxgi = 10;  // RGBA16F
  const Bytes halves = {0x00, 0x38, 0x00, 0xBC, 0x00, 0x40, 0x00, 0x3C, 0, 0, 0x00, 0x7E, 0x00, 0x34, 0, 0};
  r = decode(dds(h, halves), 0, 0, 16);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(uint32_t(D3I_RGBA16F), r.image.format);
  EXPECT_EQ(halves, r.data);
  // An 8-bit layout asked for 16 bits stays 8 bits.
  h.dxgi = 28;
  r = decode(dds(h, {10, 20, 30, 40, 50, 60, 70, 80}), 0, 1, 16);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(8u, r.image.bits);
  EXPECT_EQ((Bytes{18, 58}), r.data);  // (77 R + 150 G + 29 B + 128) / 256
  // BC6H to 16 bits: half floats, alpha 1 when four components are asked.
  h.dxgi = 95;
  Bytes block(16, 0);
  block[0] = 3;  // mode 10 (one subset, ten-bit end points), all zero: black
  r = decode(dds(h, block), D3I_DECODE_BLOCKS, 4, 16);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(uint32_t(D3I_RGBA16F), r.image.format);
  ASSERT_EQ(2u * 4 * 2, r.data.size());
  std::memcpy(v, &r.data[6], 2);
  EXPECT_EQ(0x3C00, v[0]);
  // BC5 SNORM's missing blue is its signed 0.
  h.dxgi = 84;
  block.assign(16, 0);
  r = decode(dds(h, block), D3I_DECODE_BLOCKS, 3);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ((Bytes{128, 128, 128, 128, 128, 128}), r.data);
}

// A cube map, an array and a volume: their counts, and each surface where dds_level_span says.
TEST(DdsD3i, CubeMapsArraysAndVolumesLieWhereTheSpansSay) {
  struct Case {
    const char* name;
    Header h;
    uint32_t faces, layers, depth, levels;
    const char* words;
  };
  Header cube;
  cube.w = cube.h = 8;
  cube.mips = 4;
  cube.pf_flags = 0x20000;  // L8
  cube.bits = 8;
  cube.masks[0] = 0xFF;
  cube.caps2 = 0xFE00;
  Header array;
  array.w = 8;
  array.h = 4;
  array.mips = 2;
  array.dx10 = true;
  array.dxgi = 61;  // R8
  array.array = 3;
  Header cubes = array;
  cubes.h = 8;
  cubes.misc = 4;
  cubes.array = 2;
  Header volume;
  volume.w = 8;
  volume.h = 4;
  volume.depth = 4;
  volume.mips = 3;
  volume.dx10 = true;
  volume.dxgi = 61;
  volume.dimension = 4;
  const Case cases[] = {
      {"cube", cube, 6, 1, 1, 4, "L8, 4 levels, cube"},
      {"array", array, 1, 3, 1, 2, "R8_UNORM, 2 levels, 3 layers"},
      {"cube array", cubes, 6, 2, 1, 2, "R8_UNORM, 2 levels, cube, 2 layers"},
      {"volume", volume, 1, 1, 4, 3, "R8_UNORM, 3 levels, 4 slices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each byte says which surface it is in: 16 x layer + 4 x face + level... counted in order.
    Bytes data;
    std::vector<size_t> starts;
    for (uint32_t layer = 0; layer < c.layers; ++layer)
      for (uint32_t face = 0; face < c.faces; ++face) {
        uint32_t w = c.h.w, h = c.h.h, d = c.depth;
        for (uint32_t level = 0; level < c.levels; ++level) {
          starts.push_back(data.size());
          data.insert(data.end(), size_t(w) * h * d, uint8_t(starts.size()));
          w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2);
        }
      }
    const Bytes f = dds(c.h, data);
    const Result r = decode(f);
    ASSERT_EQ(D3I_OK, r.code) << image_error_text();
    EXPECT_EQ(c.faces, r.image.faces);
    EXPECT_EQ(c.layers, r.image.layers);
    EXPECT_EQ(c.depth, r.image.depth);
    EXPECT_EQ(c.levels, r.image.levels);
    EXPECT_EQ(data, r.data);
    size_t k = 0;
    for (uint32_t layer = 0; layer < c.layers; ++layer)
      for (uint32_t face = 0; face < c.faces; ++face)
        for (uint32_t level = 0; level < c.levels; ++level, ++k) {
          size_t at = 0, bytes = 0;
          ASSERT_TRUE(dds_level_span(&r.image, level, face, layer, &at, &bytes));
          EXPECT_EQ(starts[k], at);
          EXPECT_EQ((k + 1 < starts.size() ? starts[k + 1] : data.size()) - starts[k], bytes);
        }
    size_t at = 0, bytes = 0;
    EXPECT_FALSE(dds_level_span(&r.image, c.levels, 0, 0, &at, &bytes));
    EXPECT_FALSE(dds_level_span(&r.image, 0, c.faces, 0, &at, &bytes));
    EXPECT_FALSE(dds_level_span(&r.image, 0, 0, c.layers, &at, &bytes));
    char words[64];
    ASSERT_TRUE(dds_describe(f.data(), f.size(), &r.image, words, sizeof words));
    EXPECT_STREQ(c.words, words);
  }
  // Decoded blocks lie the same way: a cube of BC1 decoded to RGBA, face 5's last level.
  Header bc;
  bc.w = bc.h = 4;
  bc.mips = 3;
  bc.fourcc = cc("DXT1");
  bc.caps2 = 0xFE00;
  Bytes blocks(6 * 3 * 8, 0);
  put32(blocks, (5 * 3 + 2) * 8, 0xFFFF);  // colour 0 white, all codes 0
  const Result r = decode(dds(bc, blocks), D3I_DECODE_BLOCKS);
  ASSERT_EQ(D3I_OK, r.code);
  size_t at = 0, bytes = 0;
  ASSERT_TRUE(dds_level_span(&r.image, 2, 5, 0, &at, &bytes));
  EXPECT_EQ(4u, bytes);
  EXPECT_EQ(r.data.size() - 4, at);
  EXPECT_EQ((Bytes{255, 255, 255, 255}), Bytes(r.data.begin() + at, r.data.end()));
}

// The header's mip count as it is: a short chain stays short, one past the full chain is the
// full chain; D3I_STRICT gives load_dds's buffer.
TEST(DdsD3i, TheTrueMipCountAndStrictPadding) {
  Header h;
  h.w = h.h = 64;
  h.fourcc = cc("DXT5");
  h.mips = 4;
  const Bytes chain(16 * (256 + 64 + 16 + 4), 0x5A);
  const Bytes f = dds(h, chain);
  Result r = decode(f);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(4u, r.image.levels);
  EXPECT_EQ(chain, r.data);
  h.mips = 9;
  const Bytes full(16 * (256 + 64 + 16 + 4 + 1 + 1 + 1), 7);
  r = decode(dds(h, full));
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(7u, r.image.levels);
  // The classic reader pads the four-level chain to seven levels with zeros.
  r = decode(f, D3I_STRICT);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(7u, r.image.levels);
  EXPECT_EQ(uint32_t(D3I_BC3), r.image.format);
  const std::string path = ::testing::TempDir() + "dds_d3i_short_chain.dds";
  {
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  }
  uint8_t* pixels = nullptr;
  uint32_t w = 0, hh = 0, c = 0, format = 0;
  ASSERT_EQ(IMAGE_OK, load_dds(path.c_str(), &pixels, &w, &hh, &c, &format));
  const size_t classic = dxt_size_of_classic_chain(64, 64, 16);
  EXPECT_EQ(Bytes(pixels, pixels + classic), r.data);
  std::free(pixels);
  std::remove(path.c_str());
  // Decoded under D3I_STRICT: the demo's own DXT rules, level by level over the padded chain.
  Header dxt1;
  dxt1.w = 8;
  dxt1.h = 4;
  dxt1.fourcc = cc("DXT1");
  dxt1.mips = 2;
  std::mt19937 rng(4);
  const Bytes blocks = random_bytes(rng, 8 * (2 + 1 + 1 + 1));
  r = decode(dds(dxt1, blocks), D3I_STRICT | D3I_DECODE_BLOCKS);
  ASSERT_EQ(D3I_OK, r.code);
  EXPECT_EQ(3u, r.image.components);
  EXPECT_EQ(4u, r.image.levels);
  Bytes by_demo;
  const uint8_t* src = blocks.data();
  for (uint32_t lw = 8, lh = 4; ; lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2)) {
    Bytes level(size_t(lw) * lh * 3);
    decode_dxt_level(level.data(), src, lw, lh, 3, IMAGE_DXT1);
    by_demo.insert(by_demo.end(), level.begin(), level.end());
    if (lw == 1 && lh == 1) break;
  }
  EXPECT_EQ(by_demo, r.data);
  // Strict refuses what load_dds refuses.
  Header bc7;
  bc7.dx10 = true;
  bc7.dxgi = 98;
  EXPECT_EQ(D3I_ERR_FORMAT, decode(dds(bc7, Bytes(16)), D3I_STRICT).code);
  EXPECT_EQ(D3I_OK, decode(dds(bc7, Bytes(16))).code);
}

TEST(DdsD3i, RefusalsAndLimits) {
  Header h;
  h.w = h.h = 8;
  h.fourcc = cc("DXT1");
  const Bytes f = dds(h, Bytes(32));
  struct Case {
    const char* name;
    Bytes file;
    uint32_t flags;
    int code;
  };
  Header partial = h;
  partial.caps2 = 0x200 | 0x400 | 0x800;  // a cube map of two faces
  Header odd_cube = h;
  odd_cube.w = 16;
  odd_cube.caps2 = 0xFE00;
  Header bad_mask;
  bad_mask.pf_flags = 0x40;
  bad_mask.bits = 16;
  bad_mask.masks[0] = 0xF0F0;  // not one run of bits
  bad_mask.masks[1] = 0x000F;
  Header wide_mask = bad_mask;
  wide_mask.masks[0] = 0x1F0000;  // past the texel's 16 bits
  Header unknown;
  unknown.fourcc = cc("ETC2");
  Header empty = h;
  empty.w = 0;
  Header volume_array;
  volume_array.dx10 = true;
  volume_array.dxgi = 61;
  volume_array.dimension = 4;
  volume_array.array = 2;
  const Bytes dx10_header = dds(volume_array, {});
  const Case cases[] = {
      {"no signature", Bytes(f.begin() + 1, f.end()), 0, D3I_ERR_FORMAT},
      {"short header", Bytes(f.begin(), f.begin() + 100), 0, D3I_ERR_FORMAT},
      {"short DX10 header", Bytes(dx10_header.begin(), dx10_header.begin() + 140), 0, D3I_ERR_FORMAT},
      {"data cut short", Bytes(f.begin(), f.end() - 1), 0, D3I_ERR_DECODE},
      {"data cut short, decoded", Bytes(f.begin(), f.end() - 1), D3I_DECODE_BLOCKS, D3I_ERR_DECODE},
      {"two faces of a cube", dds(partial, Bytes(64)), 0, D3I_ERR_FORMAT},
      {"a cube of 16 x 8 faces", dds(odd_cube, Bytes(6 * 64)), 0, D3I_ERR_FORMAT},
      {"a mask of two runs", dds(bad_mask, Bytes(32)), 0, D3I_ERR_FORMAT},
      {"a mask past the texel", dds(wide_mask, Bytes(32)), 0, D3I_ERR_FORMAT},
      {"an unknown FourCC", dds(unknown, Bytes(32)), 0, D3I_ERR_FORMAT},
      {"no pixels", dds(empty, Bytes(32)), 0, D3I_ERR_FORMAT},
      {"a volume array", dds(volume_array, Bytes(32)), 0, D3I_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = decode(c.file, c.flags);
    EXPECT_EQ(c.code, r.code);
    EXPECT_EQ(nullptr, r.image.data);
    EXPECT_EQ(0u, r.image.width);
  }
  // The header stage needs no data.
  EXPECT_EQ(D3I_OK, run(dds_d3i_info, Bytes(f.begin(), f.begin() + 128)).code);
  // Limits refuse before anything is allocated: 64 pixels, 256 bytes decoded.
  d3i_options o{};
  o.max_pixels = 63;
  D3iCall call(&o);
  d3i_image image{};
  EXPECT_EQ(D3I_ERR_LIMIT, dds_d3i_decode(f.data(), f.size(), call, &image));
  o.max_pixels = 0;
  o.max_bytes = 255;
  o.flags = D3I_DECODE_BLOCKS;
  D3iCall bytes_call(&o);
  EXPECT_EQ(D3I_ERR_LIMIT, dds_d3i_decode(f.data(), f.size(), bytes_call, &image));
  o.flags = 0;  // the stored blocks are 32 bytes
  D3iCall stored_call(&o);
  EXPECT_EQ(D3I_OK, dds_d3i_decode(f.data(), f.size(), stored_call, &image));
  stored_call.release(image.data);
  // A picture past 2 GiB of output is refused from its header.
  Header huge;
  huge.w = huge.h = 1u << 16;
  huge.dx10 = true;
  huge.dxgi = 10;
  huge.array = 4;
  EXPECT_EQ(D3I_ERR_LIMIT, run(dds_d3i_info, dds(huge, {})).code);
  // The largest sides and depth: a limit, not a wrapped size.
  Header deepest;
  deepest.w = deepest.h = 1u << 24;
  deepest.depth = 1u << 16;
  deepest.dx10 = true;
  deepest.dxgi = 10;
  deepest.dimension = 4;
  EXPECT_EQ(D3I_ERR_LIMIT, run(dds_d3i_info, dds(deepest, {}), D3I_DECODE_BLOCKS, 4, 16).code);
}
