#ifndef VESK_IMAGING_GLUE_SAVE_H
#define VESK_IMAGING_GLUE_SAVE_H
#include "imaging/glue_only.h"
/* The native encoders and palette reduction. Conventions of glue_core.h: the
 * trailing `err` slot may be NULL and receives a message (vesk_free) on
 * failure; int functions return 0 / -1.
 *
 * `keep` is a metadata bit set: 1 EXIF, 2 XMP, 4 IPTC, 8 ICC, 16 other
 * metadata, 32 gain map. 0 strips everything; otherwise the fields of the
 * categories left out are deleted from a copy before saving (this libvips has
 * no "keep" option). Note that jpegsave, webpsave and heifsave still write a
 * minimal EXIF block of their own whenever they do not strip.
 *
 * File variants write through a file target; buffer variants return a
 * new block the caller frees with vesk_free, or NULL on failure. */

#include <stddef.h>

#include "imaging/glue_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The full set of keep bits. */
#define VESK_KEEP_ALL 63

/* subsample_mode: libvips' VipsForeignSubsample (0 auto, 1 on, 2 off).
 * Huffman tables are always optimised. */
/* 1 when JPEG is written by mozjpeg (trellis quantisation and its tables),
 * whose qualities sit a little lower on the perceptual scale than
 * libjpeg-turbo's. */
int vesk_vips_jpeg_is_mozjpeg(void);

int vesk_vips_jpegsave(VeskImage* in, const char* path, int quality, int progressive, int subsample_mode,
                       int keep, char** err);
void* vesk_vips_jpegsave_buffer(VeskImage* in, size_t* out_len, int quality, int progressive,
                                int subsample_mode, int keep, char** err);

/* Always "min_size" and smart subsampling; "near_lossless" only applies
 * without lossless (libvips would otherwise apply it to a lossless encode);
 * drawing != 0 selects the drawing preset. */
int vesk_vips_webpsave(VeskImage* in, const char* path, int quality, int lossless, int near_lossless,
                       int effort, int drawing, int keep, char** err);
void* vesk_vips_webpsave_buffer(VeskImage* in, size_t* out_len, int quality, int lossless, int near_lossless,
                                int effort, int drawing, int keep, char** err);

/* AV1 in HEIF. Lossless also turns chroma subsampling off (4:4:4). */
int vesk_vips_avifsave(VeskImage* in, const char* path, int quality, int effort, int lossless, int keep,
                       char** err);
void* vesk_vips_avifsave_buffer(VeskImage* in, size_t* out_len, int quality, int effort, int lossless,
                                int keep, char** err);

/* filter: libvips' VipsForeignPngFilter flags; dither 0..1. The caller
 * gives 8-bit input whenever palette is set or bitdepth <= 8. */
int vesk_vips_pngsave(VeskImage* in, const char* path, int palette, int compression, int filter, int bitdepth,
                      int quality, double dither, int effort, int keep, char** err);
void* vesk_vips_pngsave_buffer(VeskImage* in, size_t* out_len, int palette, int compression, int filter,
                               int bitdepth, int quality, double dither, int effort, int keep, char** err);

/* bitdepth is clamped to 1..8, effort to 1..10. keep_duplicates != 0 writes
 * every frame; otherwise a frame equal to the one before merges into it
 * (its delay added) where libvips can do so (8.15 and later). */
int vesk_vips_gifsave(VeskImage* in, const char* path, int bitdepth, double dither, int effort,
                      int keep_duplicates, int keep, char** err);

/* 1 when libpng writes this ICC profile into a PNG of grey (grey != 0) or
 * colour (RGB or palette) pixels and reads it back, else 0: it refuses
 * profiles whose colour space does not match the colour type, some headers
 * (a PCS illuminant other than D50, for one) outright, and on reading a
 * profile that compresses very small. */
int vesk_vips_png_carries_profile(const void* icc, size_t len, int grey);

/* *fits = 1 when every sample survives a round trip through 8 bits: 8-bit
 * images, and 16-bit unsigned ones whose samples are all multiples of 257. */
int vesk_vips_fits_8bit(VeskImage* in, int* fits, char** err);

/* *grey = 1 when red, green and blue are equal in every pixel (always for
 * images of fewer than 3 bands). */
int vesk_vips_grey_valued(VeskImage* in, int* grey, char** err);

/* Reduces the image to a palette of at most 2^bitdepth colours by encoding
 * it as palette PNG (one page, depth 1, 2, 4 or 8) or GIF (otherwise) and
 * decoding it again. The result is an ordinary 8-bit sRGB image (3 or 4
 * bands) with no palette fields; 16-bit input is shifted down first. Page
 * geometry is kept. */
VeskImage* vesk_vips_quantise_ex(VeskImage* in, int bitdepth, int quality, double dither, int effort,
                                 char** err);

#ifdef __cplusplus
}
#endif

#endif
