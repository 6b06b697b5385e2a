#include "imaging/glue_analyze.h"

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

int vesk_image_is_cmyk(VipsImage* in) {
  if (in == NULL) return 0;
  return vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK ||
         vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_CMYK;
}

int vesk_vips_shrink(VipsImage* in, VipsImage** out, int hshrink, int vshrink, char** err) {
  *out = NULL;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  if (vips_shrink(in, out, (double)hshrink, (double)vshrink, NULL) != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  return 0;
}
