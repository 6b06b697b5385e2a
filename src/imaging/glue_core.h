#ifndef VESK_IMAGING_GLUE_CORE_H
#define VESK_IMAGING_GLUE_CORE_H
/* The native layer's core: every libvips call of the image handle passes
 * through one of these functions. Conventions: the trailing `err` slot may be
 * NULL; on failure it receives a g_malloc'd message (libvips' error text,
 * "vips error" when that is empty, or "out of memory") and libvips' error
 * buffer is cleared. Functions returning int give 0 on success and -1 on
 * failure; constructors return NULL instead. Result images are new references
 * owned by the caller (g_object_unref). All functions may be called from any
 * thread, on images used by one thread at a time. */

#include <stddef.h>
#include <stdint.h>
#include <vips/vips.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts libvips after checking that its ABI is 42 ("ABI mismatch"
 * otherwise), and registers vips_shutdown at process exit. Call once. */
int vesk_vips_init(char** err);

/* Each value >= 0 is applied (memory in MB); a negative value leaves that
 * limit alone. */
void vesk_vips_cache_set_limits(int max_ops, int max_mem_mb, int max_files);

/* Returns free heap memory to the system (malloc_trim on glibc). */
void vesk_malloc_trim(void);

/* Blocks (state 1) or unblocks (0) a libvips operation class and its
 * subclasses by type name or nickname. */
void vesk_vips_block_operation(const char* name, int state);

/* libvips' loader type name for a file ("VipsForeignLoadJpegFile"), or NULL
 * when none would read it (the error buffer is left clear). Static string. */
const char* vesk_find_load(const char* path);

/* Opens an image file through a fresh source, so a file replaced on disk is
 * read anew rather than served from the operation cache. With n != 1 the
 * loader is asked for n pages ("n", -1 = all) and, when it rejects that, the
 * load is retried without "n". autorotate != 0 adds "autorotate". strict != 0
 * makes a truncated or broken stream an error when its pixels are read
 * ("fail_on" truncated) instead of a warning and made-up pixels. Only the
 * header is read here. */
VipsImage* vesk_image_new_from_file(const char* path, int autorotate, int n, int strict, char** err);

/* Reads every pixel of in once (so a strict load reports a damaged stream
 * here, and a random-access load holds its decoded pixels for later use). */
int vesk_image_decode_all(VipsImage* in, char** err);

/* Decodes an encoded image held in memory. The bytes are copied; the copy is
 * attached to the image under "vesk-encoded-buffer" and lives as long as it.
 * NULL data or zero length fails with "empty buffer". */
VipsImage* vesk_image_new_from_buffer(const void* data, size_t len, char** err);

/* 1 when the metadata field exists. */
int vesk_image_has_meta(VipsImage* in, const char* name);

int vesk_image_get_meta_int(VipsImage* in, const char* name, int* out, char** err);

/* Copies an int-array field into a g_malloc'd array (caller g_frees it);
 * an empty field gives *out = NULL and *count = 0. */
int vesk_image_get_array_int(VipsImage* in, const char* name, int** out, int* count, char** err);

/* NULL-terminated field names (free with g_strfreev) and their number. */
char** vesk_image_get_fields(VipsImage* in, int* count);

/* Turns on progress reporting and connects "eval" to veskGoProgress with
 * the given id. Returns the handler id, 0 for a NULL image. */
unsigned long vesk_image_connect_progress(VipsImage* in, uint64_t id);
void vesk_image_disconnect_progress(VipsImage* in, unsigned long handler);

/* Implemented on the C++ side: receives one "eval" percent for an id. May
 * run on a libvips worker thread. */
void veskGoProgress(uint64_t id, int percent);

/* Row streaming for analysis: a region, one prepared row [0, width) x [y, y+1),
 * and the address of pixel (x, y) inside the prepared area. */
VipsRegion* vesk_region_new(VipsImage* in);
int vesk_region_prepare_row(VipsRegion* region, int y, int width, char** err);
VipsPel* vesk_region_addr(VipsRegion* region, int x, int y);

/* Statistics. vesk_vips_min looks at the last band only (alpha) when there
 * is more than one. */
int vesk_vips_avg(VipsImage* in, double* out, char** err);
int vesk_vips_deviate(VipsImage* in, double* out, char** err);
int vesk_vips_min(VipsImage* in, double* out, char** err);
int vesk_vips_hist_find(VipsImage* in, VipsImage** out, int band, char** err);

/* Conversions and geometry. */
int vesk_vips_cast(VipsImage* in, VipsImage** out, int format, char** err);
/* To 8-bit unsigned, shifting 16-bit data down instead of saturating. */
int vesk_vips_cast_uchar(VipsImage* in, VipsImage** out, char** err);
int vesk_vips_colourspace(VipsImage* in, VipsImage** out, int interpretation, char** err);
int vesk_vips_copy(VipsImage* in, VipsImage** out, char** err);
/* Drops the last band when it is alpha; a plain copy otherwise. */
int vesk_vips_remove_alpha(VipsImage* in, VipsImage** out, char** err);
int vesk_vips_flatten_rgb(VipsImage* in, VipsImage** out, double r, double g, double b, char** err);
int vesk_vips_crop(VipsImage* in, VipsImage** out, int left, int top, int width, int height, char** err);
int vesk_vips_extract_area(VipsImage* in, VipsImage** out, int left, int top, int width, int height,
                           char** err);
int vesk_vips_embed(VipsImage* in, VipsImage** out, int x, int y, int width, int height, int extend,
                    char** err);
int vesk_vips_resize(VipsImage* in, VipsImage** out, double hscale, double vscale, int kernel, char** err);
/* Fits into width x height, shrinking or enlarging. */
int vesk_vips_thumbnail(VipsImage* in, VipsImage** out, int width, int height, char** err);

/* Renders the image into a g_malloc'd block (caller g_frees it); NULL on
 * failure. */
void* vesk_vips_write_to_memory(VipsImage* in, size_t* out_len, char** err);

#ifdef __cplusplus
}
#endif

#endif
