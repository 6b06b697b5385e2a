#include "imaging/glue_search.h"

#include <vips/vips.h>

#include "imaging/glue_error.h"

int vesk_vips_copy_without_field(VipsImage* in, VipsImage** out, const char* name, char** err) {
  *out = NULL;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  /* Fields are removed from a fresh copy: in may be shared with the
   * operation cache or other handles. */
  if (vips_copy(in, out, NULL) != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  if (name != NULL) vips_image_remove(*out, name);
  return 0;
}
