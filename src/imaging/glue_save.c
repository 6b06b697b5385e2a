#include "imaging/glue_save.h"

#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>
/* mozjpeg's header (the bundled libvips') declares its extension
 * parameters; libjpeg-turbo's does not. */
#if __has_include(<jpeglib.h>)
#include <jpeglib.h> /* after stdio.h: it names FILE */
#ifdef JPEG_C_PARAM_SUPPORTED
#define VESK_MOZJPEG 1
#endif
#endif

#include "imaging/glue_error.h"

#define VESK_ENCODED_BUFFER_KEY "vesk-encoded-buffer"

#if VIPS_MAJOR_VERSION > 8 || (VIPS_MAJOR_VERSION == 8 && VIPS_MINOR_VERSION >= 15)
/* The savers take the keep set themselves (our bits are libvips' own). */
#define VESK_SAVER_KEEPS 1
#define VESK_KEEP_ARG(keep) "keep", (keep)
#else
#define VESK_KEEP_ARG(keep) "strip", (keep) == 0
#endif

#ifndef VESK_SAVER_KEEPS
#define KEEP_EXIF 1
#define KEEP_XMP 2
#define KEEP_IPTC 4
#define KEEP_ICC 8
#define KEEP_OTHER 16

/* The keep category a metadata field belongs to, or 0 for structural fields
 * that every save needs (resolution, orientation, page geometry, ...). */
static int field_category(const char* name) {
  if (strcmp(name, "exif-data") == 0 || strncmp(name, "exif-", 5) == 0 ||
      strcmp(name, "jpeg-thumbnail-data") == 0)
    return KEEP_EXIF;
  if (strcmp(name, "xmp-data") == 0) return KEEP_XMP;
  if (strcmp(name, "iptc-data") == 0) return KEEP_IPTC;
  if (strcmp(name, "icc-profile-data") == 0) return KEEP_ICC;
  if (strncmp(name, "png-comment-", 12) == 0 || strcmp(name, "gif-comment") == 0) return KEEP_OTHER;
  return 0;
}
#endif

/* The image to hand to a saver for a keep set. The result is a new
 * reference. Fields are only removed from a copy: the input may be a load
 * result or a cached operation's output shared with others. */
static VipsImage* keep_view(VipsImage* in, int keep, char** err) {
#ifdef VESK_SAVER_KEEPS
  (void)keep;
  (void)err;
  g_object_ref(in);
  return in;
#else
  int wanted = KEEP_EXIF | KEEP_XMP | KEEP_IPTC | KEEP_ICC | KEEP_OTHER;
  /* The fields go even when stripping: this webpsave ignores "strip". */
  if ((keep & wanted) == wanted) {
    g_object_ref(in);
    return in;
  }
  VipsImage* copy;
  if (vips_copy(in, &copy, NULL) != 0) {
    vesk_take_vips_error(err);
    return NULL;
  }
  gchar** fields = vips_image_get_fields(copy);
  for (gchar** f = fields; f != NULL && *f != NULL; f++) {
    int cat = field_category(*f);
    if (cat != 0 && (keep & cat) == 0) vips_image_remove(copy, *f);
  }
  g_strfreev(fields);
  return copy;
#endif
}

/* Hands the memory target's bytes to the caller as a g_malloc'd block.
 * Reads the "blob" property only: stealing from an ended target crashes in
 * this libvips. */
static void* take_target_bytes(VipsTarget* target, size_t* out_len, char** err) {
  VipsBlob* blob = NULL;
  g_object_get(target, "blob", &blob, NULL);
  if (blob == NULL) {
    vesk_set_error(err, "encoder produced no bytes");
    return NULL;
  }
  size_t len = 0;
  const void* data = vips_area_get_data(VIPS_AREA(blob), &len, NULL, NULL, NULL);
  void* copy = NULL;
  if (data != NULL && len > 0) copy = g_try_malloc(len);
  if (copy == NULL) {
    vips_area_unref(VIPS_AREA(blob));
    if (data == NULL || len == 0)
      vesk_set_error(err, "encoder produced no bytes");
    else
      vesk_set_oom(err);
    return NULL;
  }
  memcpy(copy, data, len);
  vips_area_unref(VIPS_AREA(blob));
  *out_len = len;
  return copy;
}

/* One encoder call on a prepared image and a target. */
typedef int (*save_fn)(VipsImage* in, VipsTarget* target, int keep, const void* params);

/* Runs save on the keep view of in into target; -1 with err set on failure. */
static int save_keep(VipsImage* in, VipsTarget* target, int keep, save_fn save, const void* params,
                     char** err) {
  VipsImage* view = keep_view(in, keep, err);
  if (view == NULL) return -1;
  int rc = save(view, target, keep, params);
  if (rc != 0) vesk_take_vips_error(err);
  g_object_unref(view);
  return rc;
}

/* A file the savers write through, remembering why a write failed: libvips'
 * own file target reports only "write error", which leaves a user with a full
 * disk guessing. */
typedef struct {
  /* Atomic: libvips calls the writer on its own worker threads, whose
   * ordering against ours lies in GLib, out of a race checker's sight. */
  atomic_int fd;
  atomic_int err; /* errno of the first failed write, or 0 */
} FileSink;

static gint64 sink_write(VipsTargetCustom* target, const void* data, gint64 length, void* user) {
  (void)target;
  FileSink* sink = user;
  const int fd = atomic_load(&sink->fd);
  const char* p = data;
  gint64 done = 0;
  while (done < length) {
    ssize_t n = write(fd, p + done, (size_t)(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int none = 0;
      atomic_compare_exchange_strong(&sink->err, &none, n < 0 ? errno : EIO);
      return -1;
    }
    done += n;
  }
  return length;
}

/* Sets *err to "<step> <path>: <reason>", replacing an earlier text. */
static void set_file_error(char** err, const char* step, const char* path, int code) {
  if (err == NULL) return;
  g_free(*err);
  *err = g_strdup_printf("%s %s: %s", step, path, g_strerror(code));
}

static int save_to_file(VipsImage* in, const char* path, int keep, save_fn save, const void* params,
                        char** err) {
  if (in == NULL || path == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_file_error(err, "open", path, errno);
    return -1;
  }
  FileSink sink;
  atomic_store(&sink.fd, fd);
  atomic_store(&sink.err, 0);
  struct stat st;
  const int regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  VipsTargetCustom* target = vips_target_custom_new();
  g_signal_connect(target, "write", G_CALLBACK(sink_write), &sink);
  int rc = save_keep(in, VIPS_TARGET(target), keep, save, params, err);
  g_object_unref(target);
  if (close(fd) != 0 && rc == 0) {
    set_file_error(err, "close", path, errno);
    rc = -1;
  }
  if (rc != 0) {
    /* libvips' own text names neither the file nor the reason. A partial
     * file is of no use to anyone; a device or pipe is not ours to remove. */
    const int write_err = atomic_load(&sink.err);
    if (write_err != 0) set_file_error(err, "write", path, write_err);
    if (regular) unlink(path);
  }
  return rc;
}

static void* save_to_buffer(VipsImage* in, size_t* out_len, int keep, save_fn save, const void* params,
                            char** err) {
  if (out_len != NULL) *out_len = 0;
  if (in == NULL || out_len == NULL) {
    vesk_set_error(err, "image is nil");
    return NULL;
  }
  VipsTarget* target = vips_target_new_to_memory();
  if (target == NULL) {
    vesk_take_vips_error(err);
    return NULL;
  }
  void* out = NULL;
  if (save_keep(in, target, keep, save, params, err) == 0) out = take_target_bytes(target, out_len, err);
  g_object_unref(target);
  return out;
}

/* ---- JPEG ------------------------------------------------------------- */

typedef struct {
  int quality, progressive, subsample_mode;
} jpeg_params;

/* mozjpeg's trellis quantisation, deringing and scan optimisation, with
 * quantisation table 2 under subsampled chroma and the standard table 0 at
 * full chroma, chosen by measurement: the fewest bytes at equal SSIMULACRA2
 * score at every target band, photos and graphics alike. Probes and final
 * encodes share them, so a probe's score describes the file. libjpeg-turbo
 * (Debian's libvips) lacks the options and warns on every encode that sets
 * them. */
static int jpeg_save(VipsImage* in, VipsTarget* target, int keep, const void* params) {
  const jpeg_params* p = params;
#ifdef VESK_MOZJPEG
  const gboolean full_chroma = p->subsample_mode == VIPS_FOREIGN_SUBSAMPLE_OFF ||
                               (p->subsample_mode == VIPS_FOREIGN_SUBSAMPLE_AUTO && p->quality >= 90);
  /* Scan optimisation applies to progressive files only (and warns otherwise). */
  return vips_jpegsave_target(in, target, "Q", p->quality, "interlace", p->progressive ? TRUE : FALSE,
                              "subsample_mode", p->subsample_mode, "optimize_coding", TRUE, "trellis_quant",
                              TRUE, "overshoot_deringing", TRUE, "optimize_scans",
                              p->progressive ? TRUE : FALSE, "quant_table", full_chroma ? 0 : 2,
                              VESK_KEEP_ARG(keep), NULL);
#else
  return vips_jpegsave_target(in, target, "Q", p->quality, "interlace", p->progressive ? TRUE : FALSE,
                              "subsample_mode", p->subsample_mode, "optimize_coding", TRUE,
                              VESK_KEEP_ARG(keep), NULL);
#endif
}

int vesk_vips_jpeg_is_mozjpeg(void) {
#ifdef VESK_MOZJPEG
  return 1;
#else
  return 0;
#endif
}

int vesk_vips_jpegsave(VipsImage* in, const char* path, int quality, int progressive, int subsample_mode,
                       int keep, char** err) {
  jpeg_params p = {quality, progressive, subsample_mode};
  return save_to_file(in, path, keep, jpeg_save, &p, err);
}

void* vesk_vips_jpegsave_buffer(VipsImage* in, size_t* out_len, int quality, int progressive,
                                int subsample_mode, int keep, char** err) {
  jpeg_params p = {quality, progressive, subsample_mode};
  return save_to_buffer(in, out_len, keep, jpeg_save, &p, err);
}

/* ---- WebP ------------------------------------------------------------- */

typedef struct {
  int quality, lossless, near_lossless, effort, drawing;
} webp_params;

static int webp_save(VipsImage* in, VipsTarget* target, int keep, const void* params) {
  const webp_params* p = params;
  VipsForeignWebpPreset preset =
      p->drawing ? VIPS_FOREIGN_WEBP_PRESET_DRAWING : VIPS_FOREIGN_WEBP_PRESET_DEFAULT;
  /* near_lossless would be applied at level Q even to a lossless encode. */
  gboolean near = (p->near_lossless && !p->lossless) ? TRUE : FALSE;
  return vips_webpsave_target(in, target, "Q", p->quality, "lossless", p->lossless ? TRUE : FALSE,
                              "near_lossless", near, "effort", p->effort, "min_size", TRUE, "smart_subsample",
                              TRUE, "preset", preset, VESK_KEEP_ARG(keep), NULL);
}

int vesk_vips_webpsave(VipsImage* in, const char* path, int quality, int lossless, int near_lossless,
                       int effort, int drawing, int keep, char** err) {
  webp_params p = {quality, lossless, near_lossless, effort, drawing};
  return save_to_file(in, path, keep, webp_save, &p, err);
}

void* vesk_vips_webpsave_buffer(VipsImage* in, size_t* out_len, int quality, int lossless, int near_lossless,
                                int effort, int drawing, int keep, char** err) {
  webp_params p = {quality, lossless, near_lossless, effort, drawing};
  return save_to_buffer(in, out_len, keep, webp_save, &p, err);
}

/* ---- AVIF ------------------------------------------------------------- */

typedef struct {
  int quality, effort, lossless;
} avif_params;

static int avif_save(VipsImage* in, VipsTarget* target, int keep, const void* params) {
  const avif_params* p = params;
  if (p->lossless) {
    /* The automatic chroma choice would pick 4:2:0 even for lossless. */
    return vips_heifsave_target(in, target, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", p->quality,
                                "effort", p->effort, "lossless", TRUE, "subsample_mode",
                                VIPS_FOREIGN_SUBSAMPLE_OFF, VESK_KEEP_ARG(keep), NULL);
  }
  return vips_heifsave_target(in, target, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", p->quality,
                              "effort", p->effort, "lossless", FALSE, VESK_KEEP_ARG(keep), NULL);
}

int vesk_vips_avifsave(VipsImage* in, const char* path, int quality, int effort, int lossless, int keep,
                       char** err) {
  avif_params p = {quality, effort, lossless};
  return save_to_file(in, path, keep, avif_save, &p, err);
}

void* vesk_vips_avifsave_buffer(VipsImage* in, size_t* out_len, int quality, int effort, int lossless,
                                int keep, char** err) {
  avif_params p = {quality, effort, lossless};
  return save_to_buffer(in, out_len, keep, avif_save, &p, err);
}

/* ---- PNG and GIF -------------------------------------------------------- */

static int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

typedef struct {
  int palette, compression, filter, bitdepth, quality, effort;
  double dither;
} png_params;

static int png_save(VipsImage* in, VipsTarget* target, int keep, const void* params) {
  const png_params* p = params;
  return vips_pngsave_target(in, target, "palette", p->palette ? TRUE : FALSE, "compression",
                             clamp_int(p->compression, 0, 9), "filter", p->filter, "bitdepth", p->bitdepth,
                             "Q", clamp_int(p->quality, 0, 100), "dither", p->dither, "effort",
                             clamp_int(p->effort, 1, 10), VESK_KEEP_ARG(keep), NULL);
}

int vesk_vips_pngsave(VipsImage* in, const char* path, int palette, int compression, int filter, int bitdepth,
                      int quality, double dither, int effort, int keep, char** err) {
  png_params p = {palette, compression, filter, bitdepth, quality, effort, dither};
  return save_to_file(in, path, keep, png_save, &p, err);
}

void* vesk_vips_pngsave_buffer(VipsImage* in, size_t* out_len, int palette, int compression, int filter,
                               int bitdepth, int quality, double dither, int effort, int keep, char** err) {
  png_params p = {palette, compression, filter, bitdepth, quality, effort, dither};
  return save_to_buffer(in, out_len, keep, png_save, &p, err);
}

typedef struct {
  int bitdepth, effort, keep_duplicates;
  double dither;
} gif_params;

static int gif_save(VipsImage* in, VipsTarget* target, int keep, const void* params) {
  const gif_params* p = params;
#ifdef VESK_SAVER_KEEPS
  return vips_gifsave_target(in, target, "bitdepth", clamp_int(p->bitdepth, 1, 8), "dither", p->dither,
                             "effort", clamp_int(p->effort, 1, 10), "keep_duplicate_frames",
                             p->keep_duplicates ? TRUE : FALSE, VESK_KEEP_ARG(keep), NULL);
#else
  /* This libvips never merges duplicate frames, so there is nothing to ask. */
  return vips_gifsave_target(in, target, "bitdepth", clamp_int(p->bitdepth, 1, 8), "dither", p->dither,
                             "effort", clamp_int(p->effort, 1, 10), VESK_KEEP_ARG(keep), NULL);
#endif
}

int vesk_vips_gifsave(VipsImage* in, const char* path, int bitdepth, double dither, int effort,
                      int keep_duplicates, int keep, char** err) {
  gif_params p = {bitdepth, effort, keep_duplicates, dither};
  return save_to_file(in, path, keep, gif_save, &p, err);
}

int vesk_vips_png_carries_profile(const void* icc, size_t len, int grey) {
  if (icc == NULL || len == 0) return 0;
  /* libpng's own checks decide (header, PCS illuminant, colour space
   * against colour type), so a one-pixel save asks it; and its reader, which
   * drops an iCCP chunk shorter than 92 bytes, as a small profile may
   * compress to. A fresh image, never a cached operation's output shared
   * with others. */
  static const unsigned char zero[3] = {0, 0, 0};
  VipsImage* px = vips_image_new_from_memory_copy(zero, grey ? 1 : 3, 1, 1, grey ? 1 : 3, VIPS_FORMAT_UCHAR);
  if (px == NULL) {
    vips_error_clear();
    return 0;
  }
  px->Type = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  vips_image_set_blob_copy(px, VIPS_META_ICC_NAME, icc, len);
  void* buf = NULL;
  size_t blen = 0;
  int rc = vips_pngsave_buffer(px, &buf, &blen, "compression", 0, NULL);
  g_object_unref(px);
  if (rc != 0) {
    vips_error_clear();
    return 0;
  }
  VipsImage* back = vips_image_new_from_buffer(buf, blen, "", NULL);
  int carried = back != NULL && vips_image_get_typeof(back, VIPS_META_ICC_NAME) != 0;
  if (back != NULL) g_object_unref(back);
  vips_error_clear();
  g_free(buf);
  return carried;
}

/* Largest sample of in over all bands; -1 with err set on failure. */
static int max_sample(VipsImage* in, double* out, char** err) {
  if (vips_max(in, out, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

int vesk_vips_fits_8bit(VipsImage* in, int* fits, char** err) {
  *fits = 0;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  if (in->BandFmt == VIPS_FORMAT_UCHAR || in->BandFmt == VIPS_FORMAT_CHAR) {
    *fits = 1;
    return 0;
  }
  if (in->BandFmt != VIPS_FORMAT_USHORT) return 0;
  /* PNG widens 8-bit k to 16-bit k * 257; these values, and only these,
   * survive the shift down and back. */
  VipsImage* rem = NULL;
  if (vips_remainder_const1(in, &rem, 257, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  double max = 0;
  int rc = max_sample(rem, &max, err);
  g_object_unref(rem);
  if (rc == 0) *fits = max == 0;
  return rc;
}

int vesk_vips_grey_valued(VipsImage* in, int* grey, char** err) {
  *grey = 0;
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return -1;
  }
  if (in->Bands < 3) {
    *grey = 1;
    return 0;
  }
  /* red - green and green - blue, joined, made absolute. */
  VipsImage* t[7] = {NULL};
  double max = 0;
  int rc = -1;
  if (vips_extract_band(in, &t[0], 0, NULL) == 0 && vips_extract_band(in, &t[1], 1, NULL) == 0 &&
      vips_extract_band(in, &t[2], 2, NULL) == 0 && vips_subtract(t[0], t[1], &t[3], NULL) == 0 &&
      vips_subtract(t[1], t[2], &t[4], NULL) == 0 && vips_bandjoin2(t[3], t[4], &t[5], NULL) == 0 &&
      vips_abs(t[5], &t[6], NULL) == 0)
    rc = max_sample(t[6], &max, err);
  else
    vesk_take_vips_error(err);
  for (size_t i = 0; i < G_N_ELEMENTS(t); i++)
    if (t[i] != NULL) g_object_unref(t[i]);
  if (rc == 0) *grey = max == 0;
  return rc;
}

/* ---- palette reduction -------------------------------------------------- */

static gboolean is_16bit(VipsImage* in) {
  return in->BandFmt == VIPS_FORMAT_USHORT || in->BandFmt == VIPS_FORMAT_SHORT ||
         in->Type == VIPS_INTERPRETATION_RGB16 || in->Type == VIPS_INTERPRETATION_GREY16;
}

/* 8-bit input for the palette encoders: they plain-cast 16-bit data, which
 * saturates it to white. A new reference. */
static VipsImage* to_uchar(VipsImage* in) {
  VipsImage* out;
  if (in->BandFmt == VIPS_FORMAT_UCHAR) {
    g_object_ref(in);
    return in;
  }
  if (vips_cast(in, &out, VIPS_FORMAT_UCHAR, "shift", is_16bit(in), NULL) != 0) return NULL;
  return out;
}

/* Decodes bytes produced by a palette encoder, keeping every page; the
 * bytes are owned by the result afterwards (or freed on failure). */
static VipsImage* decode_owned(void* data, size_t len) {
  VipsImage* out = vips_image_new_from_buffer(data, len, "", "n", -1, NULL);
  if (out == NULL) {
    vips_error_clear();
    out = vips_image_new_from_buffer(data, len, "", NULL);
  }
  if (out == NULL) {
    g_free(data);
    return NULL;
  }
  /* The loader reads pixels lazily from the bytes. */
  g_object_set_data_full(G_OBJECT(out), VESK_ENCODED_BUFFER_KEY, data, g_free);
  return out;
}

/* Metadata the GIF round trip loses and that no pixel change invalidates. */
static const char* const carried_fields[] = {"exif-data", "xmp-data", "iptc-data", "icc-profile-data"};

VipsImage* vesk_vips_quantise_ex(VipsImage* in, int bitdepth, int quality, double dither, int effort,
                                 char** err) {
  if (in == NULL) {
    vesk_set_error(err, "image is nil");
    return NULL;
  }
  bitdepth = clamp_int(bitdepth, 1, 8);
  effort = clamp_int(effort, 1, 10);
  int n_pages = 1;
  if (vips_image_get_typeof(in, "n-pages")) {
    if (vips_image_get_int(in, "n-pages", &n_pages) != 0) n_pages = 1;
  }
  int page_height = vips_image_get_page_height(in);
  gboolean single = n_pages <= 1 || page_height >= in->Ysize;
  gboolean png_depth = bitdepth == 1 || bitdepth == 2 || bitdepth == 4 || bitdepth == 8;

  VipsImage* src = to_uchar(in);
  if (src == NULL) {
    vesk_take_vips_error(err);
    return NULL;
  }
  void* data = NULL;
  size_t len = 0;
  int rc;
  if (single && png_depth)
    rc = vips_pngsave_buffer(src, &data, &len, "palette", TRUE, "bitdepth", bitdepth, "Q",
                             clamp_int(quality, 0, 100), "dither", dither, "effort", effort, "compression", 1,
                             NULL);
  else
    rc =
        vips_gifsave_buffer(src, &data, &len, "bitdepth", bitdepth, "dither", dither, "effort", effort, NULL);
  if (rc != 0) {
    vesk_take_vips_error(err);
    g_object_unref(src);
    return NULL;
  }
  VipsImage* decoded = decode_owned(data, len);
  if (decoded == NULL) {
    vesk_take_vips_error(err);
    g_object_unref(src);
    return NULL;
  }

  VipsImage* cur = decoded;
  gboolean palette_fields =
      vips_image_get_typeof(cur, "palette") || vips_image_get_typeof(cur, "palette-bit-depth");
  if (palette_fields || cur->Type != VIPS_INTERPRETATION_sRGB || cur->Bands <= 2) {
    VipsImage* t;
    if (vips_colourspace(cur, &t, VIPS_INTERPRETATION_sRGB, NULL) != 0) goto fail;
    g_object_unref(cur);
    cur = t;
  }
  if (cur->BandFmt != VIPS_FORMAT_UCHAR) {
    VipsImage* t;
    if (vips_cast(cur, &t, VIPS_FORMAT_UCHAR, NULL) != 0) goto fail;
    g_object_unref(cur);
    cur = t;
  }
  {
    VipsImage* t;
    if (vips_copy(cur, &t, NULL) != 0) goto fail;
    g_object_unref(cur);
    cur = t;
  }
  vips_image_remove(cur, "palette");
  vips_image_remove(cur, "palette-bit-depth");
  for (size_t i = 0; i < G_N_ELEMENTS(carried_fields); i++) {
    const char* f = carried_fields[i];
    if (vips_image_get_typeof(src, f) && !vips_image_get_typeof(cur, f)) {
      const void* blob;
      size_t blen;
      if (vips_image_get_blob(src, f, &blob, &blen) == 0) vips_image_set_blob_copy(cur, f, blob, blen);
    }
  }
  g_object_unref(src);
  return cur;

fail:
  vesk_take_vips_error(err);
  g_object_unref(cur);
  g_object_unref(src);
  return NULL;
}
