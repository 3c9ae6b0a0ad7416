// The image library: load_image reads a file into one uniform buffer, choosing a reader by the
// file name's extension; each reader can also be called by itself.
//
// On IMAGE_OK, *pixels is a buffer from malloc that the caller frees. Raw buffers hold rows from
// the top of the picture down, no gaps, 8-bit samples in R, G, B, A order. Block-compressed
// buffers (DDS) hold each level's DXT blocks as stored, largest level first.
//
// Files are outside input. Whatever their bytes, a reader stays inside its buffers and answers
// with a code: pixels a cut-off file does not hold are zero, a run that would pass the end of
// the picture stops there, and a palette index past the file's table is black. Only regular
// files are opened: a directory, FIFO or device is IMAGE_ERR_OPEN at once. A pixel buffer that
// cannot be allocated is IMAGE_ERR_DECODE.
//
// The work a file can cause is bounded by what it could hold. Refused with IMAGE_ERR_FORMAT
// before anything is allocated:
//   - a picture whose buffer would pass 2 GiB;
//   - a picture for which the file holds fewer bytes than both a sixteenth of its data stored
//     raw and the whole of its data at the densest encoding the format allows (run-length
//     formats: the longest run of a packet; GIF: the longest string an LZW code can stand for;
//     JPEG: a bit per 8 x 8 block of a Huffman-coded frame; DXT blocks count as raw), unless
//     its buffer is at most 1 MiB.
// So a file cut short in the ordinary way still reads, down to a sixteenth of its raw data (or
// its densest encoding, for compressed formats), while a few bytes claiming a huge picture are
// answered at once. PNG data is judged by libpng itself (a short stream fails to decode).
#pragma once
#include <cstdint>

enum ImageResult : int {
  IMAGE_OK = 0,
  IMAGE_ERR_OPEN = 1,    // the file cannot be opened
  IMAGE_ERR_FORMAT = 2,  // no reader for the name, or the reader does not accept the content
  IMAGE_ERR_DECODE = 3,  // the decoding library failed to set up or to decode
};

// The format word: compression kind in bits 0-30, bit 31 set when a whole mipmap chain follows.
constexpr uint32_t IMAGE_RAW = 0;
constexpr uint32_t IMAGE_DXT1 = 1;
constexpr uint32_t IMAGE_DXT3 = 2;
constexpr uint32_t IMAGE_DXT5 = 3;
constexpr uint32_t IMAGE_HAS_MIPMAPS = 0x80000000u;
constexpr uint32_t IMAGE_KIND_MASK = 0x7fffffffu;

using ImageLoader = int (*)(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                            uint32_t* components, uint32_t* format);

// The reader that load_image would call for this path, or null when the extension names none.
ImageLoader image_reader_for(const char* path);

int load_image(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
               uint32_t* components, uint32_t* format);

int load_tga(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
int load_pcx(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
int load_bmp(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
int load_jpeg(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
              uint32_t* components, uint32_t* format);
int load_png(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
int load_dds(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
             uint32_t* components, uint32_t* format);
