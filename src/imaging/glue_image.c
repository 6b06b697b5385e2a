/*
 * Implements the header queries and metadata access declared in glue_image.h as thin wrappers over
 * libvips, and checks at build time that the code values of glue_handles.h match libvips' own.
 * Functions that can fail check their arguments, then copy libvips' message into the caller's err
 * slot at once, because the buffer is process-wide. Results are handed to C++ either as copies the
 * caller frees with vesk_free or vesk_strfreev, or as borrowed pointers tied to the image.
 */
#include "imaging/glue_image.h"

#include <string.h>
#include <vips/vips.h>

#include "imaging/glue_error.h"

/* A mismatch stops the build, and the message is the text of our constant's name, so the code to
   correct is named. */
#define VESK_SAME(ours, theirs) _Static_assert((int)(ours) == (int)(theirs), #ours)
VESK_SAME(VESK_FORMAT_UCHAR, VIPS_FORMAT_UCHAR);
VESK_SAME(VESK_FORMAT_CHAR, VIPS_FORMAT_CHAR);
VESK_SAME(VESK_FORMAT_USHORT, VIPS_FORMAT_USHORT);
VESK_SAME(VESK_FORMAT_SHORT, VIPS_FORMAT_SHORT);
VESK_SAME(VESK_FORMAT_UINT, VIPS_FORMAT_UINT);
VESK_SAME(VESK_FORMAT_INT, VIPS_FORMAT_INT);
VESK_SAME(VESK_FORMAT_FLOAT, VIPS_FORMAT_FLOAT);
VESK_SAME(VESK_FORMAT_COMPLEX, VIPS_FORMAT_COMPLEX);
VESK_SAME(VESK_FORMAT_DOUBLE, VIPS_FORMAT_DOUBLE);
VESK_SAME(VESK_FORMAT_DPCOMPLEX, VIPS_FORMAT_DPCOMPLEX);
VESK_SAME(VESK_INTERPRETATION_MULTIBAND, VIPS_INTERPRETATION_MULTIBAND);
VESK_SAME(VESK_INTERPRETATION_B_W, VIPS_INTERPRETATION_B_W);
VESK_SAME(VESK_INTERPRETATION_CMYK, VIPS_INTERPRETATION_CMYK);
VESK_SAME(VESK_INTERPRETATION_RGB, VIPS_INTERPRETATION_RGB);
VESK_SAME(VESK_INTERPRETATION_sRGB, VIPS_INTERPRETATION_sRGB);
VESK_SAME(VESK_INTERPRETATION_RGB16, VIPS_INTERPRETATION_RGB16);
VESK_SAME(VESK_INTERPRETATION_GREY16, VIPS_INTERPRETATION_GREY16);
VESK_SAME(VESK_KERNEL_NEAREST, VIPS_KERNEL_NEAREST);
VESK_SAME(VESK_KERNEL_LINEAR, VIPS_KERNEL_LINEAR);
VESK_SAME(VESK_KERNEL_CUBIC, VIPS_KERNEL_CUBIC);
VESK_SAME(VESK_KERNEL_MITCHELL, VIPS_KERNEL_MITCHELL);
VESK_SAME(VESK_KERNEL_LANCZOS3, VIPS_KERNEL_LANCZOS3);
#if VIPS_MAJOR_VERSION > 8 || (VIPS_MAJOR_VERSION == 8 && VIPS_MINOR_VERSION >= 15)
/* Checked only when libvips defines the MKS kernels (8.15 and later). */
VESK_SAME(VESK_KERNEL_MKS2013, VIPS_KERNEL_MKS2013);
VESK_SAME(VESK_KERNEL_MKS2021, VIPS_KERNEL_MKS2021);
#endif
VESK_SAME(VESK_ANGLE_D90, VIPS_ANGLE_D90);
VESK_SAME(VESK_ANGLE_D180, VIPS_ANGLE_D180);
VESK_SAME(VESK_ANGLE_D270, VIPS_ANGLE_D270);
VESK_SAME(VESK_DIRECTION_HORIZONTAL, VIPS_DIRECTION_HORIZONTAL);
VESK_SAME(VESK_DIRECTION_VERTICAL, VIPS_DIRECTION_VERTICAL);
VESK_SAME(VESK_EXTEND_COPY, VIPS_EXTEND_COPY);
VESK_SAME(VESK_EXTEND_MIRROR, VIPS_EXTEND_MIRROR);

/* NULL passes through, so callers can ref optional images without checking first. */
VeskImage* vesk_image_ref(VeskImage* in) {
  if (in != NULL) g_object_ref(in);
  return in;
}

void vesk_image_unref(VeskImage* in) {
  if (in != NULL) g_object_unref(in);
}

int vesk_image_width(const VeskImage* in) { return vips_image_get_width(in); }
int vesk_image_height(const VeskImage* in) { return vips_image_get_height(in); }
int vesk_image_bands(const VeskImage* in) { return vips_image_get_bands(in); }
int vesk_image_format(const VeskImage* in) { return (int)vips_image_get_format(in); }
int vesk_image_interpretation(const VeskImage* in) { return (int)vips_image_get_interpretation(in); }
int vesk_image_guess_interpretation(VeskImage* in) { return (int)vips_image_guess_interpretation(in); }
int vesk_image_hasalpha(VeskImage* in) { return vips_image_hasalpha(in) ? 1 : 0; }

int vesk_image_has_meta(VipsImage* in, const char* name) {
  if (in == NULL || name == NULL) return 0;
  return vips_image_get_typeof(in, name) != 0 ? 1 : 0;
}

int vesk_image_get_meta_int(VipsImage* in, const char* name, int* out, char** err) {
  if (in == NULL || name == NULL || out == NULL) {
    vesk_set_error(err, "invalid argument");
    return -1;
  }
  /* The error is taken straight after the failing call, before any other libvips call can
     overwrite the shared buffer. */
  if (vips_image_get_int(in, name, out) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

/* Both outputs are reset before the lookup, so every failure path leaves *out NULL and *count 0. */
int vesk_image_get_array_int(VipsImage* in, const char* name, int** out, int* count, char** err) {
  if (in == NULL || name == NULL || out == NULL || count == NULL) {
    vesk_set_error(err, "invalid argument");
    return -1;
  }
  *out = NULL;
  *count = 0;
  int* values = NULL;
  int n = 0;
  if (vips_image_get_array_int(in, name, &values, &n) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  /* An empty field is a success, not an error. */
  if (n <= 0 || values == NULL) return 0;
  /* libvips' array belongs to the image, so it is copied into a block that vesk_free (g_free) can
     release. For example, n = 3 with 4-byte ints copies 12 bytes. */
  int* copy = g_try_malloc((size_t)n * sizeof(int));
  if (copy == NULL) {
    vesk_set_oom(err);
    return -1;
  }
  memcpy(copy, values, (size_t)n * sizeof(int));
  *out = copy;
  *count = n;
  return 0;
}

/* *count is zeroed first, so a NULL image gives NULL and 0. */
char** vesk_image_get_fields(VipsImage* in, int* count) {
  if (count != NULL) *count = 0;
  if (in == NULL) return NULL;
  char** fields = vips_image_get_fields(in);
  /* g_strv_length counts entries up to the terminating NULL. */
  if (count != NULL && fields != NULL) *count = (int)g_strv_length(fields);
  return fields;
}

/* Takes no argument checks of its own and does not copy: *data points into the image's metadata. */
int vesk_image_get_blob(VeskImage* in, const char* name, const void** data, size_t* len, char** err) {
  if (vips_image_get_blob(in, name, data, len) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return 0;
}

void vesk_region_unref(VeskRegion* region) {
  if (region != NULL) g_object_unref(region);
}

void vesk_free(void* p) { g_free(p); }

void vesk_strfreev(char** list) { g_strfreev(list); }

void vesk_error_clear(void) { vips_error_clear(); }
