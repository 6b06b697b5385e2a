#ifndef VESK_IMAGING_GLUE_ANALYZE_H
#define VESK_IMAGING_GLUE_ANALYZE_H
#include "imaging/glue_only.h"
/* Native helpers of image analysis. Conventions as in glue_core.h: trailing
 * error slot (may be NULL), 0 on success and -1 on failure, result images
 * are new references owned by the caller, any thread. */

#include "imaging/glue_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Renders the image into a new memory image, so that later reads of it do
 * not run its pipeline again. */
int vesk_vips_copy_memory(VeskImage* in, VeskImage** out, char** err);

/* A new sRGB image of 8-bit pixels copied from data (width x height x bands
 * bytes, row-major). */
int vesk_image_new_srgb8(const void* data, size_t len, int width, int height, int bands, VeskImage** out,
                         char** err);

/* The pixels of an image rendered into memory (vesk_vips_copy_memory),
 * borrowed for as long as the image lives: width x height x bands samples,
 * row-major without padding. Only for images the caller owns alone: any
 * other kind is rendered into memory in place. NULL (and *len 0) on
 * failure. */
const void* vesk_image_memory_pixels(VeskImage* in, size_t* len);

/* 1 for CMYK pixels, by interpretation or libvips' guess. */
int vesk_image_is_cmyk(VeskImage* in);

#ifdef __cplusplus
}
#endif

#endif
