// The table of formats, and the lookups every entry point makes in it. A new format is a reader
// file of its own (its signature test, decoders and stages) and one row here.
#include "image/formats.h"

#include <strings.h>

#include <cstring>

#include "image/dds_d3i.h"
#include "image/gif_frames.h"
#include "image/pnm.h"

namespace image_detail {

// The d3i_ stages of each reader, defined beside it.
int png_d3i_header(const uint8_t*, size_t, D3iCall&, d3i_image*);
int png_d3i_samples(const uint8_t*, size_t, D3iCall&, d3i_image*);
int jpeg_d3i_header(const uint8_t*, size_t, D3iCall&, d3i_image*);
int jpeg_d3i_samples(const uint8_t*, size_t, D3iCall&, d3i_image*);
int bmp_d3i_info(const uint8_t*, size_t, D3iCall&, d3i_image*);
int bmp_d3i_decode(const uint8_t*, size_t, D3iCall&, d3i_image*);
int pcx_d3i_info(const uint8_t*, size_t, D3iCall&, d3i_image*);
int pcx_d3i_decode(const uint8_t*, size_t, D3iCall&, d3i_image*);
int tga_d3i_info(const uint8_t*, size_t, D3iCall&, d3i_image*);
int tga_d3i_decode(const uint8_t*, size_t, D3iCall&, d3i_image*);

namespace {

bool starts_with(const uint8_t* data, size_t size, const char* signature, size_t length) {
  return size >= length && std::memcmp(data, signature, length) == 0;
}

bool png_signature(const uint8_t* d, size_t size) { return starts_with(d, size, "\x89PNG\r\n\x1a\n", 8); }
bool jpeg_signature(const uint8_t* d, size_t size) { return starts_with(d, size, "\xFF\xD8\xFF", 3); }
bool gif_signature(const uint8_t* d, size_t size) { return starts_with(d, size, "GIF", 3); }
bool bmp_signature(const uint8_t* d, size_t size) { return starts_with(d, size, "BM", 2); }
bool dds_signature(const uint8_t* d, size_t size) { return starts_with(d, size, "DDS ", 4); }
// Binary grey, RGB and arbitrary-tuple maps: "P5", "P6" or "P7" and a blank.
bool pnm_signature(const uint8_t* d, size_t size) {
  return size >= 3 && d[0] == 'P' && (d[1] == '5' || d[1] == '6' || d[1] == '7') &&
         (d[2] == ' ' || d[2] == '\t' || d[2] == '\n' || d[2] == '\r');
}

// TGA's optional footer, a signature of its own (stronger than the PCX header checks). Only a
// file of more than a header and the footer has one.
bool tga_footer(const uint8_t* tail, size_t size, uint64_t source_size) {
  return source_size >= 44 && size >= 18 && std::memcmp(tail + size - 18, "TRUEVISION-XFILE.", 18) == 0;
}

// A PCX header: the ZSoft manufacturer byte, a known version, run-length encoding and a depth
// a PCX file can have.
bool pcx_plausible(const uint8_t* d, size_t size) {
  if (size < 128 || d[0] != 0x0A || d[2] != 1) return false;
  const uint8_t version = d[1], bits = d[3];
  return (version == 0 || (version >= 2 && version <= 5)) && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

// A TGA header whose every field holds a value the format defines.
bool tga_plausible(const uint8_t* d, size_t size) {
  if (size < 18) return false;
  const uint8_t map_type = d[1], type = d[2], map_bits = d[7], depth = d[16];
  const uint16_t map_length = uint16_t(d[5] | (d[6] << 8));
  const uint16_t width = uint16_t(d[12] | (d[13] << 8)), height = uint16_t(d[14] | (d[15] << 8));
  const bool known_type = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool known_depth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (!known_type || !known_depth || width == 0 || height == 0 || (d[17] & 0xC0) != 0) return false;
  if (map_type == 0) return map_length == 0 && (type & 7) != 1;
  return map_type == 1 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32);
}

int decode_png_quietly(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                       uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_png(data, size, LibraryMessages::kErrorTextOnly, pixels, width, height, components, format);
}

int decode_jpeg_quietly(const uint8_t* data, size_t size, uint8_t** pixels, uint32_t* width,
                        uint32_t* height, uint32_t* components, uint32_t* format) {
  return decode_jpeg(data, size, LibraryMessages::kErrorTextOnly, pixels, width, height, components, format);
}

constexpr uint32_t kEveryEntryPoint = kSeenByClassic | kSeenByD3i;

// A header stage that judges whole sources, on a partial one (d3i_info of a file or callbacks,
// a piece at a time): a refusal there may only mean the piece ends inside the headers, so more
// is asked for; the whole source's answer stands.
template <D3iStage stage>
int on_pieces(const uint8_t* data, size_t size, D3iCall& call, d3i_image* image) {
  const int result = stage(data, size, call, image);
  if (result == D3I_OK || result == D3I_ERR_LIMIT || result == D3I_ERR_MEMORY || !call.partial()) return result;
  *image = d3i_image{};
  return kD3iNeedMore;
}

}  // namespace

// Sure signs are tried in row order, then the plausible headers in row order.
const ImageFormat kImageFormats[] = {
    {"PNG", {".png"}, png_signature, nullptr, nullptr, decode_png_quietly, info_png, load_png,
     png_d3i_header, png_d3i_samples, kEveryEntryPoint, true, false},
    {"JPEG", {".jpg", ".jpeg"}, jpeg_signature, nullptr, nullptr, decode_jpeg_quietly, info_jpeg, load_jpeg,
     jpeg_d3i_header, jpeg_d3i_samples, kEveryEntryPoint, false, false},
    {"GIF", {".gif"}, gif_signature, nullptr, nullptr, decode_gif, info_gif, load_gif,
     on_pieces<gif_d3i_info>, gif_d3i_decode, kEveryEntryPoint, false, false},
    {"BMP", {".bmp"}, bmp_signature, nullptr, nullptr, decode_bmp, info_bmp, load_bmp,
     bmp_d3i_info, bmp_d3i_decode, kEveryEntryPoint, true, true},
    {"DDS", {".dds"}, dds_signature, nullptr, nullptr, decode_dds, info_dds, load_dds,
     on_pieces<dds_d3i_info>, dds_d3i_decode, kEveryEntryPoint, true, false},
    {"PCX", {".pcx"}, nullptr, nullptr, pcx_plausible, decode_pcx, info_pcx, load_pcx,
     pcx_d3i_info, pcx_d3i_decode, kEveryEntryPoint, false, false},
    {"TGA", {".tga"}, nullptr, tga_footer, tga_plausible, decode_tga, info_tga, load_tga,
     tga_d3i_info, tga_d3i_decode, kEveryEntryPoint, true, true},
    {"PNM", {".pam", ".ppm", ".pgm"}, pnm_signature, nullptr, nullptr, nullptr, nullptr, nullptr,
     on_pieces<pnm_d3i_info>, pnm_d3i_decode, kSeenByD3i, true, false},
};
const size_t kImageFormatCount = sizeof kImageFormats / sizeof kImageFormats[0];

const ImageFormat* format_by_content(const uint8_t* data, size_t size, const uint8_t* tail, size_t tail_size,
                                     uint64_t source_size, uint32_t seen_by) {
  for (const ImageFormat& f : kImageFormats) {
    if (!(f.seen_by & seen_by)) continue;
    if (f.signature && f.signature(data, size)) return &f;
    if (f.footer && tail && f.footer(tail, tail_size, source_size)) return &f;
  }
  for (const ImageFormat& f : kImageFormats)
    if ((f.seen_by & seen_by) && f.plausible && f.plausible(data, size)) return &f;
  return nullptr;
}

const ImageFormat* format_by_extension(const char* path, uint32_t seen_by) {
  const char* dot = path ? std::strrchr(path, '.') : nullptr;
  if (!dot) return nullptr;
  for (const ImageFormat& f : kImageFormats) {
    if (!(f.seen_by & seen_by)) continue;
    for (const char* e : f.extensions)
      if (e && strcasecmp(dot, e) == 0) return &f;
  }
  return nullptr;
}

const ImageFormat* format_named(const char* name) {
  for (const ImageFormat& f : kImageFormats)
    if (name && std::strcmp(f.name, name) == 0) return &f;
  return nullptr;
}

const ImageFormat* format_of_loader(ImageLoader load) {
  for (const ImageFormat& f : kImageFormats)
    if (load && f.load == load) return &f;
  return nullptr;
}

}  // namespace image_detail
