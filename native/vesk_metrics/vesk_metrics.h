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

/* Releases a reference; null is ignored. */
void vesk_metrics_ref_free(vesk_metrics_ref* ref);

/* Releases a text returned through an error output; null is ignored. */
void vesk_metrics_free_string(char* text);

#ifdef __cplusplus
}
#endif
