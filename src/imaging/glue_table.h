#ifndef VESK_IMAGING_GLUE_TABLE_H
#define VESK_IMAGING_GLUE_TABLE_H
/* The native layer is a shared library of its own, loaded at start with its
 * own libvips and GLib kept apart from the rest of the process (a GTK
 * platform theme brings the system's GLib). Its one exported symbol hands out
 * this table of its functions; the program calls nothing else in it. */

#include "imaging/glue_analyze.h"
#include "imaging/glue_catalog.h"
#include "imaging/glue_core.h"
#include "imaging/glue_error.h"
#include "imaging/glue_image.h"
#include "imaging/glue_save.h"
#include "imaging/glue_search.h"
#include "imaging/glue_transform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever an entry is added, removed or changes its signature, so a
 * stale library beside the program is refused instead of called wrongly. */
#define VESK_GLUE_ABI 3

#define VESK_GLUE_FUNCTIONS(X)       \
  X(vesk_image_ref)                  \
  X(vesk_image_unref)                \
  X(vesk_image_width)                \
  X(vesk_image_height)               \
  X(vesk_image_bands)                \
  X(vesk_image_format)               \
  X(vesk_image_interpretation)       \
  X(vesk_image_guess_interpretation) \
  X(vesk_image_hasalpha)             \
  X(vesk_image_has_meta)             \
  X(vesk_image_get_meta_int)         \
  X(vesk_image_get_array_int)        \
  X(vesk_image_get_fields)           \
  X(vesk_image_get_blob)             \
  X(vesk_region_unref)               \
  X(vesk_free)                       \
  X(vesk_strfreev)                   \
  X(vesk_error_clear)                \
  X(vesk_take_vips_error)            \
  X(vesk_vips_init)                  \
  X(vesk_vips_cache_set_limits)      \
  X(vesk_malloc_trim)                \
  X(vesk_vips_version)               \
  X(vesk_vips_concurrency_set)       \
  X(vesk_route_logs)                 \
  X(vesk_set_progress_fn)            \
  X(vesk_vips_block_operation)       \
  X(vesk_find_load)                  \
  X(vesk_image_new_from_file)        \
  X(vesk_image_decode_all)           \
  X(vesk_image_new_sequential)       \
  X(vesk_image_new_from_buffer)      \
  X(vesk_image_connect_progress)     \
  X(vesk_image_disconnect_progress)  \
  X(vesk_region_new)                 \
  X(vesk_region_prepare_row)         \
  X(vesk_region_addr)                \
  X(vesk_vips_avg)                   \
  X(vesk_vips_deviate)               \
  X(vesk_vips_min)                   \
  X(vesk_vips_hist_find)             \
  X(vesk_vips_cast)                  \
  X(vesk_vips_cast_uchar)            \
  X(vesk_vips_colourspace)           \
  X(vesk_vips_copy)                  \
  X(vesk_vips_remove_alpha)          \
  X(vesk_vips_flatten_rgb)           \
  X(vesk_vips_crop)                  \
  X(vesk_vips_extract_area)          \
  X(vesk_vips_embed)                 \
  X(vesk_vips_resize)                \
  X(vesk_vips_thumbnail)             \
  X(vesk_vips_write_to_memory)       \
  X(vesk_vips_copy_memory)           \
  X(vesk_image_new_srgb8)            \
  X(vesk_image_memory_pixels)        \
  X(vesk_image_is_cmyk)              \
  X(vesk_vips_list_load_formats)     \
  X(vesk_vips_find_load_nickname)    \
  X(vesk_vips_jpegsave)              \
  X(vesk_vips_jpegsave_buffer)       \
  X(vesk_vips_jpeg_is_mozjpeg)       \
  X(vesk_vips_webpsave)              \
  X(vesk_vips_webpsave_buffer)       \
  X(vesk_vips_avifsave)              \
  X(vesk_vips_avifsave_buffer)       \
  X(vesk_vips_pngsave)               \
  X(vesk_vips_pngsave_buffer)        \
  X(vesk_vips_gifsave)               \
  X(vesk_vips_png_carries_profile)   \
  X(vesk_vips_fits_8bit)             \
  X(vesk_vips_grey_valued)           \
  X(vesk_vips_quantise_ex)           \
  X(vesk_vips_copy_without_field)    \
  X(vesk_vips_to_srgb)               \
  X(vesk_vips_crop_pages)            \
  X(vesk_vips_resize_pages)          \
  X(vesk_vips_rot_pages)             \
  X(vesk_vips_flip_pages)            \
  X(vesk_vips_flatten_background)

#define VESK_GLUE_MEMBER(name) __typeof__(&name) name;

typedef struct VeskGlueTable {
  unsigned abi;  /* VESK_GLUE_ABI of the library */
  unsigned size; /* sizeof(VeskGlueTable) there */
  VESK_GLUE_FUNCTIONS(VESK_GLUE_MEMBER)
} VeskGlueTable;

#undef VESK_GLUE_MEMBER

/* The library's one export. */
#define VESK_GLUE_TABLE_SYMBOL "vesk_glue_table"
typedef const VeskGlueTable* (*vesk_glue_table_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
