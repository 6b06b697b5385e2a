#ifndef VESK_IMAGING_GLUE_HANDLES_H
#define VESK_IMAGING_GLUE_HANDLES_H
/* The native layer's handle types and libvips' codes, without any of its
 * functions: what headers of the C++ imaging core need to name an image, so
 * that their includers do not also see the calls (imaging/native_calls.h,
 * for the core's own .cpp files). */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _VipsImage VeskImage;
typedef struct _VipsRegion VeskRegion;

/* libvips' codes, by value (checked against libvips when the glue builds). */
enum {
  VESK_FORMAT_UCHAR = 0,
  VESK_FORMAT_CHAR = 1,
  VESK_FORMAT_USHORT = 2,
  VESK_FORMAT_SHORT = 3,
  VESK_FORMAT_UINT = 4,
  VESK_FORMAT_INT = 5,
  VESK_FORMAT_FLOAT = 6,
  VESK_FORMAT_COMPLEX = 7,
  VESK_FORMAT_DOUBLE = 8,
  VESK_FORMAT_DPCOMPLEX = 9
};

enum {
  VESK_INTERPRETATION_MULTIBAND = 0,
  VESK_INTERPRETATION_B_W = 1,
  VESK_INTERPRETATION_CMYK = 15,
  VESK_INTERPRETATION_RGB = 17,
  VESK_INTERPRETATION_sRGB = 22,
  VESK_INTERPRETATION_RGB16 = 25,
  VESK_INTERPRETATION_GREY16 = 26
};

enum {
  VESK_KERNEL_NEAREST = 0,
  VESK_KERNEL_LINEAR = 1,
  VESK_KERNEL_CUBIC = 2,
  VESK_KERNEL_MITCHELL = 3,
  VESK_KERNEL_LANCZOS3 = 5,
  /* libvips 8.15 and later; older ones resize with Lanczos3 instead. */
  VESK_KERNEL_MKS2013 = 6,
  VESK_KERNEL_MKS2021 = 7
};

enum { VESK_ANGLE_D90 = 1, VESK_ANGLE_D180 = 2, VESK_ANGLE_D270 = 3 };
enum { VESK_DIRECTION_HORIZONTAL = 0, VESK_DIRECTION_VERTICAL = 1 };
enum { VESK_EXTEND_COPY = 1, VESK_EXTEND_MIRROR = 3 };

/* The metadata field of an embedded ICC profile. */
#define VESK_META_ICC_NAME "icc-profile-data"

#ifdef __cplusplus
}
#endif

#endif
