#ifndef VESK_IMAGING_GLUE_ANALYZE_H
#define VESK_IMAGING_GLUE_ANALYZE_H
/* Native helpers of image analysis. Conventions as in glue_core.h: trailing
 * error slot (may be NULL), 0 on success and -1 on failure, result images
 * are new references owned by the caller, any thread. */

#include <vips/vips.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Renders the image into a new memory image, so that later reads of it do
 * not run its pipeline again. */
int vesk_vips_copy_memory(VipsImage* in, VipsImage** out, char** err);

/* Box-filter shrink by whole factors (>= 1). */
int vesk_vips_shrink(VipsImage* in, VipsImage** out, int hshrink, int vshrink, char** err);

/* 1 for CMYK pixels, by interpretation or libvips' guess. */
int vesk_image_is_cmyk(VipsImage* in);

#ifdef __cplusplus
}
#endif

#endif
