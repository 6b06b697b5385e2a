#ifndef VESK_IMAGING_GLUE_ERROR_H
#define VESK_IMAGING_GLUE_ERROR_H
#include "imaging/glue_only.h"
/* The error slot shared by every vesk_ native function: a trailing `char**`
 * that may be NULL. On failure it receives a copy of a message, which the
 * caller frees with vesk_free (C++ callers go through takeCError). */

#ifdef __cplusplus
extern "C" {
#endif

/* Copies libvips' error buffer (or "vips error" when it is empty) into *err
 * and clears the buffer. Call right after the failing libvips call, on the
 * same thread: the buffer is process-wide. The buffer is cleared even when
 * err is NULL. */
void vesk_take_vips_error(char** err);

/* Stores a copy of a fixed message in *err (no-op when err is NULL). Does not
 * touch libvips' error buffer. */
void vesk_set_error(char** err, const char* text);

/* "out of memory". */
void vesk_set_oom(char** err);

#ifdef __cplusplus
}
#endif

#endif
