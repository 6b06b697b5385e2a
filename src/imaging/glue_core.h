#ifndef VESK_IMAGING_GLUE_CORE_H
#define VESK_IMAGING_GLUE_CORE_H
#include "imaging/glue_only.h"
/* The native layer's core: every libvips call of the image handle passes
 * through one of these functions. Conventions of glue_image.h; on failure the
 * error slot receives libvips' error text ("vips error" when that is empty,
 * or "out of memory") and libvips' error buffer is cleared. Constructors
 * return NULL on failure. */

#include <stddef.h>
#include <stdint.h>

#include "imaging/glue_image.h"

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

/* libvips' version text ("8.14.1"); static string. */
const char* vesk_vips_version(void);

/* libvips' own worker threads per pipeline. */
void vesk_vips_concurrency_set(int n);

/* Severities of routed log messages: errors and criticals, warnings and
 * messages, the rest (info and debug). */
enum { VESK_LOG_INFO = 0, VESK_LOG_WARNING = 1, VESK_LOG_ERROR = 2 };

/* Receives one log message of the "VIPS" or "vesk" domain (domain and
 * message never NULL) with its VESK_LOG_ severity. */
typedef void (*vesk_log_fn)(const char* domain, int severity, const char* message);

/* Sends every level of the "VIPS" and "vesk" log domains to fn. Call once,
 * before vesk_vips_init. */
void vesk_route_logs(vesk_log_fn fn);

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
VeskImage* vesk_image_new_from_file(const char* path, int autorotate, int n, int strict, char** err);

/* As vesk_image_new_from_file without autorotate and strictness, for one
 * top-to-bottom pass: the loader streams its pixels ("access" sequential)
 * instead of holding the whole decode. *orientation receives the image's
 * orientation tag (1 when it has none). */
VeskImage* vesk_image_new_sequential(const char* path, int n, int* orientation, char** err);

/* Reads every pixel of in once (so a strict load reports a damaged stream
 * here, and a random-access load holds its decoded pixels for later use). */
int vesk_image_decode_all(VeskImage* in, char** err);

/* Decodes an encoded image held in memory. The bytes are copied; the copy is
 * attached to the image under "vesk-encoded-buffer" and lives as long as it.
 * NULL data or zero length fails with "empty buffer". */
VeskImage* vesk_image_new_from_buffer(const void* data, size_t len, char** err);

/* Receives one "eval" percent for the id given at connection. May run on a
 * libvips worker thread. */
typedef void (*vesk_progress_fn)(uint64_t id, int percent);

/* Where every connected image reports; NULL drops the reports. Call before
 * the first connection. */
void vesk_set_progress_fn(vesk_progress_fn fn);

/* Turns on progress reporting and connects "eval" to the progress function
 * with the given id. Returns the handler id, 0 for a NULL image. */
unsigned long vesk_image_connect_progress(VeskImage* in, uint64_t id);
void vesk_image_disconnect_progress(VeskImage* in, unsigned long handler);

/* Row streaming for analysis: a region, one prepared row [0, width) x [y, y+1),
 * and the address of pixel (x, y) inside the prepared area. */
VeskRegion* vesk_region_new(VeskImage* in);
int vesk_region_prepare_row(VeskRegion* region, int y, int width, char** err);
unsigned char* vesk_region_addr(VeskRegion* region, int x, int y);

/* Statistics. vesk_vips_min looks at the last band only (alpha) when there
 * is more than one. */
int vesk_vips_avg(VeskImage* in, double* out, char** err);
int vesk_vips_deviate(VeskImage* in, double* out, char** err);
int vesk_vips_min(VeskImage* in, double* out, char** err);
int vesk_vips_hist_find(VeskImage* in, VeskImage** out, int band, char** err);

/* Conversions and geometry. */
int vesk_vips_cast(VeskImage* in, VeskImage** out, int format, char** err);
/* To 8-bit unsigned, shifting 16-bit data down instead of saturating. */
int vesk_vips_cast_uchar(VeskImage* in, VeskImage** out, char** err);
int vesk_vips_colourspace(VeskImage* in, VeskImage** out, int interpretation, char** err);
int vesk_vips_copy(VeskImage* in, VeskImage** out, char** err);
/* Drops the last band when it is alpha; a plain copy otherwise. */
int vesk_vips_remove_alpha(VeskImage* in, VeskImage** out, char** err);
int vesk_vips_flatten_rgb(VeskImage* in, VeskImage** out, double r, double g, double b, char** err);
int vesk_vips_crop(VeskImage* in, VeskImage** out, int left, int top, int width, int height, char** err);
int vesk_vips_extract_area(VeskImage* in, VeskImage** out, int left, int top, int width, int height,
                           char** err);
int vesk_vips_embed(VeskImage* in, VeskImage** out, int x, int y, int width, int height, int extend,
                    char** err);
int vesk_vips_resize(VeskImage* in, VeskImage** out, double hscale, double vscale, int kernel, char** err);
/* Fits into width x height, shrinking or enlarging. */
int vesk_vips_thumbnail(VeskImage* in, VeskImage** out, int width, int height, char** err);

/* Renders the image into a new block (caller vesk_frees it); NULL on
 * failure. */
void* vesk_vips_write_to_memory(VeskImage* in, size_t* out_len, char** err);

#ifdef __cplusplus
}
#endif

#endif
