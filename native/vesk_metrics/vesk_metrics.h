#pragma once
/* Perceptual metrics behind a C calling convention.
 *
 * A reference is prepared once from 8-bit sRGB pixels (R, G, B interleaved, no
 * alpha; `height` rows, each `stride` bytes after the previous one, of which
 * `width` * 3 are meaningful) and any number of same-sized candidates are
 * scored against it. A prepared reference is only read by comparisons, so any
 * number of threads may compare against one reference at the same time;
 * freeing it must wait until they are done (the caller serialises that).
 *
 * Error texts are UTF-8, NUL-terminated, allocated by the library and released
 * by the caller with vesk_metrics_free_string. No C++ exception ever leaves
 * these functions. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of the metric mask that selects SSIMULACRA2 (version 2.1). */
#define VESK_METRICS_SSIMULACRA2 1u

typedef struct vesk_metrics_ref vesk_metrics_ref;

typedef struct vesk_metrics_scores {
  /* 100 for identical images, lower for more visible differences, possibly
   * negative; NaN when not computed. */
  double ssimulacra2;
} vesk_metrics_scores;

/* Prepares a reference from `rgb` (at least stride * height readable bytes).
 * Returns null on failure with a message in *error (when error is not null).
 * SSIMULACRA2 needs at least 8 x 8 pixels. */
vesk_metrics_ref* vesk_metrics_ref_new(const uint8_t* rgb, uint32_t width, uint32_t height, uint64_t stride,
                                       uint32_t metrics, char** error);

/* Scores a candidate of the reference's width and height. `cancel` may be
 * null; any non-zero value read from it (without locking, from any thread)
 * stops the comparison with the message "cancelled". Returns 0 on success
 * (out->ssimulacra2 holds the score; NaN when the reference was built without
 * the SSIMULACRA2 bit) and 1 on failure with a message in *error. */
int32_t vesk_metrics_compare(const vesk_metrics_ref* ref, const uint8_t* rgb, uint64_t stride,
                             const uint32_t* cancel, vesk_metrics_scores* out, char** error);

/* Scores a candidate as vesk_metrics_compare does (the same score, to the
 * bit) and also writes where it departs from the reference: `map` receives
 * width * height floats, row after row without padding; `map_len` is the
 * number of floats it has room for.
 *
 * Each value, in [0, 1], is how much of the 100-point scale an image would
 * lose if every pixel departed from its original as this one does:
 * 1 - q / 100, clamped, where q is the SSIMULACRA2 score of that image. 0
 * means no difference (identical images give 0 everywhere); 0.1 is about a
 * score of 90, 0.5 a score of 50, and 1 a score of 0 or below. The scale is
 * fixed, so maps of different images compare.
 *
 * It combines the per-pixel SSIM error and the two edge-difference terms in
 * X, Y and B at every scale, each weighted as the score weights it (both
 * norms), each coarser scale enlarged onto the next finer one by bilinear
 * doubling. Strong edges, which mask changes near them, read cooler, and so
 * does a band a few pixels wide along the picture's sides (the blur pads
 * with zeros): the score sees them so too.
 *
 * Takes about a sixth more time than a comparison and may run on any
 * number of threads as comparisons do; from the first map on, the reference
 * keeps width * height / 3 floats of scratch for each map drawn at once.
 * The plain comparison never computes it. Fails like vesk_metrics_compare,
 * and when `map` is null, shorter than width * height or the reference was
 * built without the SSIMULACRA2 bit; on failure the map's contents are
 * unspecified. */
int32_t vesk_metrics_compare_map(const vesk_metrics_ref* ref, const uint8_t* rgb, uint64_t stride,
                                 const uint32_t* cancel, vesk_metrics_scores* out, float* map,
                                 uint64_t map_len, char** error);

/* Releases a reference; null is ignored. */
void vesk_metrics_ref_free(vesk_metrics_ref* ref);

/* Releases a text returned through an error output; null is ignored. */
void vesk_metrics_free_string(char* text);

#ifdef __cplusplus
}
#endif
