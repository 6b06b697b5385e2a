#include "imaging/glue_transform.h"

#include <vips/vips.h>

#include "imaging/glue_error.h"

#define VESK_CHECK_IN()                    \
  do {                                     \
    if (in == NULL || out == NULL) {       \
      vesk_set_error(err, "image is nil"); \
      return -1;                           \
    }                                      \
    *out = NULL;                           \
  } while (0)

static void unref_all(VipsImage** images, int n) {
  for (int i = 0; i < n; i++)
    if (images[i] != NULL) g_object_unref(images[i]);
}

static int is_sixteen_bit(VipsImage* in) {
  VipsBandFormat f = vips_image_get_format(in);
  VipsInterpretation i = vips_image_get_interpretation(in);
  return f == VIPS_FORMAT_USHORT || f == VIPS_FORMAT_SHORT || i == VIPS_INTERPRETATION_RGB16 ||
         i == VIPS_INTERPRETATION_GREY16;
}

static int is_cmyk(VipsImage* in) {
  return vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK ||
         vips_image_guess_interpretation(in) == VIPS_INTERPRETATION_CMYK;
}

/* Already colour data that vips_colourspace would leave alone or mangle. */
static int is_rgb_like(VipsImage* in) {
  VipsInterpretation i = vips_image_get_interpretation(in);
  return vips_image_get_bands(in) > 2 && (i == VIPS_INTERPRETATION_MULTIBAND ||
                                          i == VIPS_INTERPRETATION_RGB || i == VIPS_INTERPRETATION_sRGB);
}

int vesk_vips_to_srgb(VipsImage* in, VipsImage** out, char** err) {
  VESK_CHECK_IN();
  int has_profile = vips_image_get_typeof(in, VIPS_META_ICC_NAME) != 0;
  int cmyk = is_cmyk(in);
  if (has_profile || cmyk) {
    /* 8.14 plain-casts the alpha band when the transform lowers the depth,
     * which saturates 16-bit alpha: keep 16-bit data 16-bit. */
    int depth = is_sixteen_bit(in) ? 16 : 8;
    if (vips_icc_transform(in, out, "srgb", "embedded", TRUE, "depth", depth, NULL) == 0) return 0;
    *out = NULL;
    vips_error_clear();
  }
  int rc;
  if (!cmyk && is_rgb_like(in))
    rc = vips_copy(in, out, NULL);
  else
    rc = vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, NULL);
  if (rc != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  return 0;
}

/* ---- page geometry ------------------------------------------------------ */

/* The page height of a stack, or the full height when in is no stack. */
static int stack_page_height(VipsImage* in) {
  /* vips_image_get_page_height applies exactly the splitting rule: a
   * "page-height" in 1 .. height that divides the height. */
  return vips_image_get_page_height(in);
}

/* A fresh copy of img marked as a stack, so the (possibly cached) join is
 * never modified. Takes over img's reference. */
static int mark_stack(VipsImage* img, VipsImage** out, int page_height, int n_pages, char** err) {
  int rc = vips_copy(img, out, NULL);
  g_object_unref(img);
  if (rc != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  vips_image_set_int(*out, VIPS_META_PAGE_HEIGHT, page_height);
  vips_image_set_int(*out, VIPS_META_N_PAGES, n_pages);
  return 0;
}

/* A single result: a "page-height" it inherited describes the old height, so
 * a copy gets the new one. Takes over img's reference. */
static int finish_single(VipsImage* img, VipsImage** out, char** err) {
  if (vips_image_get_typeof(img, VIPS_META_PAGE_HEIGHT) == 0) {
    *out = img;
    return 0;
  }
  int rc = vips_copy(img, out, NULL);
  g_object_unref(img);
  if (rc != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  vips_image_set_int(*out, VIPS_META_PAGE_HEIGHT, vips_image_get_height(*out));
  return 0;
}

typedef int (*page_op)(VipsImage* page, VipsImage** out, const void* arg);

/* Applies op to each of the n pages of height page_height, joins the results
 * top to bottom and marks the join. libvips errors reach err. */
static int map_pages(VipsImage* in, int page_height, int n, page_op op, const void* arg, VipsImage** out,
                     char** err) {
  VipsImage** pages = g_try_new0(VipsImage*, n);
  if (pages == NULL) {
    vesk_set_oom(err);
    return -1;
  }
  int width = vips_image_get_width(in);
  int rc = 0;
  for (int i = 0; i < n && rc == 0; i++) {
    VipsImage* page = NULL;
    rc = vips_extract_area(in, &page, 0, i * page_height, width, page_height, NULL);
    if (rc == 0) {
      rc = op(page, &pages[i], arg);
      g_object_unref(page);
      if (rc != 0) pages[i] = NULL;
    }
  }
  VipsImage* joined = NULL;
  if (rc == 0) rc = vips_arrayjoin(pages, &joined, n, "across", 1, NULL);
  int result_page_height = rc == 0 ? vips_image_get_height(pages[0]) : 0;
  unref_all(pages, n);
  g_free(pages);
  if (rc != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return mark_stack(joined, out, result_page_height, n, err);
}

/* ---- crop --------------------------------------------------------------- */

typedef struct {
  int left, top, width, height;
} rect_arg;

static int crop_op(VipsImage* page, VipsImage** out, const void* arg) {
  const rect_arg* r = arg;
  return vips_crop(page, out, r->left, r->top, r->width, r->height, NULL);
}

int vesk_vips_crop_pages(VipsImage* in, VipsImage** out, int left, int top, int width, int height,
                         char** err) {
  VESK_CHECK_IN();
  int full = vips_image_get_height(in);
  int page_height = stack_page_height(in);
  if (page_height < full) {
    if (top < 0 || height <= 0 || height > page_height - top) {
      vesk_set_error(err, "crop outside page bounds");
      return -1;
    }
    rect_arg r = {left, top, width, height};
    return map_pages(in, page_height, full / page_height, crop_op, &r, out, err);
  }
  VipsImage* cropped = NULL;
  if (vips_crop(in, &cropped, left, top, width, height, NULL) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return finish_single(cropped, out, err);
}

/* ---- resize ------------------------------------------------------------- */

typedef struct {
  int width, height;
  VipsKernel kernel;
} resize_arg;

/* Exactly width x height: resampling may miss by a pixel, so a short result
 * is padded with its edge pixels and a long one cut. */
static int fit_exact(VipsImage* in, VipsImage** out, int width, int height) {
  int w = vips_image_get_width(in), h = vips_image_get_height(in);
  if (w == width && h == height) return vips_copy(in, out, NULL);
  VipsImage* big = NULL;
  if (w < width || h < height) {
    if (vips_embed(in, &big, 0, 0, MAX(w, width), MAX(h, height), "extend", VIPS_EXTEND_COPY, NULL) != 0)
      return -1;
  } else {
    big = in;
    g_object_ref(big);
  }
  int rc = vips_extract_area(big, out, 0, 0, width, height, NULL);
  g_object_unref(big);
  return rc;
}

static int resize_op(VipsImage* page, VipsImage** out, const void* arg) {
  const resize_arg* r = arg;
  /* Already the size (a capped scale): nothing to resample, and premultiplying
   * would lose the colour under fully transparent pixels. */
  if (vips_image_get_width(page) == r->width && vips_image_get_height(page) == r->height)
    return vips_copy(page, out, NULL);
  double hscale = (double)r->width / vips_image_get_width(page);
  double vscale = (double)r->height / vips_image_get_height(page);
  VipsImage* t[5] = {NULL, NULL, NULL, NULL, NULL};
  VipsImage* resized = NULL;
  int rc;
  if (vips_image_hasalpha(page)) {
    /* Premultiplied, or the colour of fully transparent pixels (often black)
     * bleeds into the visible edge. Rounded before the cast, which
     * truncates. */
    rc = vips_premultiply(page, &t[0], NULL);
    if (rc == 0) rc = vips_resize(t[0], &t[1], hscale, "vscale", vscale, "kernel", r->kernel, NULL);
    if (rc == 0) rc = vips_unpremultiply(t[1], &t[2], NULL);
    if (rc == 0) rc = vips_round(t[2], &t[3], VIPS_OPERATION_ROUND_RINT, NULL);
    if (rc == 0) rc = vips_cast(t[3], &resized, vips_image_get_format(page), NULL);
    unref_all(t, 5);
  } else {
    rc = vips_resize(page, &resized, hscale, "vscale", vscale, "kernel", r->kernel, NULL);
  }
  if (rc != 0) return -1;
  rc = fit_exact(resized, out, r->width, r->height);
  g_object_unref(resized);
  return rc;
}

int vesk_vips_resize_pages(VipsImage* in, VipsImage** out, int width, int height, int kernel, char** err) {
  VESK_CHECK_IN();
  if (width <= 0 || height <= 0 || vips_image_get_width(in) <= 0 || vips_image_get_height(in) <= 0) {
    vesk_set_error(err, "invalid resize target");
    return -1;
  }
  if (kernel < 0 || kernel >= VIPS_KERNEL_LAST) kernel = VIPS_KERNEL_LANCZOS3;
  resize_arg r = {width, height, (VipsKernel)kernel};
  int full = vips_image_get_height(in);
  int page_height = stack_page_height(in);
  if (page_height < full) return map_pages(in, page_height, full / page_height, resize_op, &r, out, err);
  VipsImage* resized = NULL;
  if (resize_op(in, &resized, &r) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return finish_single(resized, out, err);
}

/* ---- rotate and flip ---------------------------------------------------- */

static int rot_op(VipsImage* page, VipsImage** out, const void* arg) {
  return vips_rot(page, out, *(const VipsAngle*)arg, NULL);
}

static int flip_op(VipsImage* page, VipsImage** out, const void* arg) {
  return vips_flip(page, out, *(const VipsDirection*)arg, NULL);
}

/* Runs op page-wise on a stack, or once on a single image. */
static int per_page(VipsImage* in, VipsImage** out, page_op op, const void* arg, char** err) {
  int full = vips_image_get_height(in);
  int page_height = stack_page_height(in);
  if (page_height < full) return map_pages(in, page_height, full / page_height, op, arg, out, err);
  VipsImage* result = NULL;
  if (op(in, &result, arg) != 0) {
    vesk_take_vips_error(err);
    return -1;
  }
  return finish_single(result, out, err);
}

int vesk_vips_rot_pages(VipsImage* in, VipsImage** out, int angle, char** err) {
  VESK_CHECK_IN();
  if (angle != VIPS_ANGLE_D90 && angle != VIPS_ANGLE_D180 && angle != VIPS_ANGLE_D270) {
    vesk_set_error(err, "invalid rotation angle");
    return -1;
  }
  VipsAngle a = (VipsAngle)angle;
  return per_page(in, out, rot_op, &a, err);
}

int vesk_vips_flip_pages(VipsImage* in, VipsImage** out, int direction, char** err) {
  VESK_CHECK_IN();
  if (direction != VIPS_DIRECTION_HORIZONTAL && direction != VIPS_DIRECTION_VERTICAL) {
    vesk_set_error(err, "invalid flip direction");
    return -1;
  }
  VipsDirection d = (VipsDirection)direction;
  return per_page(in, out, flip_op, &d, err);
}

/* ---- transparency ------------------------------------------------------- */

int vesk_vips_flatten_background(VipsImage* in, VipsImage** out, int r, int g, int b, char** err) {
  VESK_CHECK_IN();
  /* vips_flatten takes the last band as alpha whatever it holds. */
  if (!vips_image_hasalpha(in)) {
    if (vips_copy(in, out, NULL) != 0) {
      vesk_take_vips_error(err);
      *out = NULL;
      return -1;
    }
    return 0;
  }
  VipsImage* src = in;
  g_object_ref(src);
  int colour_bands = vips_image_get_bands(in) - 1;
  int grey_background = r == g && g == b;
  if (!(colour_bands == 3 || (colour_bands == 1 && grey_background))) {
    /* Grey onto a coloured background, or CMYK: blend in sRGB. */
    VipsImage* converted = NULL;
    int rc = vips_colourspace(src, &converted, VIPS_INTERPRETATION_sRGB, NULL);
    g_object_unref(src);
    if (rc != 0) {
      vesk_take_vips_error(err);
      return -1;
    }
    src = converted;
  }
  /* The background is in pixel units: 8-bit values scale to 16-bit data. */
  int sixteen = is_sixteen_bit(src);
  double scale = sixteen ? 65535.0 / 255.0 : 1.0;
  double values[3] = {r * scale, g * scale, b * scale};
  VipsArrayDouble* background = vips_array_double_new(values, vips_image_get_bands(src) - 1 == 1 ? 1 : 3);
  int rc = vips_flatten(src, out, "background", background, "max_alpha", sixteen ? 65535.0 : 255.0, NULL);
  vips_area_unref(VIPS_AREA(background));
  g_object_unref(src);
  if (rc != 0) {
    vesk_take_vips_error(err);
    *out = NULL;
    return -1;
  }
  return 0;
}
