/* The image library: load_image reads a file into one uniform buffer, choosing a reader by the
 * file name's extension; each reader can also be called by itself. Beside them: decoding from
 * memory or by content, the header alone (read_image_info), a change of component count, and a
 * reason for the last failure. C99 and C++ alike.
 *
 * On IMAGE_OK, *pixels is a buffer from malloc that the caller frees. Raw buffers hold rows from
 * the top of the picture down, no gaps, 8-bit samples in R, G, B, A order. Block-compressed
 * buffers (DDS) hold each level's DXT blocks as stored, largest level first.
 *
 * Files are outside input. Whatever their bytes, a reader stays inside its buffers and answers
 * with a code: pixels a cut-off file does not hold are zero, a run that would pass the end of
 * the picture stops there, and a palette index past the file's table is black. Only regular
 * files are opened: a directory, FIFO or device is IMAGE_ERR_OPEN at once. Files are read, never
 * mapped: one that another program cuts short or rewrites while it is read is IMAGE_ERR_OPEN
 * ("the file changed while it was read"), never a signal. A pixel buffer that cannot be
 * allocated is IMAGE_ERR_DECODE.
 *
 * The work a file can cause is bounded by what it could hold. Refused with IMAGE_ERR_FORMAT
 * before anything is allocated:
 *   - a picture whose buffer would pass 2 GiB (for progressive JPEG, with the coefficients the
 *     library keeps for the whole picture counted in);
 *   - a picture for which the file holds fewer bytes than both a sixteenth of its data stored
 *     raw and the whole of its data at the densest encoding the format allows (run-length
 *     formats: the longest run of a packet; GIF: the longest string an LZW code can stand for;
 *     JPEG: a bit per 8 x 8 block of a Huffman-coded frame, a bit per 16384 blocks of an
 *     arithmetic-coded one; DXT blocks count as raw), unless its buffer is at most 1 MiB;
 *   - a JPEG file of more than 1000 scans.
 * Bytes after a JPEG's end-of-image marker or a GIF's trailer do not count as bytes the file
 * holds. So a file cut short in the ordinary way still reads, down to a sixteenth of its raw
 * data (or its densest encoding, for compressed formats), while a few bytes claiming a huge
 * picture are answered at once. PNG data is judged by libpng itself (a short stream fails to
 * decode). From memory, the buffer's size stands for the file's.
 *
 * Threads: every function may run on many threads at once, on different files or the same one.
 * Out of memory: by default the GIF reader's allocation layer appends a report to "apperror.txt"
 * and ends the program with status 1; set_image_out_of_memory_exits(0) makes every allocation
 * failure an IMAGE_ERR_DECODE instead, with nothing leaked.
 *
 * Programs that load their own assets have image/d3i.h (installed as <dot3image/d3i.h>), which
 * does not need this header. Its equivalents of the names here: d3i_image for ImageInfo,
 * d3i_info_file and d3i_info_memory for read_image_info(_from_memory), d3i_load_memory and
 * d3i_load_file with D3I_STRICT for load_image_from_memory and load_image_by_content, the
 * components option for convert_image_components, d3i_error_text for image_error_text; no
 * d3i_ call ends the program (so nothing stands for set_image_out_of_memory_exits), and d3i_
 * calls choose the reader by content (so nothing stands for image_reader_for). The names here
 * are kept for older callers. Some are generic enough to collide with other libraries' (another
 * image library's headers declare an ImageInfo of their own): a program that includes such
 * headers too includes d3i.h alone, every name of which starts with d3i_ or D3I_. */
#ifndef DOT3IMAGE_IMAGE_H
#define DOT3IMAGE_IMAGE_H

#include <stddef.h>
#include <stdint.h>

/* The public functions: exported from the shared library, and the only names the installed static
 * library leaves global (the library is built with everything else hidden). */
#if defined(DOT3IMAGE_SHARED) && defined(_WIN32)
#if defined(DOT3IMAGE_BUILDING)
#define DOT3IMAGE_API __declspec(dllexport)
#else
#define DOT3IMAGE_API __declspec(dllimport)
#endif
#elif (defined(DOT3IMAGE_SHARED) || defined(DOT3IMAGE_BUILDING)) && !defined(_WIN32)
#define DOT3IMAGE_API __attribute__((visibility("default")))
#else
#define DOT3IMAGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ImageResult {
  IMAGE_OK = 0,
  IMAGE_ERR_OPEN = 1,    /* the file cannot be opened */
  IMAGE_ERR_FORMAT = 2,  /* no reader for the name, or the reader does not accept the content */
  IMAGE_ERR_DECODE = 3   /* the decoding library failed to set up or to decode */
} ImageResult;

/* The format word: compression kind in bits 0-30, bit 31 set when a whole mipmap chain follows. */
#ifdef __cplusplus
constexpr uint32_t IMAGE_RAW = 0;
constexpr uint32_t IMAGE_DXT1 = 1;
constexpr uint32_t IMAGE_DXT3 = 2;
constexpr uint32_t IMAGE_DXT5 = 3;
constexpr uint32_t IMAGE_HAS_MIPMAPS = 0x80000000u;
constexpr uint32_t IMAGE_KIND_MASK = 0x7fffffffu;
#else
#define IMAGE_RAW ((uint32_t)0)
#define IMAGE_DXT1 ((uint32_t)1)
#define IMAGE_DXT3 ((uint32_t)2)
#define IMAGE_DXT5 ((uint32_t)3)
#define IMAGE_HAS_MIPMAPS ((uint32_t)0x80000000u)
#define IMAGE_KIND_MASK ((uint32_t)0x7fffffffu)
#endif

typedef int (*ImageLoader)(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);

/* The reader that load_image would call for this path, or null when the extension names none. */
DOT3IMAGE_API ImageLoader image_reader_for(const char* path);

DOT3IMAGE_API int load_image(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                             uint32_t* components, uint32_t* format);

DOT3IMAGE_API int load_tga(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_pcx(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_bmp(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_jpeg(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                            uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_png(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_gif(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);
DOT3IMAGE_API int load_dds(const char* path, uint8_t** pixels, uint32_t* width, uint32_t* height,
                           uint32_t* components, uint32_t* format);

/* What a file holds, from its headers alone: the values load_image_by_content would give, and
 * the number of mipmap levels in the buffer (1 but for a DDS chain). */
typedef struct ImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t components;
  uint32_t format;
  uint32_t levels;
} ImageInfo;

/* The size, kind and levels of a picture without decoding it, the reader chosen by content as
 * load_image_by_content chooses it. IMAGE_OK when the headers pass every check the reader makes
 * before decoding; data that later proves damaged (or a GIF that goes on to a second image
 * further on than its first) is still refused by the decoder. */
DOT3IMAGE_API int read_image_info(const char* path, ImageInfo* info);
DOT3IMAGE_API int read_image_info_from_memory(const uint8_t* data, size_t size, ImageInfo* info);

/* Decodes a picture held in memory, the reader chosen by the signature bytes of PNG, JPEG, GIF,
 * BMP, DDS and PCX, or TGA by its footer or a header that passes the TGA checks. The data stays
 * the caller's. */
DOT3IMAGE_API int load_image_from_memory(const uint8_t* data, size_t size, uint8_t** pixels,
                                         uint32_t* width, uint32_t* height, uint32_t* components,
                                         uint32_t* format);

/* load_image_from_memory over a file's bytes: the content chooses the reader, whatever the name. */
DOT3IMAGE_API int load_image_by_content(const char* path, uint8_t** pixels, uint32_t* width,
                                        uint32_t* height, uint32_t* components, uint32_t* format);

/* Turns a raw buffer of *components samples per pixel into one of `wanted` (1 to 4) in place,
 * reallocating it: grey from R, G, B as (77 R + 150 G + 29 B + 128) / 256, grey copied to R, G
 * and B, alpha added as 255 or dropped. IMAGE_ERR_FORMAT for counts outside 1 to 4, and
 * IMAGE_ERR_DECODE, with the buffer as it was, when memory runs out. */
DOT3IMAGE_API int convert_image_components(uint8_t** pixels, uint32_t width, uint32_t height,
                                           uint32_t* components, uint32_t wanted);

/* A short reason for the last failure of a call on this thread ("BMP: compression 3 is not
 * read"); empty after a call that succeeded. Messages of libpng and libjpeg land here instead of
 * on standard error for every entry point but the seven load_ readers and load_image. */
DOT3IMAGE_API const char* image_error_text(void);

/* Whether running out of memory in the GIF reader ends the program with the "apperror.txt"
 * report (the default, non-zero) or is answered with IMAGE_ERR_DECODE (0). For the whole process. */
DOT3IMAGE_API void set_image_out_of_memory_exits(int exits);

#ifdef __cplusplus
}
#endif

#endif
