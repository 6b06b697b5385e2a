#ifndef VESK_IMAGING_GLUE_IMAGE_H
#define VESK_IMAGING_GLUE_IMAGE_H
#include "imaging/glue_only.h"
/* The image handle of the native layer and its header queries. C++ code
 * holds libvips images only as VeskImage pointers and passes them back to
 * vesk_ functions: the struct is complete only inside the glue's C files,
 * which include libvips (the tag is libvips' own, so the glue needs no casts
 * and test fixtures made with libvips pass straight in). Nothing here
 * includes libvips or GLib.
 *
 * Conventions of every glue header: a trailing `char** err` slot may be
 * NULL and receives a message on failure (glue_error.h); functions returning
 * int give 0 on success and -1 on failure; result images are new references
 * the caller releases with vesk_image_unref. Any thread, on images used by
 * one thread at a time. */

#include <stddef.h>

#include "imaging/glue_handles.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One more reference on in, returned; NULL stays NULL. */
VeskImage* vesk_image_ref(VeskImage* in);
/* Drops one reference; NULL is ignored. */
void vesk_image_unref(VeskImage* in);

/* Header fields of a non-NULL image. Format and interpretation are the
 * codes of glue_handles.h; the guess is libvips' reading of the bands and format. */
int vesk_image_width(const VeskImage* in);
int vesk_image_height(const VeskImage* in);
int vesk_image_bands(const VeskImage* in);
int vesk_image_format(const VeskImage* in);
int vesk_image_interpretation(const VeskImage* in);
int vesk_image_guess_interpretation(VeskImage* in);
/* 1 when libvips takes the last band for alpha. */
int vesk_image_hasalpha(VeskImage* in);

/* 1 when the metadata field exists; 0 for a NULL image. */
int vesk_image_has_meta(VeskImage* in, const char* name);

int vesk_image_get_meta_int(VeskImage* in, const char* name, int* out, char** err);

/* Copies an int-array field into a new array (caller vesk_frees it);
 * an empty field gives *out = NULL and *count = 0. */
int vesk_image_get_array_int(VeskImage* in, const char* name, int** out, int* count, char** err);

/* NULL-terminated field names (free with vesk_strfreev) and their number. */
char** vesk_image_get_fields(VeskImage* in, int* count);

/* Borrows a blob field (*data stays valid while the image lives). */
int vesk_image_get_blob(VeskImage* in, const char* name, const void** data, size_t* len, char** err);

void vesk_region_unref(VeskRegion* region);

/* Frees what a vesk_ function allocated: a block, a message, or a
 * NULL-terminated list of texts (vesk_strfreev). NULL is ignored. */
void vesk_free(void* p);
void vesk_strfreev(char** list);

/* Clears libvips' process-wide error buffer. */
void vesk_error_clear(void);

#ifdef __cplusplus
}
#endif

#endif
