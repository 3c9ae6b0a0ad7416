/* d3i: the image library's entry point for programs that load their own assets. C99 and C++.
 *
 * One options struct (all zero, or a null pointer, means the defaults), any byte source (a file,
 * which is read and never mapped; memory; callbacks), a header stage and a decode stage that
 * fill the same d3i_image. Defaults are what a texture loader wants: samples as the file stores
 * them (alpha kept whatever a PNG's bKGD says, no gamma applied, grey stays grey, a palette
 * expanded to RGB or RGBA by its transparency), 8 bits a sample, CMYK and YCCK JPEG converted
 * to RGB.
 *
 * What a host can build on:
 *   - no d3i_ call exits, aborts or prints; libpng's and libjpeg's messages land in
 *     d3i_error_text();
 *   - every failure leaves *image zeroed, answers with a negative D3I_ERR_ code, and leaves a
 *     reason in d3i_error_text();
 *   - a file truncated or rewritten while it is read gives a result code, never a signal;
 *   - an allocation that fails, at any point, gives D3I_ERR_MEMORY with nothing leaked;
 *   - max_pixels and max_bytes refuse a picture before anything is allocated for it;
 *   - every function may run on many threads at once; d3i_error_text() is each thread's own.
 * The allocator in d3i_options serves every allocation of the library's own code that a load
 * keeps or that grows with the picture (the source's bytes, the pixels, the GIF document) and
 * libpng's. Not through it: libjpeg's memory manager (its own malloc), libpng's state under
 * D3I_STRICT, one row of scratch in the GIF and PCX readers, and the small per-thread error text.
 *
 * The d3i_info_ functions read the headers up to the first image data and no further. D3I_OK
 * from them does not promise that the data decodes: the rule that the file must hold enough
 * bytes for the picture it claims needs the whole file, and is checked by the load. */
#ifndef DOT3IMAGE_D3I_H
#define DOT3IMAGE_D3I_H

#include <stddef.h>
#include <stdint.h>

#if defined(DOT3IMAGE_SHARED) && defined(_WIN32)
#if defined(DOT3IMAGE_BUILDING)
#define D3I_API __declspec(dllexport)
#else
#define D3I_API __declspec(dllimport)
#endif
#elif (defined(DOT3IMAGE_SHARED) || defined(DOT3IMAGE_BUILDING)) && !defined(_WIN32)
#define D3I_API __attribute__((visibility("default")))
#else
#define D3I_API
#endif

#define D3I_VERSION_MAJOR 1
#define D3I_VERSION_MINOR 1
#define D3I_VERSION_PATCH 0

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: 0 is success, failures are negative, positive codes are answers that are not
 * failures. */
#define D3I_OK 0
#define D3I_END 1           /* d3i_frames_next: there is no frame after the last */
#define D3I_ERR_OPEN (-1)   /* the file cannot be opened (missing, not a regular file, no right) */
#define D3I_ERR_FORMAT (-2) /* not a format the library reads, or headers it refuses */
#define D3I_ERR_DECODE (-3) /* the data is damaged past reading */
#define D3I_ERR_LIMIT (-4)  /* the picture passes max_pixels, max_bytes or the work the file can hold */
#define D3I_ERR_MEMORY (-5) /* an allocation failed */
#define D3I_ERR_IO (-6)     /* reading failed (a read error, a callback's failure) */
#define D3I_ERR_BUFFER (-7) /* the caller's buffer is too small; nothing was written */
#define D3I_ERR_ARGUMENT (-8) /* a null pointer or an option value out of range */

/* d3i_options.flags */
#define D3I_FLIP_Y 0x1u             /* rows from the bottom of the picture up */
#define D3I_APPLY_ORIENTATION 0x2u  /* the EXIF orientation applied (the picture as it is meant to be seen) */
#define D3I_STRICT 0x4u             /* the pixels, sizes and refusals of the classic load_ readers */
#define D3I_DECODE_BLOCKS 0x8u      /* block-compressed data decoded to samples (not yet: D3I_ERR_FORMAT) */

/* d3i_image.layout: how the file stores its samples. */
#define D3I_LAYOUT_GREY 1
#define D3I_LAYOUT_GREY_ALPHA 2
#define D3I_LAYOUT_PALETTE 3
#define D3I_LAYOUT_RGB 4
#define D3I_LAYOUT_RGBA 5
#define D3I_LAYOUT_CMYK 6
#define D3I_LAYOUT_BLOCKS 7

/* d3i_image.format: samples, or the block compression of the data. Samples are `bits` wide
 * (8, or 16 in native byte order); D3I_RGBA16F samples are half floats. */
#define D3I_RAW 0
#define D3I_BC1 1
#define D3I_BC2 2 /* DXT3 */
#define D3I_BC3 3 /* DXT5 */
#define D3I_BC4 4
#define D3I_BC5 5
#define D3I_BC6H 6 /* unsigned half floats */
#define D3I_BC7 7
#define D3I_BC1_SRGB 17
#define D3I_BC2_SRGB 18
#define D3I_BC3_SRGB 19
#define D3I_BC4_SNORM 20
#define D3I_BC5_SNORM 21
#define D3I_BC6H_SF16 22 /* signed half floats */
#define D3I_BC7_SRGB 23
#define D3I_RGBA16F 32

/* d3i_image.color flags: what the file states about its colour. */
#define D3I_COLOR_SRGB 0x1u  /* an sRGB chunk, or an _SRGB format */
#define D3I_COLOR_GAMMA 0x2u /* a gAMA chunk: gamma holds it */
#define D3I_COLOR_ICC 0x4u   /* an embedded ICC profile */

typedef struct d3i_allocator {
  void* (*alloc)(size_t size, void* user); /* null on failure */
  void (*free)(void* p, void* user);
  void* user;
} d3i_allocator;

typedef struct d3i_options {
  uint32_t struct_size; /* sizeof(d3i_options), or 0 for this version's size */
  uint32_t components;  /* 0: as stored; 1 to 4: grey, grey + alpha, RGB, RGBA */
  uint32_t bits;        /* 0 or 8: 8-bit samples (16-bit files rounded as (v x 255 + 32767) / 65535);
                           16: 16-bit samples where the file has more than 8 */
  uint32_t flags;       /* D3I_FLIP_Y | D3I_APPLY_ORIENTATION | D3I_STRICT | D3I_DECODE_BLOCKS */
  uint64_t max_pixels;  /* 0: no limit but the library's own (2 GiB of output) */
  uint64_t max_bytes;   /* 0: no limit but the library's own (2 GiB of output) */
  /* Null alloc and free: malloc and free. */
  void* (*alloc)(size_t size, void* user);
  void (*free)(void* p, void* user);
  void* user;
  /* A caller's buffer: when not null, level 0 of the picture is written there, buffer_pitch
   * bytes from one row to the next (0: rows packed), and d3i_free leaves it alone. */
  uint8_t* buffer;
  size_t buffer_size;
  size_t buffer_pitch;
} d3i_options;

typedef struct d3i_image {
  uint32_t width, height;
  uint32_t components; /* samples a pixel in data (0 for block data) */
  uint32_t bits;       /* bits a sample in data: 8 or 16 */
  uint32_t format;     /* D3I_RAW, D3I_BC1 ... D3I_RGBA16F */
  uint32_t levels;     /* mipmap levels in data */
  uint32_t depth;      /* 1 but for a volume texture */
  uint32_t faces;      /* 6 for a cube map, else 1 */
  uint32_t layers;     /* array layers, 1 for a plain picture */
  uint32_t layout;     /* D3I_LAYOUT_: how the file stores its samples */
  uint32_t orientation; /* EXIF orientation 1 to 8; 1 when the file states none */
  uint32_t color;      /* D3I_COLOR_ flags */
  float gamma;         /* the file's gAMA value (0.45455 for 1/2.2), 0 when none */
  uint32_t reserved_u32[7];
  size_t row_pitch;    /* bytes from one row to the next of level 0 */
  size_t size;         /* bytes of data: every level, face and layer */
  uint8_t* data;       /* null from the d3i_info_ functions */
  d3i_allocator allocator; /* what data was allocated with; d3i_free frees through it */
  uint32_t owns_data;      /* 0 when data is the caller's buffer */
  uint32_t reserved_u32b[7];
  void* reserved_ptr[4];
} d3i_image;

/* Callbacks over any byte source. read answers the bytes it gave (0 at the end or on an error),
 * skip moves forward by n bytes (0 on success), eof answers non-zero at the end. */
typedef struct d3i_io {
  size_t (*read)(void* user, void* buffer, size_t n);
  int (*skip)(void* user, uint64_t n);
  int (*eof)(void* user);
} d3i_io;

D3I_API int d3i_load_file(const char* path, const d3i_options* options, d3i_image* image);
D3I_API int d3i_load_memory(const void* data, size_t size, const d3i_options* options, d3i_image* image);
D3I_API int d3i_load_io(const d3i_io* io, void* user, const d3i_options* options, d3i_image* image);

D3I_API int d3i_info_file(const char* path, const d3i_options* options, d3i_image* image);
D3I_API int d3i_info_memory(const void* data, size_t size, const d3i_options* options, d3i_image* image);
D3I_API int d3i_info_io(const d3i_io* io, void* user, const d3i_options* options, d3i_image* image);

/* Frees what a load allocated (not a caller's buffer) and zeroes the image. */
D3I_API void d3i_free(d3i_image* image);

/* Where a level of a face of a layer lies in data, and its bytes. */
D3I_API size_t d3i_level_offset(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer);
D3I_API size_t d3i_level_size(const d3i_image* image, uint32_t level, uint32_t face, uint32_t layer);

/* Animation: the frames of a GIF (a still picture gives one frame), each the whole 8-bit RGBA
 * canvas after that frame, with the previous frame's disposal applied first. */
typedef struct d3i_frames d3i_frames;
typedef struct d3i_frame {
  uint32_t width, height; /* the logical screen */
  uint32_t delay_ms;
  uint32_t index;
  const uint8_t* data;    /* owned by the frames object, valid until the next call */
  uint32_t reserved[8];
} d3i_frame;

/* A file or a callback source is read whole at open (the frames object keeps the bytes);
 * d3i_frames_open_memory keeps the caller's pointer: the bytes must stay valid and unchanged
 * until d3i_frames_close. Options: the allocator and limits apply, D3I_FLIP_Y gives each canvas
 * from its bottom row up; components and bits do not apply. The first frame is the picture
 * d3i_load_ gives for the file as RGBA. */
D3I_API int d3i_frames_open_file(const char* path, const d3i_options* options, d3i_frames** frames);
D3I_API int d3i_frames_open_memory(const void* data, size_t size, const d3i_options* options, d3i_frames** frames);
D3I_API int d3i_frames_open_io(const d3i_io* io, void* user, const d3i_options* options, d3i_frames** frames);
/* D3I_OK with the next frame, D3I_END after the last, or a failure. */
D3I_API int d3i_frames_next(d3i_frames* frames, d3i_frame* frame);
/* 0 for "forever", else the number of plays (1 when the file states none). */
D3I_API uint32_t d3i_frames_loop_count(const d3i_frames* frames);
D3I_API void d3i_frames_close(d3i_frames* frames);

/* A short reason for the last failure on this thread; empty after a success, never null. */
D3I_API const char* d3i_error_text(void);
/* "D3I_OK", "D3I_ERR_FORMAT", ...; "unknown" for other values. */
D3I_API const char* d3i_result_name(int result);
/* D3I_VERSION_MAJOR * 10000 + MINOR * 100 + PATCH of the library that runs. */
D3I_API uint32_t d3i_version(void);

#ifdef __cplusplus
}
#endif

#endif
