#ifndef VESK_IMAGING_GLUE_TRANSFORM_H
#define VESK_IMAGING_GLUE_TRANSFORM_H
#include "imaging/glue_only.h"
/* Colour normalisation and page-wise geometry for the pixel operations.
 * Conventions as in glue_core.h: trailing error slot (may be NULL), 0 on
 * success and -1 on failure, result images are new references owned by the
 * caller, any thread.
 *
 * Page geometry: an image is a stack of pages when its "page-height" p
 * satisfies 1 <= p < height and divides the height; the pages are the
 * height / p bands of height p from the top. The page-wise functions work on
 * every page alone and join the results top to bottom; a joined result (a
 * fresh copy, never a cached image) carries "page-height" = one result page
 * and "n-pages" = the page count. A single image that carries "page-height"
 * gets it set to its new height. */

#include "imaging/glue_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* To sRGB with the embedded ICC profile when the image has one or is CMYK
 * (by interpretation or guess; libvips' own CMYK profile when none is
 * embedded); otherwise through vips_colourspace, or a plain copy for an image
 * that already has more than 2 bands of RGB, sRGB or multiband data. 16-bit
 * input stays 16-bit (RGB16), so alpha is not cut off by a depth change. */
int vesk_vips_to_srgb(VeskImage* in, VeskImage** out, char** err);

/* Crops the same rectangle (in page coordinates) out of every page. On a
 * stack the rectangle must lie vertically inside one page: "crop outside
 * page bounds" otherwise. */
int vesk_vips_crop_pages(VeskImage* in, VeskImage** out, int left, int top, int width, int height,
                         char** err);

/* Resizes every page to exactly width x height with the given VipsKernel.
 * Images with alpha are resized premultiplied, so transparent pixels do not
 * bleed into their neighbours. "invalid resize target" for a non-positive
 * size or an empty image. */
int vesk_vips_resize_pages(VeskImage* in, VeskImage** out, int width, int height, int kernel, char** err);

/* Rotates every page by a VipsAngle (D90, D180, D270). */
int vesk_vips_rot_pages(VeskImage* in, VeskImage** out, int angle, char** err);

/* Flips every page (VipsDirection: horizontal 0, vertical 1). */
int vesk_vips_flip_pages(VeskImage* in, VeskImage** out, int direction, char** err);

/* Flattens the alpha band onto the 8-bit background (r, g, b). A grey image
 * stays grey when the background is grey and becomes sRGB otherwise; a 16-bit
 * image gets the background scaled to its range. An image without alpha is
 * copied unchanged. */
int vesk_vips_flatten_background(VeskImage* in, VeskImage** out, int r, int g, int b, char** err);

#ifdef __cplusplus
}
#endif

#endif
