#ifndef VESK_IMAGING_GLUE_CATALOG_H
#define VESK_IMAGING_GLUE_CATALOG_H
#include "imaging/glue_only.h"
/* Native side of the loadable-format catalogue. Conventions as in
 * glue_core.h: the trailing err slot may be NULL and receives a message
 * (vesk_free) on failure. Any thread, after vesk_vips_init. */

#ifdef __cplusplus
extern "C" {
#endif

/* One text per file loader: its nickname, then each non-empty suffix, all
 * separated by tab characters. Abstract classes, blocked loaders, the
 * _buffer/_source/_target variants and loaders without a suffix list are
 * left out. NULL-terminated, free with vesk_strfreev; *count receives the
 * number of texts. Never NULL on success (an empty list has only the NULL). */
char** vesk_vips_list_load_formats(int* count, char** err);

/* The nickname ("jpegload", "gifload") of the loader libvips would pick for
 * the file, or NULL when none would read it; static string. libvips' own
 * lookup reports a type name, which is mapped here. */
const char* vesk_vips_find_load_nickname(const char* path);

#ifdef __cplusplus
}
#endif

#endif
