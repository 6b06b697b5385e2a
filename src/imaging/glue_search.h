#ifndef VESK_IMAGING_GLUE_SEARCH_H
#define VESK_IMAGING_GLUE_SEARCH_H
#include "imaging/glue_only.h"
/* Native helpers of the perceptual search's scoring. Conventions as in
 * glue_core.h: trailing error slot (may be NULL), 0 on success and -1 on
 * failure, result images are new references owned by the caller. */

#include "imaging/glue_image.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A copy of in without the metadata field `name`; a plain copy when the field
 * is absent. The input (possibly a cached image) is left untouched. */
int vesk_vips_copy_without_field(VeskImage* in, VeskImage** out, const char* name, char** err);

#ifdef __cplusplus
}
#endif

#endif
