#include "imaging/glue_error.h"

#include <string.h>
#include <vips/vips.h>

void vesk_set_error(char** err, const char* text) {
  if (err == NULL) return;
  /* g_strdup aborts on allocation failure, so a copy always exists. */
  *err = g_strdup(text);
}

void vesk_set_oom(char** err) { vesk_set_error(err, "out of memory"); }

/* Finding a loader asks every one of them, and each failing open appends
 * the same lines: keep each distinct line once, in order. Returns the new
 * length. */
static size_t drop_repeated_lines(char* buf) {
  if (buf == NULL) return 0;
  size_t out = 0;
  for (char* line = buf; *line != '\0';) {
    char* end = strchr(line, '\n');
    size_t len = end != NULL ? (size_t)(end - line) : strlen(line);
    int seen = len == 0;
    for (char* kept = buf; kept < buf + out && !seen;) {
      char* kept_end = memchr(kept, '\n', (size_t)(buf + out - kept));
      size_t kept_len = kept_end != NULL ? (size_t)(kept_end - kept) : (size_t)(buf + out - kept);
      seen = kept_len == len && memcmp(kept, line, len) == 0;
      kept += kept_len + 1;
    }
    if (!seen) {
      if (out > 0) buf[out++] = '\n';
      memmove(buf + out, line, len);
      out += len;
    }
    if (end == NULL) break;
    line = end + 1;
  }
  buf[out] = '\0';
  return out;
}

void vesk_take_vips_error(char** err) {
  /* Copy and clear under libvips' own lock: other threads write the same
   * process-wide buffer. */
  char* buf = vips_error_buffer_copy();
  if (err == NULL) {
    g_free(buf);
    return;
  }
  /* libvips ends each message with a newline; drop trailing ones. */
  size_t n = buf != NULL ? strlen(buf) : 0;
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) buf[--n] = '\0';
  n = drop_repeated_lines(buf);
  if (n == 0) {
    g_free(buf);
    buf = g_strdup("vips error");
  }
  *err = buf;
}
