/*
 * Wraps four libvips calls used in image analysis: rendering an image into a new memory image,
 * borrowing that image's pixel block, testing for CMYK, and building an 8-bit sRGB image from a
 * caller's buffer. Each failing constructor leaves *out NULL, returns -1 and fills the error slot.
 */
#include "imaging/glue_analyze.h"

#include <vips/vips.h>

#include "imaging/glue_error.h"

int vesk_vips_copy_memory(VipsImage* in, VipsImage** out, char** err) {
  *out = NULL;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  *out = vips_image_copy_memory(in);
  if (*out == NULL) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

const void* vesk_image_memory_pixels(VipsImage* in, size_t* len) {
  *len = 0;
  if (in == NULL) return NULL;
  /* A no-op for memory images; anything else would be rendered here. */
  if (vips_image_wio_input(in) != 0) {
    vips_error_clear();
    return NULL;
  }
  /* VIPS_IMAGE_ADDR at (0, 0) is where the block starts, and its size is width x height x bands x
     sample size. For example, a 100 x 50 x 3 UCHAR image gives 15000 bytes. */
  const void* data = VIPS_IMAGE_ADDR(in, 0, 0);
  if (data != NULL) *len = VIPS_IMAGE_SIZEOF_IMAGE(in);
  return data;
}

int vesk_image_is_cmyk(VipsImage* in) {
  if (in == NULL) return 0;
  return vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK ||
         vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_CMYK;
}

int vesk_image_new_srgb8(const void* data, size_t len, int width, int height, int bands, VipsImage** out,
                         char** err) {
  *out = NULL;
  /* Short buffers are refused here. For example, 4 x 2 x 3 needs at least 24 bytes. */
  if (data == NULL || width <= 0 || height <= 0 || bands <= 0 ||
      len < (size_t)width * (size_t)height * (size_t)bands) {
    vesk_set_error(err, "invalid pixel buffer");
    return -1;
  }
  VipsImage* img = vips_image_new_from_memory_copy(data, len, width, height, bands, VIPS_FORMAT_UCHAR);
  if (img == NULL) {
    vesk_take_vips_error(err);
    return -1;
  }
  img->Type = VIPS_INTERPRETATION_sRGB;
  *out = img;
  return 0;
}
