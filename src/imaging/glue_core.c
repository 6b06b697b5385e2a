/*
 * Holds the native side of the image handle: library start-up and limits, log routing, file and
 * buffer loading, progress reports, row regions, statistics and one-in, one-out operations. A file
 * load first goes through a fresh VipsSource, and falls back to the path only when no source
 * loader recognises the file. Both routes retry without "n" when a loader rejects it. Two
 * process-wide pointers, the log sink and the progress function, are set by callers and read from
 * libvips callbacks. Failing calls move libvips' error buffer into the error slot through
 * vesk_take_vips_error, while calls whose failure is expected clear the buffer instead.
 */
#include "imaging/glue_core.h"

#include <stdlib.h>
#include <string.h>
#include <vips/vips.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "imaging/glue_error.h"

/* Compared with libvips' libtool current minus age, which is the major ABI number the loaded
   library reports. */
#define VESK_ABI_VERSION 42
#define VESK_ENCODED_BUFFER_KEY "vesk-encoded-buffer"

static void shutdown_at_exit(void) { vips_shutdown(); }

int vesk_vips_init(char** err) {
  int abi = vips_version(3) - vips_version(5);
  if (abi != VESK_ABI_VERSION) {
    /* Each fact goes out as its own warning before the error is set. The warnings reach route_log
       only when vesk_route_logs ran earlier. */
    g_log("vesk", G_LOG_LEVEL_WARNING, "ABI mismatch");
    g_log("vesk", G_LOG_LEVEL_WARNING, "library has ABI version %d", abi);
    g_log("vesk", G_LOG_LEVEL_WARNING, "application needs ABI version %d", VESK_ABI_VERSION);
    vesk_set_error(err, "ABI mismatch");
    return -1;
  }
  if (VIPS_INIT("vesk") != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  /* Registered only after a successful start, so vips_shutdown is not queued when the start fails. */
  atexit(shutdown_at_exit);
  return 0;
}

void vesk_vips_cache_set_limits(int max_ops, int max_mem_mb, int max_files) {
  if (max_ops >= 0) vips_cache_set_max(max_ops);
  /* Widened to size_t before multiplying, so 4096 MB gives 4294967296 bytes instead of wrapping in
     32-bit unsigned arithmetic. */
  if (max_mem_mb >= 0) vips_cache_set_max_mem((size_t)max_mem_mb * 1048576u);
  if (max_files >= 0) vips_cache_set_max_files(max_files);
}

void vesk_malloc_trim(void) {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

const char* vesk_vips_version(void) { return vips_version_string(); }

void vesk_vips_concurrency_set(int n) { vips_concurrency_set(n); }

/* Set by vesk_route_logs before the handlers are installed, so route_log, its only reader, finds
   it already set. */
static vesk_log_fn log_sink;

static void route_log(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer user) {
  (void)user;
  /* Levels are tested by mask, so flag bits such as G_LOG_FLAG_FATAL do not change the result.
     WARNING combined with FATAL still maps to VESK_LOG_WARNING, and INFO or DEBUG fall through to
     VESK_LOG_INFO. */
  int severity = VESK_LOG_INFO;
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0)
    severity = VESK_LOG_ERROR;
  else if ((level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE)) != 0)
    severity = VESK_LOG_WARNING;
  log_sink(domain != NULL ? domain : "glib", severity, message != NULL ? message : "");
}

void vesk_route_logs(vesk_log_fn fn) {
  log_sink = fn;
  /* Adding the fatal and recursion flags lets the handler receive those messages as well. */
  GLogLevelFlags levels = (GLogLevelFlags)(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  g_log_set_handler("VIPS", levels, route_log, NULL);
  g_log_set_handler("vesk", levels, route_log, NULL);
}

void vesk_vips_block_operation(const char* name, int state) {
  vips_operation_block_set(name, state ? TRUE : FALSE);
}

const char* vesk_find_load(const char* path) {
  const char* name = vips_foreign_find_load(path);
  /* A miss is an answer here rather than an error, so its message is not kept. */
  if (name == NULL) vips_error_clear();
  return name;
}

/* One attempt: a fresh source per attempt, because a failed attempt may
 * have consumed part of it. fail_on is passed always: every loader has it. */
static VipsImage* load_from_source(const char* path, int autorotate, int n, int with_n, VipsFailOn fail_on) {
  VipsSource* source = vips_source_new_from_file(path);
  if (source == NULL) return NULL;
  VipsImage* img;
  /* A variadic option list cannot be built at run time, so each combination of autorotate and n is
     spelled out; "" is the empty option string. */
  if (autorotate && with_n)
    img = vips_image_new_from_source(source, "", "autorotate", TRUE, "n", n, "fail_on", fail_on, NULL);
  else if (autorotate)
    img = vips_image_new_from_source(source, "", "autorotate", TRUE, "fail_on", fail_on, NULL);
  else if (with_n)
    img = vips_image_new_from_source(source, "", "n", n, "fail_on", fail_on, NULL);
  else
    img = vips_image_new_from_source(source, "", "fail_on", fail_on, NULL);
  /* Drops the reference taken when the source was created, whether or not the load succeeded. */
  g_object_unref(source);
  return img;
}

static VipsImage* load_from_path(const char* path, int autorotate, int n, int with_n, VipsFailOn fail_on) {
  if (autorotate && with_n)
    return vips_image_new_from_file(path, "autorotate", TRUE, "n", n, "fail_on", fail_on, NULL);
  if (autorotate) return vips_image_new_from_file(path, "autorotate", TRUE, "fail_on", fail_on, NULL);
  if (with_n) return vips_image_new_from_file(path, "n", n, "fail_on", fail_on, NULL);
  return vips_image_new_from_file(path, "fail_on", fail_on, NULL);
}

/* Whether some loader reads this file through a source. File-only loaders
 * (openexr, for one) go through the path instead. */
static int has_source_loader(const char* path) {
  VipsSource* source = vips_source_new_from_file(path);
  if (source == NULL) {
    vips_error_clear();
    return 0;
  }
  /* This probe uses a source of its own, released at once. The message of a miss is cleared so it
     does not join the load's error text. */
  int found = vips_foreign_find_load_source(source) != NULL;
  g_object_unref(source);
  if (!found) vips_error_clear();
  return found;
}

typedef VipsImage* (*loader_fn)(const char* path, int autorotate, int n, int with_n, VipsFailOn fail_on);

static VipsImage* load_with_retry(loader_fn load, const char* path, int autorotate, int n,
                                  VipsFailOn fail_on) {
  /* With n == 1 the code goes straight to a load without "n"; any other n is tried with the option
     first. For n = -1 against a loader lacking the option, the first call fails and the second
     loads as if no n had been asked. */
  if (n != 1) {
    VipsImage* img = load(path, autorotate, n, 1, fail_on);
    if (img != NULL) return img;
    /* Loaders without an "n" option reject it: retry without. */
    vips_error_clear();
  }
  return load(path, autorotate, n, 0, fail_on);
}

VipsImage* vesk_image_new_from_file(const char* path, int autorotate, int n, int strict, char** err) {
  if (path == NULL || path[0] == '\0') {
    vesk_set_error(err, "path is empty");
    return NULL;
  }
  /* strict maps to fail_on truncated, and anything else to fail_on none. Both routes and both
     retries use the same value. */
  VipsFailOn fail_on = strict ? VIPS_FAIL_ON_TRUNCATED : VIPS_FAIL_ON_NONE;
  VipsImage* img = load_with_retry(load_from_source, path, autorotate, n, fail_on);
  /* Only when no loader reads this file through a source (the error then is
   * "not in a known format") is the path tried: a real decoding error of a
   * source loader is reported as it is. */
  if (img == NULL && !has_source_loader(path)) {
    /* Removes the source attempt's messages, so the error reported belongs to the path attempt
       alone. */
    vips_error_clear();
    img = load_with_retry(load_from_path, path, autorotate, n, fail_on);
  }
  if (img == NULL) vesk_take_vips_error(err);
  return img;
}

static VipsImage* load_sequential(const char* path, int n, int with_n) {
  VipsSource* source = vips_source_new_from_file(path);
  if (source == NULL) return NULL;
  VipsImage* img;
  if (with_n)
    img = vips_image_new_from_source(source, "", "n", n, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                     VIPS_FAIL_ON_NONE, NULL);
  else
    img = vips_image_new_from_source(source, "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                     VIPS_FAIL_ON_NONE, NULL);
  g_object_unref(source);
  return img;
}

VipsImage* vesk_image_new_sequential(const char* path, int n, int* orientation, char** err) {
  if (path == NULL || path[0] == '\0') {
    vesk_set_error(err, "path is empty");
    return NULL;
  }
  VipsImage* img = NULL;
  /* This is the same retry as load_with_retry, written inline: the first failure's text is cleared
     before the call without "n". */
  if (n != 1) {
    img = load_sequential(path, n, 1);
    if (img == NULL) vips_error_clear();
  }
  if (img == NULL) img = load_sequential(path, n, 0);
  if (img == NULL) {
    vesk_take_vips_error(err);
    return NULL;
  }
  /* The orientation is only read, not applied. No autorotate option is passed, so rotation is left
     to the caller. */
  if (orientation != NULL) *orientation = vips_image_get_orientation(img);
  return img;
}

int vesk_image_decode_all(VipsImage* in, char** err) {
  double mean;
  /* The mean itself is discarded; computing it forces every pixel through the decoder. */
  if (vips_avg(in, &mean, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  /* Warnings of a decode that succeeded (a JPEG's "extraneous bytes", say)
   * stay in the error buffer; left there, they would be read as the cause of
   * some later, unrelated failure. */
  vips_error_clear();
  return 0;
}

VipsImage* vesk_image_new_from_buffer(const void* data, size_t len, char** err) {
  if (data == NULL || len == 0) {
    vesk_set_error(err, "empty buffer");
    return NULL;
  }
  /* g_try_malloc returns NULL instead of aborting, so a huge len ends as "out of memory". */
  void* copy = g_try_malloc(len);
  if (copy == NULL) {
    vesk_set_oom(err);
    return NULL;
  }
  memcpy(copy, data, len);
  VipsImage* img = vips_image_new_from_buffer(copy, len, "", NULL);
  if (img == NULL) {
    vesk_take_vips_error(err);
    g_free(copy);
    return NULL;
  }
  /* The loader reads pixels lazily from the copy: tie its life to the
   * image's. */
  g_object_set_data_full(G_OBJECT(img), VESK_ENCODED_BUFFER_KEY, copy, g_free);
  return img;
}

/* Atomic because progress_eval may read it on a libvips worker thread while another thread sets
   it. */
static _Atomic(vesk_progress_fn) progress_fn;

void vesk_set_progress_fn(vesk_progress_fn fn) { progress_fn = fn; }

static void progress_eval(VipsImage* image, VipsProgress* progress, gpointer user) {
  (void)image;
  /* Loaded once, so the NULL test and the call use the same value. */
  vesk_progress_fn fn = progress_fn;
  if (progress == NULL || fn == NULL) return;
  /* The id travels in the signal's user pointer and is unpacked here. */
  fn((uint64_t)(uintptr_t)user, progress->percent);
}

unsigned long vesk_image_connect_progress(VipsImage* in, uint64_t id) {
  if (in == NULL) return 0;
  /* Without this flag libvips emits no "eval" signals for the image. */
  vips_image_set_progress(in, TRUE);
  return g_signal_connect(in, "eval", G_CALLBACK(progress_eval), (gpointer)(uintptr_t)id);
}

void vesk_image_disconnect_progress(VipsImage* in, unsigned long handler) {
  if (in != NULL && handler != 0) g_signal_handler_disconnect(in, handler);
}

VipsRegion* vesk_region_new(VipsImage* in) { return in != NULL ? vips_region_new(in) : NULL; }

int vesk_region_prepare_row(VipsRegion* region, int y, int width, char** err) {
  /* Prepares one row starting at column 0. For example, y = 5 and width = 640 prepare the
     rectangle (0, 5, 640, 1). */
  VipsRect r = {0, y, width, 1};
  if (vips_region_prepare(region, &r) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

/* The address is valid only inside the area last prepared on this region. */
VipsPel* vesk_region_addr(VipsRegion* region, int x, int y) { return VIPS_REGION_ADDR(region, x, y); }

/* Every operation's guard against a NULL input image. */
#define VESK_CHECK_IN()                    \
  do {                                     \
    if (in == NULL) {                      \
      vesk_set_error(err, "image is nil"); \
      return -1;                           \
    }                                      \
  } while (0)

int vesk_vips_avg(VipsImage* in, double* out, char** err) {
  VESK_CHECK_IN();
  if (vips_avg(in, out, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

int vesk_vips_deviate(VipsImage* in, double* out, char** err) {
  VESK_CHECK_IN();
  if (vips_deviate(in, out, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

int vesk_vips_min(VipsImage* in, double* out, char** err) {
  VESK_CHECK_IN();
  VipsImage* band = NULL;
  VipsImage* src = in;
  /* With several bands only the last one is measured. For example, a 4-band image yields band 3. */
  if (in->Bands > 1) {
    if (vips_extract_band(in, &band, in->Bands - 1, NULL) != 0) {
      vesk_take_vips_error(err);
      return -1;
    }
    src = band;
  }
  int rc = vips_min(src, out, NULL);
  if (rc != 0) vesk_take_vips_error(err);
  /* The extracted band is released on success and failure alike, after the error has been taken. */
  if (band != NULL) g_object_unref(band);
  return rc != 0 ? -1 : 0;
}

/* The shape of every one-in, one-out wrapper: run, and on failure fill the
 * error slot and leave *out NULL. */
#define VESK_FINISH(call)        \
  do {                           \
    *out = NULL;                 \
    if ((call) != 0) {           \
      vesk_take_vips_error(err); \
      *out = NULL;               \
      return -1;                 \
    }                            \
    return 0;                    \
  } while (0)

int vesk_vips_hist_find(VipsImage* in, VipsImage** out, int band, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_hist_find(in, out, "band", band, NULL));
}

int vesk_vips_cast(VipsImage* in, VipsImage** out, int format, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_cast(in, out, (VipsBandFormat)format, NULL));
}

int vesk_vips_cast_uchar(VipsImage* in, VipsImage** out, char** err) {
  VESK_CHECK_IN();
  VipsBandFormat f = vips_image_get_format(in);
  VipsInterpretation i = vips_image_get_interpretation(in);
  /* 16-bit input is shifted right by 8 bits instead of clipped. For example, 40000 becomes 156,
     where a plain cast would give 255. */
  gboolean shift = f == VIPS_FORMAT_USHORT || f == VIPS_FORMAT_SHORT || i == VIPS_INTERPRETATION_RGB16 ||
                   i == VIPS_INTERPRETATION_GREY16;
  if (shift) VESK_FINISH(vips_cast(in, out, VIPS_FORMAT_UCHAR, "shift", TRUE, NULL));
  VESK_FINISH(vips_cast(in, out, VIPS_FORMAT_UCHAR, NULL));
}

int vesk_vips_colourspace(VipsImage* in, VipsImage** out, int interpretation, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_colourspace(in, out, (VipsInterpretation)interpretation, NULL));
}

int vesk_vips_copy(VipsImage* in, VipsImage** out, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_copy(in, out, NULL));
}

int vesk_vips_remove_alpha(VipsImage* in, VipsImage** out, char** err) {
  VESK_CHECK_IN();
  int bands = vips_image_get_bands(in);
  /* Keeps bands 0 to bands - 2, so a 4-band image with alpha gives n = 3. Without alpha a copy is
     returned, so the caller always gets a new reference. */
  if (vips_image_hasalpha(in) && bands > 1) VESK_FINISH(vips_extract_band(in, out, 0, "n", bands - 1, NULL));
  VESK_FINISH(vips_copy(in, out, NULL));
}

int vesk_vips_flatten_rgb(VipsImage* in, VipsImage** out, double r, double g, double b, char** err) {
  VESK_CHECK_IN();
  double bg[3] = {r, g, b};
  VipsArrayDouble* background = vips_array_double_new(bg, 3);
  *out = NULL;
  int rc = vips_flatten(in, out, "background", background, NULL);
  /* The local reference to the background array is dropped right after the call, on success or
     failure. */
  vips_area_unref(VIPS_AREA(background));
  if (rc != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  return 0;
}

int vesk_vips_crop(VipsImage* in, VipsImage** out, int left, int top, int width, int height, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_crop(in, out, left, top, width, height, NULL));
}

int vesk_vips_extract_area(VipsImage* in, VipsImage** out, int left, int top, int width, int height,
                           char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_extract_area(in, out, left, top, width, height, NULL));
}

int vesk_vips_embed(VipsImage* in, VipsImage** out, int x, int y, int width, int height, int extend,
                    char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_embed(in, out, x, y, width, height, "extend", (VipsExtend)extend, NULL));
}

int vesk_vips_resize(VipsImage* in, VipsImage** out, double hscale, double vscale, int kernel, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_resize(in, out, hscale, "vscale", vscale, "kernel", (VipsKernel)kernel, NULL));
}

int vesk_vips_thumbnail(VipsImage* in, VipsImage** out, int width, int height, char** err) {
  VESK_CHECK_IN();
  VESK_FINISH(vips_thumbnail_image(in, out, width, "height", height, "size", VIPS_SIZE_BOTH, NULL));
}

void* vesk_vips_write_to_memory(VipsImage* in, size_t* out_len, char** err) {
  /* The length is zeroed first, so every failure path leaves it at 0. */
  if (out_len != NULL) *out_len = 0;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return NULL;
  }
  size_t len = 0;
  void* data = vips_image_write_to_memory(in, &len);
  if (data == NULL) {
    vesk_take_vips_error(err);
    return NULL;
  }
  if (out_len != NULL) *out_len = len;
  return data;
}
